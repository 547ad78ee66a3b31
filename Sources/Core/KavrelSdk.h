#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Sources/Core/KavrelSdkConfig.h"

// The states of the library, in the order it moves through them.
enum KavrelSdkState : int64_t {
  KavrelSdkStateNotInitialized = 0,
  KavrelSdkStateInitialized = 1,
  KavrelSdkStateStarting = 2,
  KavrelSdkStateStarted = 3,
  KavrelSdkStateError = 4,
};

// The publisher's entry into the library: the one process-wide instance, its state and the configuration
// it runs with. Other components read whether the library is initialised or started, and which
// configuration it accepted, through the accessors here.
//
// Threads: every accessor may be called from any thread and reads under the instance's lock. The lock is
// recursive because initialisation holds it for its whole work while services it sets up may read the state
// back on the same thread. Holds the accepted configuration strongly.
class KavrelSdk : public std::enable_shared_from_this<KavrelSdk> {
 public:
  // The one instance, created on first use; never null.
  static std::shared_ptr<KavrelSdk> sharedInstance();

  // The state value (KavrelSdkState).
  int64_t state() const;
  // True in INITIALIZED, STARTING and STARTED.
  bool isInitialized() const;
  // True in STARTED only.
  bool isStarted() const;
  // The library's version, "2.1.0" in every state.
  std::string version() const;
  // The accepted configuration; null when not initialised.
  std::shared_ptr<const KavrelSdkConfig> config() const;
  // The accepted configuration's privacy provider; null without one.
  std::shared_ptr<KavrelPrivacyProvider> privacyProvider() const;

  // The text of a state value: "NOT_INITIALIZED", "INITIALIZED", "STARTING", "STARTED", "ERROR"; "" for any
  // other value.
  static const char* stateName(int64_t state);

  // Puts the instance into `state` with `config`, for tests of the readers. Not for the library's own use.
  void setStateForTesting(int64_t state, std::shared_ptr<const KavrelSdkConfig> config);
  // Back to NOT_INITIALIZED without a configuration. Registered with the test resets.
  void resetForTesting();

  KavrelSdk(const KavrelSdk&) = delete;
  KavrelSdk& operator=(const KavrelSdk&) = delete;

 private:
  KavrelSdk() = default;

  mutable std::recursive_mutex mutex_;
  int64_t state_ = KavrelSdkStateNotInitialized;
  std::shared_ptr<const KavrelSdkConfig> config_;
};
