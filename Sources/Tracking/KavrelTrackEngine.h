#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

class KavrelAdLifecycleEvent;
class KavrelAdResponseData;
class KavrelAdTracking;
class KavrelTrackCallback;
class KavrelTrackingEvent;

// The name of the debug-mode trace notification the engine posts on the main queue.
inline constexpr const char* KavrelTrackDebugEventNotification = "KavrelTrackDebugEventNotification";

// Fires the tracking URLs of one shown ad. The ad format says what happened (impression, click and its
// outcome, video start and quartiles, completion, reward, end card, close, skip); the engine picks the
// ad's tracking events of that type, applies the report-once rules, fills the macros of every URL, fires
// each through the tracking URL reporter and reports one ad_track_start and one ad_track_result per
// report to the SDK monitor. In debug mode it also posts a trace of each step
// (KavrelTrackDebugEventNotification; its "url" is the URL as fired, unredacted, for the host's
// developer tools).
//
// Report-once: an event fires at most once per engine when the server says so, and, where the server
// stated nothing, impression, close, skip and video complete fire once. An event given back because all
// of its URLs failed may fire again; one success keeps it taken.
//
// Report operations are called on the main thread and return at once; URL outcomes arrive on the
// reporter's threads. One lock guards the taken keys, the quartile flags and the report-once bookkeeping;
// no lock is held while the reporter, the monitor or a sink is called. The engine owns its tracking block
// and ids; callbacks in flight hold it weakly, so an engine released before its outcomes arrive reports
// nothing more (the fired requests still run to their end).
class KavrelTrackEngine : public std::enable_shared_from_this<KavrelTrackEngine> {
 public:
  using OptString = std::optional<std::string>;
  // How URLs are fired: by default KavrelTrackReporter::reportURLString.
  using URLReporter =
      std::function<void(const std::string& URL, std::shared_ptr<KavrelTrackCallback> callback)>;
  // Where the monitoring records go in tests, in place of the SDK monitor.
  using MonitorSink = std::function<void(const std::shared_ptr<const KavrelAdLifecycleEvent>& event)>;

  // An engine for `adData`'s tracking block, request id and ad id (all absent for null ad data). Never
  // null.
  static std::shared_ptr<KavrelTrackEngine> createWithAdData(
      const std::shared_ptr<const KavrelAdResponseData>& adData, const OptString& adType,
      const OptString& slotId, const OptString& loadId);
  // An engine for `tracking` (may be null: every report is then skipped as "tracking_unavailable"). Posts
  // the "config" trace of the block's VIDEO_PROGRESS events in debug mode. Never null.
  static std::shared_ptr<KavrelTrackEngine> createWithTracking(
      std::shared_ptr<const KavrelAdTracking> tracking, const OptString& adType, const OptString& slotId,
      const OptString& loadId, const OptString& requestId, const OptString& adId);

  KavrelTrackEngine(const KavrelTrackEngine&) = delete;
  KavrelTrackEngine& operator=(const KavrelTrackEngine&) = delete;

  // --- reports (main thread; each returns at once) ---
  void reportImpression();                                          // IMPRESSION, once by default
  void reportClick();                                               // CLICK from the user
  void reportClickWithSource(const OptString& clickSource);         // CLICK
  void reportClickSuccessWithSource(const OptString& clickSource);  // CLICK_SUCCESS
  void reportClickFailWithSource(const OptString& clickSource);     // CLICK_FAIL
  void reportAdClose();                                             // AD_CLOSE, once by default
  void reportSkip();                                                // SKIP, once by default
  void reportVideoComplete();                                       // VIDEO_COMPLETE, once by default
  void reportRewardVerify();                                        // REWARD_VERIFY
  void reportEndCardShow();                                         // ENDCARD_SHOW
  void reportVideoPause();                                          // VIDEO_PAUSE
  void reportVideoResume();                                         // VIDEO_RESUME
  // VIDEO_PROGRESS at 0 %, the first time only.
  void reportVideoProgressStart();
  // VIDEO_PROGRESS at each of 25, 50, 75 and 100 % that the position reached for the first time, in
  // ascending order. Milliseconds; a duration of 0 or less does nothing.
  void checkAndReportVideoProgressWithCurrentPosition(int64_t positionMs, int64_t durationMs);
  // VIDEO_PROGRESS at `percent`.
  void reportVideoProgress(int64_t percent);

  // The core of every report: selects the events of `eventType`, applies report-once (`defaultReportOnce`
  // where the server stated no flag), fills and fires their URLs, and reports the outcome.
  void reportEventType(int64_t eventType, std::optional<int64_t> progressPercent, bool defaultReportOnce,
                       const OptString& clickSource);

  // The track_type of the monitoring events for an event type and, for VIDEO_PROGRESS, its percent.
  static std::string trackTypeForEventType(int64_t eventType, std::optional<int64_t> progressPercent);

  // Testing hooks, process-wide: the URL reporter and the monitor sink in use (empty: the defaults).
  static void setURLReporterForTesting(URLReporter reporter);
  static void setMonitorSinkForTesting(MonitorSink sink);
  // Clears both hooks. Run by the process resets.
  static void resetHooks();

  const std::shared_ptr<const KavrelAdTracking>& tracking() const { return tracking_; }
  const OptString& adType() const { return adType_; }
  const OptString& slotId() const { return slotId_; }
  const OptString& loadId() const { return loadId_; }
  const OptString& requestId() const { return requestId_; }
  const OptString& adId() const { return adId_; }

  // The report-once bookkeeping of one event during one report; guarded by the engine's lock.
  struct ReportOnceAttempt {
    std::string key;
    int64_t pendingCount = 0;  // URLs of the event that have not failed yet
    bool succeeded = false;
  };

 private:
  KavrelTrackEngine(std::shared_ptr<const KavrelAdTracking> tracking, OptString adType, OptString slotId,
                    OptString loadId, OptString requestId, OptString adId);

  void reportLabelled(int64_t eventType, bool defaultReportOnce, const OptString& clickSource,
                      const char* label);
  // Whether `key` was free; takes it when it was.
  bool addReportOnceKey(const std::string& key);
  void attemptSucceeded(const std::shared_ptr<ReportOnceAttempt>& attempt);
  void attemptFailed(const std::shared_ptr<ReportOnceAttempt>& attempt);

  void emitMonitorEventName(const char* eventName, const std::string& trackType, std::optional<bool> success,
                            std::optional<int64_t> errorCode, const OptString& clickSource,
                            const OptString& reason, int64_t URLCount, int64_t successCount,
                            int64_t failureCount);
  void emitSkippedTrackType(const std::string& trackType, const OptString& clickSource,
                            const std::string& reason, int64_t errorCode);
  void emitTrackingConfigDebugForEventType(int64_t eventType);
  void emitDebugNotificationWithKind(const std::string& kind, const OptString& trackType,
                                     std::optional<int64_t> progressPercent, const OptString& URL,
                                     const OptString& message, const OptString& trackingJSON);

  const std::shared_ptr<const KavrelAdTracking> tracking_;
  const OptString adType_;
  const OptString slotId_;
  const OptString loadId_;
  const OptString requestId_;
  const OptString adId_;

  std::mutex stateLock_;
  std::set<std::string> reportedKeys_;
  bool progress0Reported_ = false;
  bool progress25Reported_ = false;
  bool progress50Reported_ = false;
  bool progress75Reported_ = false;
  bool progress100Reported_ = false;
};
