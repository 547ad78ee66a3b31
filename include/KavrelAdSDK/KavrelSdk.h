#pragma once

#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The states of the library, in the order it moves through them.
enum KavrelSdkState : int64_t {
  KavrelSdkStateNotInitialized = 0,
  KavrelSdkStateInitialized = 1,
  KavrelSdkStateStarting = 2,
  KavrelSdkStateStarted = 3,
  KavrelSdkStateError = 4,
};

// The publisher's listener for `startWithCallback`. Both methods are called on the main queue, through the
// safe callback dispatcher ("KavrelInitCallback.onSuccess" / "KavrelInitCallback.onFailed"), so what they
// throw never reaches the library.
class KavrelInitCallback {
 public:
  virtual ~KavrelInitCallback() = default;
  virtual void onSuccess() = 0;
  virtual void onFailed(const std::shared_ptr<const KavrelError>& error) = 0;
};

// The publisher's listener for `buyerIdWithCallback`. Called on the main queue through the safe callback
// dispatcher ("KavrelBuyerIdCallback.onSuccess" / "KavrelBuyerIdCallback.onFailed").
class KavrelBuyerIdCallback {
 public:
  virtual ~KavrelBuyerIdCallback() = default;
  virtual void onSuccess(const std::string& buyerId) = 0;
  virtual void onFailed(const std::shared_ptr<const KavrelError>& error) = 0;
};

// The publisher's entry into the library: the one process-wide instance, its state, the configuration it
// runs with, and the operations that initialise, start and tear it down. Other components read whether the
// library is initialised or started, and which configuration it accepted, through the accessors.
//
// `initWithConfig` is synchronous and local: it sets up the logger flag, storage, install id, session,
// lifecycle observation, run-time snapshot, log pipeline and crash reporter, and moves to INITIALIZED.
// `startWithCallback` starts the remote configuration, derives the buyer id and moves to STARTED on a later
// turn of the main queue, where the publisher hears the outcome. `destroy` takes everything apart again.
//
// Threads: every method may be called from any thread. Publisher callbacks always arrive asynchronously on
// the main queue, never under a lock. Two locks:
//  - the instance's lock (recursive: initialisation holds it while services it sets up, the crash reporter
//    among them, read the state back on the same thread) guards the instance's fields;
//  - the lifecycle lock serialises the whole of `initWithConfig` with the whole of `destroy`, so an
//    initialisation never lands between the two halves of a running destroy. `startWithCallback` takes only
//    the instance's lock, briefly.
// The log reporter is always released after the instance's lock is dropped: its release waits for a
// running upload pass, and that pass reads the state through the instance's lock.
//
// Owns: the accepted configuration, the pending start callbacks (strongly, until called or dropped), the
// bridge objects handed to the log pipeline and the remote configuration, and the buyer id (memory only).
class KavrelSdk : public std::enable_shared_from_this<KavrelSdk> {
 public:
  // The one instance, created on first use; never null.
  static std::shared_ptr<KavrelSdk> sharedInstance();

  // --- state accessors ---

  // The state value (KavrelSdkState).
  int64_t state() const;
  // True in INITIALIZED, STARTING and STARTED.
  bool isInitialized() const;
  // True in STARTED only.
  bool isStarted() const;
  // The library's version (the build's project version, e.g. "2.1.0") in every state.
  std::string version() const;
  // The accepted configuration; null when not initialised.
  std::shared_ptr<const KavrelSdkConfig> config() const;
  // The accepted configuration's privacy provider; null without one.
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider() const;

  // The text of a state value: "NOT_INITIALIZED", "INITIALIZED", "STARTING", "STARTED", "ERROR"; "" for any
  // other value.
  static const char* stateName(int64_t state);

  // --- operations ---

  // Initialises the library synchronously (no network). Returns true when the library is initialised
  // afterwards: on success, and on a repeated call in INITIALIZED, STARTING or STARTED (the new
  // configuration is then ignored). Returns false for a null configuration or a blank app id or app key
  // (the state stays NOT_INITIALIZED), in the ERROR state, and when a set-up step throws (the state becomes
  // ERROR until `destroy`).
  bool initWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config);

  // Starts the library. Returns at once; `callback` (may be null) hears the outcome on the main queue:
  // onSuccess once the state is STARTED (at once when it is already), onFailed with 20001 before
  // initialisation or with 10402 in the ERROR state. A call while a start is in flight joins it.
  void startWithCallback(const std::shared_ptr<KavrelInitCallback>& callback);

  // Back to NOT_INITIALIZED: drops pending start callbacks without calling them, stops the remote
  // configuration, lifecycle observation, crash reporter and log pipeline, clears the session id, buyer
  // id and run-time snapshot. The debug flag, storage and install id stay. The library may be initialised
  // again afterwards.
  void destroy();

  // The buyer id: derived from the app id, app key, IDFV and bundle id when all are present (SHA-256 hex,
  // 64 characters), else a random 32-character hex id; the same until `destroy`. Nothing before
  // initialisation (logged as a warning in debug mode). Derives it on the calling thread when needed.
  std::optional<std::string> buyerId();

  // The buyer id through `callback` on the main queue: onFailed with 20001 before initialisation;
  // otherwise onSuccess with the id (derived on a background queue when needed), dropped when the library
  // was destroyed meanwhile. A null callback is logged (debug mode) and ignored.
  void buyerIdWithCallback(const std::shared_ptr<KavrelBuyerIdCallback>& callback);

  // Reports a bidding outcome to the SDK monitor as "ad_bid_result". Null does nothing.
  void recordBidResult(const std::shared_ptr<const KavrelBidResult>& result);

  ~KavrelSdk();
  KavrelSdk(const KavrelSdk&) = delete;
  KavrelSdk& operator=(const KavrelSdk&) = delete;

 private:
  friend class KavrelSdkInternal;
  struct Impl;

  KavrelSdk();

  // The instance's fields and locks (see above).
  const std::unique_ptr<Impl> impl_;
};
