#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Sources/Ads/Controller/KavrelAdLoadMachine.h"
#include "Sources/Loading/KavrelAdLoader.h"

class KavrelAdMeta;
class KavrelError;
class KavrelSdkConfig;

// The moments of a load at which a format resets the fields of its own that belong to one load (show
// bookkeeping, a track engine). See `loadStepLocked`.
enum class KavrelAdLoadStep { Began, Succeeded, Failed, Destroyed };

// The shared base of every format's controller (full-screen, splash, banner, native): the load pipeline
// on top of KavrelAdLoadMachine, told once.
//
// `runLoad` takes a new load id; reports the load start; refuses without the SDK's configuration (20001);
// passes the load gate (slot enabled, then the frequency cap, which records the load under its id);
// schedules the load time-out on the main queue; asks the format for the request; and keeps the returned
// task while that load runs. A loader result, the time-out or destroy settles the load: only the first
// for the current load id counts. An accepted success is reported to the monitor and handed to the
// format; an accepted failure first undoes the frequency record when the slot asks for that and the code
// qualifies, then is reported and handed to the format. Destroy settles everything silently and reports
// a load still running.
//
// A format subclass supplies its monitor ad type, the loader entry and the publisher callbacks, and may
// hook the steps (below). Publisher callbacks go through `postPublisherCallback`: always queued to the
// main queue, the controller held weakly and checked (still there, not destroyed) when the block runs,
// and run through the safe callback dispatcher; the block keeps the controller alive while it runs, so a
// publisher that destroys or drops the ad inside its callback does not pull it away mid-call.
//
// Threads: `runLoad`, `destroyLoad` and the reads may be called on any thread; loader results, the
// time-out and publisher callbacks arrive on the main queue. One lock, the machine's, guards the state;
// monitor calls, cancellations, the loader and publisher code run without it. Blocks handed to the
// loader, the time-out and the main queue hold the controller weakly.
//
// Made with std::make_shared (or another shared_ptr) by the format; `weak_from_this` must work before
// `runLoad` is called.
class KavrelAdLoadController : public std::enable_shared_from_this<KavrelAdLoadController> {
 public:
  virtual ~KavrelAdLoadController();
  KavrelAdLoadController(const KavrelAdLoadController&) = delete;
  KavrelAdLoadController& operator=(const KavrelAdLoadController&) = delete;

  // --- reads, under the lock ---
  const std::string& slotId() const { return machine_.slotId(); }
  int64_t state() const { return machine_.state(); }
  bool isDestroyed() const { return machine_.isDestroyed(); }
  std::optional<std::string> loadId() const { return machine_.loadId(); }
  std::optional<std::string> requestId() const { return machine_.requestId(); }
  // The first loaded ad; null before a success, after a failure and after destroy.
  std::shared_ptr<const KavrelAdResponseData> loadedAdData() const { return machine_.loadedAd(); }
  KavrelAdLoadMachine::AdList loadedAdDataList() const { return machine_.loadedAds(); }

  // The load time-out in ms: the slot's remote "request_timeout", else the top-level "request_timeout",
  // else the format's own key (`formatTimeoutKey`), else 5000; a value of 0 or less at any step counts as
  // missing and the next one is read.
  virtual int64_t loadTimeoutMs() const;
  // Now, in ms since 1970 (the platform clock).
  static int64_t currentTimestampMs();

  // The load entries of the single-ad formats deliver one ad; the pipeline works on lists.
  static KavrelAdLoadSuccessBlock singleAdSuccess(KavrelAdLoadListSuccessBlock success);

 protected:
  KavrelAdLoadController(std::string slotId, KavrelAdLoadStates states);

  // --- what a format supplies ---
  // "reward_video", "interstitial", "splash", "banner", "native_template" or "native_self_render": the ad
  // type of every monitor report and frequency operation.
  virtual std::string monitorAdType() const = 0;
  // Starts the loader entry of the format for `loadId` and returns its task (null when the loader failed
  // before any request; it then calls `failure` later). The blocks are safe to call after the controller
  // is gone.
  virtual std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                                      const std::string& loadId,
                                                      KavrelAdLoadListSuccessBlock success,
                                                      KavrelAdLoadFailureBlock failure) = 0;
  // The publisher's load callbacks; called on the main queue (or the caller's thread for a refusal before
  // the request) after the load was settled. Use `postPublisherCallback`.
  virtual void notifyLoaded(const KavrelAdLoadMachine::AdList& ads) = 0;
  virtual void notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) = 0;
  // The format's own remote time-out key ("splash_timeout", "native_timeout"), or nothing.
  virtual std::optional<std::string> formatTimeoutKey() const { return std::nullopt; }
  // The monitor message of a destroy that interrupts a load.
  virtual std::string destroyedWhileLoadingMessage() const { return "Ad controller destroyed while loading"; }

  // --- hooks (defaults do nothing) ---
  // With the lock held, inside the machine's step: reset the format's per-load fields. Must not call out.
  virtual void loadStepLocked(KavrelAdLoadStep /*step*/) {}
  // After the lock, right after a load began (before the load-start report).
  virtual void didBeginLoad(const std::string& /*loadId*/) {}
  // After the lock, right after a success or failure was accepted (before its reports and callbacks).
  virtual void didAcceptLoadSuccess(const KavrelAdLoadMachine::AdList& /*ads*/,
                                    const std::string& /*loadId*/) {}
  virtual void didAcceptLoadFailure(const std::string& /*loadId*/) {}

  // --- the pipeline ---
  // The whole load; returns false when the state was not idle (ignored: no report, no callback).
  bool runLoad();
  // Settle the load of `loadId` (called on the main queue by the loader blocks and the time-out).
  void handleLoadSuccess(const KavrelAdLoadMachine::AdList& ads, const std::string& loadId);
  void handleLoadFailure(const std::shared_ptr<const KavrelError>& error, const std::string& loadId);
  void handleLoadTimeout(const std::string& loadId, int64_t timeoutMs);
  // Null when the slot is enabled and the frequency cap allowed (and recorded) the load under `loadId`;
  // else the refusal (20101 or 20102 with its detail), already reported to the monitor.
  std::shared_ptr<const KavrelError> loadGateError(const std::string& loadId);
  // Asks the frequency manager to take back the load recorded under `loadId` after a failure of `code`;
  // it does so only when the slot asks for recovery and the code qualifies.
  void recoverFrequency(const std::string& loadId, int64_t errorCode);
  // Destroys the machine (`loadStepLocked(Destroyed)` runs inside) and reports a load that was running.
  // Returns what was there; `previousState` is the destroyed state on a repeated call.
  KavrelAdLoadMachine::DestroySnapshot destroyLoad();

  // Queues `call` to the main queue; when it runs the controller must still exist and (with
  // `evenIfDestroyed` false) not be destroyed; `call` then runs through the safe callback dispatcher
  // under `name` ("<listener protocol>.<method>") with the controller held.
  void postPublisherCallback(std::string name, std::function<void(KavrelAdLoadController& self)> call,
                             bool evenIfDestroyed = false);

  // The SDK's accepted configuration, or null (see KavrelSdkConfigSource).
  virtual std::shared_ptr<const KavrelSdkConfig> sdkConfig() const;

  KavrelAdLoadMachine& machine() { return machine_; }
  const KavrelAdLoadMachine& machine() const { return machine_; }

 private:
  KavrelAdLoadMachine machine_;
};
