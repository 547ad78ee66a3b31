/*
 * Fires an ad's tracking URLs and reports each report's outcome to the monitor. A report method
 * hands reportEventType an event type. reportEventType picks the tracking events of that type,
 * takes report-once keys under stateLock_, and fills each URL's macros with fillURLs. It then
 * passes every URL to the current reporter with its own CallbackAdapter. A ResultGate shared by
 * those URLs emits one ad_track_result after the last outcome, while attemptSucceeded and
 * attemptFailed decide whether a once key is given back. Two process-wide hooks, guarded by one
 * mutex, can replace the reporter and the monitor sink.
 */
#include "Sources/Tracking/KavrelTrackEngine.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Sources/Tracking/KavrelTrackMacroReplacer.h"
#include "Sources/Tracking/KavrelTrackReporter.h"

namespace fnd = kavrel::platform::foundation;
using kavrel::platform::dispatch::MainQueue;
using nlohmann::json;
using OptString = KavrelTrackEngine::OptString;

namespace {

// The log tag of every line this engine writes.
constexpr const char* kTag = "TrackEngine";

// --- process-wide testing hooks ---

struct Hooks {
  // Guards both hooks; held only to copy or swap them, never while a hook runs.
  std::mutex mutex;
  KavrelTrackEngine::URLReporter reporter;
  KavrelTrackEngine::MonitorSink sink;
};

Hooks& hooks() {
  // Built on first use and never deleted, so the hooks stay usable during static destruction; the
  // process-reset registration happens once, together with the creation.
  static Hooks* const instance = [] {
    auto* made = new Hooks();
    // resetHooks calls hooks() again, which is only safe because the reset runs after this
    // initializer has finished.
    fnd::registerProcessReset([] { KavrelTrackEngine::resetHooks(); });
    return made;
  }();
  return *instance;
}

// Returns a copy so the caller can run the reporter after the lock is released; a hook changed
// meanwhile does not affect that copy.
KavrelTrackEngine::URLReporter currentURLReporter() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  return h.reporter;
}

KavrelTrackEngine::MonitorSink currentMonitorSink() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  return h.sink;
}

// Absent ids are logged as empty text.
std::string orEmpty(const OptString& value) { return value.value_or(std::string()); }

// Counts the outcomes of every URL of one report and completes once, when the last one is in.
class ResultGate {
 public:
  using Completion = std::function<void(int64_t successCount, int64_t failureCount)>;

  // `expected` is the number of URLs in the report; a gate built with 0 would never complete,
  // which reportEventType avoids by returning earlier when no URL is left.
  ResultGate(uint64_t expected, Completion completion)
      : pendingCount_(expected), completion_(std::move(completion)) {}

  void recordSuccess() { recordResultWithSuccess(true); }
  void recordFailure() { recordResultWithSuccess(false); }

  // Thread-safe: outcomes arrive on the reporter's threads in any order, and the counts are read
  // and the completion taken within one locked section.
  void recordResultWithSuccess(bool success) {
    Completion completion;
    int64_t successes = 0;
    int64_t failures = 0;
    {
      std::lock_guard lock(mutex_);
      // Extra results after completion are ignored, so a URL reported twice cannot fire the
      // completion again.
      if (completed_ || pendingCount_ == 0) return;
      if (success) {
        ++successCount_;
      } else {
        ++failureCount_;
      }
      // Example: with 3 URLs, the first two results leave pendingCount_ at 2 and then 1 and return
      // here; the third makes it 0 and goes on.
      if (--pendingCount_ > 0) return;
      completed_ = true;
      // Moving the completion out and clearing the member means it runs once and releases what it
      // captured (a weak engine and copied strings).
      completion = std::move(completion_);
      completion_ = nullptr;
      successes = successCount_;
      failures = failureCount_;
    }
    // Called outside the lock so a completion that reaches back into the gate or the engine cannot
    // deadlock.
    if (completion) completion(successes, failures);
  }

 private:
  std::mutex mutex_;
  uint64_t pendingCount_;
  int64_t successCount_ = 0;
  int64_t failureCount_ = 0;
  bool completed_ = false;
  Completion completion_;
};

// The reporter's callback for one URL, made of three functions (each called when set).
class CallbackAdapter : public KavrelTrackCallback {
 public:
  // Each function is optional; an unset one turns that callback into a no-op.
  std::function<void(const std::string&)> success;
  std::function<void(const std::string&, const fnd::Error&)> failure;
  std::function<void(const std::string&, const std::string&, int64_t)> redirect;

  void onSuccessWithURL(const std::string& URL) override {
    if (success) success(URL);
  }
  void onFailureWithURL(const std::string& URL, const fnd::Error& error) override {
    if (failure) failure(URL, error);
  }
  void onRedirectFromURL(const std::string& from, const std::string& to, int64_t count) override {
    if (redirect) redirect(from, to, count);
  }
};

// Builds the list of URLs to fire for one event: video progress uses the percent overload of the
// macro replacer, and every other event uses the click-source overload.
std::vector<std::string> fillURLs(const KavrelTrackingEvent& event, const KavrelAdTracking& tracking,
                                  std::optional<int64_t> progressPercent, const OptString& clickSource) {
  std::vector<std::string> URLs;
  for (const auto& trackingURL : event.URLs()) {
    // Null URL entries from the tracking block are skipped.
    if (!trackingURL) continue;
    std::optional<std::string> filled;
    if (progressPercent) {
      filled = KavrelTrackMacroReplacer::replaceURL(trackingURL->URL(), *progressPercent, tracking.macros());
    } else {
      std::optional<std::string_view> source;
      if (clickSource) source = *clickSource;
      filled = KavrelTrackMacroReplacer::replaceURL(trackingURL->URL(), tracking.macros(), source);
    }
    // A template that fails replacement or yields an empty string is dropped, so the result may be
    // shorter than event.URLs() or empty.
    if (filled && !filled->empty()) URLs.push_back(std::move(*filled));
  }
  return URLs;
}

// position × 100 / duration without overflow, clamped to the int64 range.
int64_t percentOf(int64_t positionMs, int64_t durationMs) {
  // The callers guarantee durationMs > 0. Division truncates toward zero: 2499 ms of 10000 gives
  // 249900 / 10000 = 24, which is not yet 25 %.
  const __int128 percent = static_cast<__int128>(positionMs) * 100 / durationMs;
  // The clamps apply only to extreme inputs, such as a position near the int64 limit with a
  // duration of 1 ms.
  if (percent > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (percent < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(percent);
}

}  // namespace

// --- creation ---

KavrelTrackEngine::KavrelTrackEngine(std::shared_ptr<const KavrelAdTracking> tracking, OptString adType,
                                     OptString slotId, OptString loadId, OptString requestId, OptString adId)
    : tracking_(std::move(tracking)),
      adType_(std::move(adType)),
      slotId_(std::move(slotId)),
      loadId_(std::move(loadId)),
      requestId_(std::move(requestId)),
      adId_(std::move(adId)) {}

// Null ad data gives an engine with no tracking block, request id or ad id, so every report is
// skipped.
std::shared_ptr<KavrelTrackEngine> KavrelTrackEngine::createWithAdData(
    const std::shared_ptr<const KavrelAdResponseData>& adData, const OptString& adType,
    const OptString& slotId, const OptString& loadId) {
  return createWithTracking(adData ? adData->adTracking() : nullptr, adType, slotId, loadId,
                            adData ? adData->requestId() : std::nullopt,
                            adData ? adData->adId() : std::nullopt);
}

std::shared_ptr<KavrelTrackEngine> KavrelTrackEngine::createWithTracking(
    std::shared_ptr<const KavrelAdTracking> tracking, const OptString& adType, const OptString& slotId,
    const OptString& loadId, const OptString& requestId, const OptString& adId) {
  // Built with new because the constructor is private and make_shared cannot reach it. An owning
  // shared_ptr is required, since reportEventType calls shared_from_this.
  std::shared_ptr<KavrelTrackEngine> engine(
      new KavrelTrackEngine(std::move(tracking), adType, slotId, loadId, requestId, adId));
  // The config trace is emitted only for VIDEO_PROGRESS events, and only in debug mode.
  engine->emitTrackingConfigDebugForEventType(KavrelTrackingEventTypeVideoProgress);
  return engine;
}

// --- testing hooks ---

void KavrelTrackEngine::setURLReporterForTesting(URLReporter reporter) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.reporter = std::move(reporter);
}

void KavrelTrackEngine::setMonitorSinkForTesting(MonitorSink sink) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.sink = std::move(sink);
}

void KavrelTrackEngine::resetHooks() {
  auto& h = hooks();
  URLReporter reporter;
  MonitorSink sink;
  {
    std::lock_guard lock(h.mutex);
    // Destroyed after the lock is released: a hook may own objects whose destructors call back here.
    reporter = std::exchange(h.reporter, nullptr);
    sink = std::exchange(h.sink, nullptr);
  }
}

// --- track types ---

std::string KavrelTrackEngine::trackTypeForEventType(int64_t eventType,
                                                     std::optional<int64_t> progressPercent) {
  // Maps an event type to the monitor's track_type string; types with no case here become
  // "unknown".
  switch (eventType) {
    case KavrelTrackingEventTypeImpression:
      return KavrelMonitorTrackTypeImpression;
    case KavrelTrackingEventTypeClick:
      return KavrelMonitorTrackTypeClick;
    case KavrelTrackingEventTypeAdClose:
      return KavrelMonitorTrackTypeAdClose;
    case KavrelTrackingEventTypeClickSuccess:
      return KavrelMonitorTrackTypeClickSuccess;
    case KavrelTrackingEventTypeClickFail:
      return KavrelMonitorTrackTypeClickFail;
    case KavrelTrackingEventTypeVideoProgress:
      // Only the exact quartile percents have their own names. reportVideoProgress(30), or an
      // absent percent, falls through to "video_progress_unknown".
      if (progressPercent) {
        switch (*progressPercent) {
          case 0:
            return KavrelMonitorTrackTypeVideoProgress0;
          case 25:
            return KavrelMonitorTrackTypeVideoProgress25;
          case 50:
            return KavrelMonitorTrackTypeVideoProgress50;
          case 75:
            return KavrelMonitorTrackTypeVideoProgress75;
          case 100:
            return KavrelMonitorTrackTypeVideoProgress100;
          default:
            break;
        }
      }
      return "video_progress_unknown";
    case KavrelTrackingEventTypeVideoComplete:
      return KavrelMonitorTrackTypeVideoComplete;
    case KavrelTrackingEventTypeEndcardShow:
      return KavrelMonitorTrackTypeEndcardShow;
    case KavrelTrackingEventTypeSkip:
      return KavrelMonitorTrackTypeSkip;
    case KavrelTrackingEventTypeVideoPause:
      return KavrelMonitorTrackTypeVideoPause;
    case KavrelTrackingEventTypeVideoResume:
      return KavrelMonitorTrackTypeVideoResume;
    case KavrelTrackingEventTypeVideoMute:
      return KavrelMonitorTrackTypeVideoMute;
    case KavrelTrackingEventTypeFullscreen:
      return KavrelMonitorTrackTypeFullscreen;
    case KavrelTrackingEventTypeAdExpand:
      return KavrelMonitorTrackTypeAdExpand;
    case KavrelTrackingEventTypeRewardVerify:
      return KavrelMonitorTrackTypeRewardVerify;
    case KavrelTrackingEventTypeDislike:
      return KavrelMonitorTrackTypeDislike;
    default:
      return "unknown";
  }
}

// --- labelled reports ---

void KavrelTrackEngine::reportLabelled(int64_t eventType, bool defaultReportOnce,
                                       const OptString& clickSource, const char* label) {
  // The log line below is written once the URLs have been handed to the reporter, before any
  // outcome has arrived.
  reportEventType(eventType, std::nullopt, defaultReportOnce, clickSource);
  KavrelLog::dFormat(kTag, "Track: %@ reported", label);
}

void KavrelTrackEngine::reportImpression() {
  reportLabelled(KavrelTrackingEventTypeImpression, true, std::nullopt, "impression");
}
// A plain click is a click whose source is the user.
void KavrelTrackEngine::reportClick() { reportClickWithSource(std::string(KavrelClickSourceUser)); }
void KavrelTrackEngine::reportClickWithSource(const OptString& clickSource) {
  reportLabelled(KavrelTrackingEventTypeClick, false, clickSource, "click");
}
void KavrelTrackEngine::reportClickSuccessWithSource(const OptString& clickSource) {
  reportLabelled(KavrelTrackingEventTypeClickSuccess, false, clickSource, "clickSuccess");
}
void KavrelTrackEngine::reportClickFailWithSource(const OptString& clickSource) {
  reportLabelled(KavrelTrackingEventTypeClickFail, false, clickSource, "clickFail");
}
void KavrelTrackEngine::reportAdClose() {
  reportLabelled(KavrelTrackingEventTypeAdClose, true, std::nullopt, "adClose");
}
void KavrelTrackEngine::reportSkip() {
  reportLabelled(KavrelTrackingEventTypeSkip, true, std::nullopt, "skip");
}
void KavrelTrackEngine::reportVideoComplete() {
  reportLabelled(KavrelTrackingEventTypeVideoComplete, true, std::nullopt, "videoComplete");
}
void KavrelTrackEngine::reportRewardVerify() {
  reportLabelled(KavrelTrackingEventTypeRewardVerify, false, std::nullopt, "rewardVerify");
}
void KavrelTrackEngine::reportEndCardShow() {
  reportLabelled(KavrelTrackingEventTypeEndcardShow, false, std::nullopt, "endCardShow");
}
void KavrelTrackEngine::reportVideoPause() {
  reportLabelled(KavrelTrackingEventTypeVideoPause, false, std::nullopt, "videoPause");
}
void KavrelTrackEngine::reportVideoResume() {
  reportLabelled(KavrelTrackingEventTypeVideoResume, false, std::nullopt, "videoResume");
}

void KavrelTrackEngine::reportVideoProgress(int64_t percent) {
  // Not once by default; a server once flag still applies per percent, because the percent is part
  // of the key.
  reportEventType(KavrelTrackingEventTypeVideoProgress, percent, false, std::nullopt);
  KavrelLog::dFormat(kTag, "Track: videoProgress %ld%% reported", percent);
}

void KavrelTrackEngine::reportVideoProgressStart() {
  bool first = false;
  {
    std::lock_guard lock(stateLock_);
    // std::exchange returns the old flag and sets it, so only the first caller sees false and
    // reports.
    first = !std::exchange(progress0Reported_, true);
  }
  // Called after the lock is released: reportEventType takes stateLock_ again in addReportOnceKey,
  // and std::mutex is not recursive.
  if (first) reportVideoProgress(0);
}

void KavrelTrackEngine::checkAndReportVideoProgressWithCurrentPosition(int64_t positionMs,
                                                                       int64_t durationMs) {
  // A duration of 0 or less would divide by zero in percentOf.
  if (durationMs <= 0) return;
  const int64_t percent = percentOf(positionMs, durationMs);
  // Positions before the first quartile, including negative ones, return before taking the lock.
  if (percent < 25) return;
  std::vector<int64_t> reached;
  {
    std::lock_guard lock(stateLock_);
    // Ordered ascending, so one jump past several quartiles reports them in order. Example: 5200
    // of 10000 ms is 52 %, which marks and reports 25 and then 50 if neither was reported yet.
    const std::pair<int64_t, bool*> thresholds[] = {{25, &progress25Reported_},
                                                    {50, &progress50Reported_},
                                                    {75, &progress75Reported_},
                                                    {100, &progress100Reported_}};
    for (const auto& [threshold, flag] : thresholds) {
      // A flag is set as soon as its quartile is reached, before the report fires, so a concurrent
      // call cannot report the same quartile twice. A position past the duration (over 100 %)
      // still counts as 100.
      if (percent >= threshold && !std::exchange(*flag, true)) reached.push_back(threshold);
    }
  }
  // Reports run outside the lock for the same reason as in reportVideoProgressStart.
  for (int64_t threshold : reached) reportVideoProgress(threshold);
}

// --- report-once bookkeeping ---

bool KavrelTrackEngine::addReportOnceKey(const std::string& key) {
  std::lock_guard lock(stateLock_);
  // set::insert yields false for a key already present; that key is a duplicate and is not fired.
  return reportedKeys_.insert(key).second;
}

void KavrelTrackEngine::attemptSucceeded(const std::shared_ptr<ReportOnceAttempt>& attempt) {
  if (!attempt) return;
  std::lock_guard lock(stateLock_);
  // Written under stateLock_ because attemptFailed reads the flag on another thread.
  attempt->succeeded = true;
}

void KavrelTrackEngine::attemptFailed(const std::shared_ptr<ReportOnceAttempt>& attempt) {
  if (!attempt) return;
  std::lock_guard lock(stateLock_);
  // Post-decrement gives the count before this failure. Example: with 2 URLs, the first failure
  // sees 2 and keeps the key; the second sees 1 and erases it unless a success came in between.
  const int64_t before = attempt->pendingCount--;
  // Only failures count down, so the key goes back exactly when every URL of the event failed.
  if (before <= 1 && !attempt->succeeded) reportedKeys_.erase(attempt->key);
}

// --- the core report ---

void KavrelTrackEngine::reportEventType(int64_t eventType, std::optional<int64_t> progressPercent,
                                        bool defaultReportOnce, const OptString& clickSource) {
  // Keeps the engine alive for the whole call and is the source of the weak pointer that the
  // callbacks hold.
  auto keep = shared_from_this();
  const std::string typeName = KavrelAdTracking::stringForEventType(eventType);
  const std::string trackType = trackTypeForEventType(eventType, progressPercent);

  if (!tracking_) {
    KavrelLog::dFormat(kTag, "Track skipped: tracking unavailable, eventType=%@, loadId=%@", typeName,
                       loadId_);
    emitDebugNotificationWithKind("skipped", trackType, progressPercent, std::nullopt,
                                  std::string("tracking unavailable"), std::nullopt);
    // Skips still emit a start and a result pair; the monitor receives error code -2 here and -3
    // for an empty event list.
    emitSkippedTrackType(trackType, clickSource, "tracking_unavailable", -2);
    return;
  }
  const auto events = tracking_->eventsForEventType(eventType);
  if (events.empty()) {
    KavrelLog::dFormat(kTag, "Track skipped: no event urls, eventType=%@, loadId=%@", typeName, loadId_);
    emitDebugNotificationWithKind("skipped", trackType, progressPercent, std::nullopt,
                                  std::string("no event urls"), std::nullopt);
    emitSkippedTrackType(trackType, clickSource, "no_event_urls", -3);
    return;
  }

  struct Taken {
    std::shared_ptr<const KavrelTrackingEvent> event;
    std::optional<std::string> key;
  };
  std::vector<Taken> taken;
  const std::string percentText = progressPercent ? std::to_string(*progressPercent) : std::string();
  for (size_t k = 0; k < events.size(); ++k) {
    const auto& event = events[k];
    // A per-event server flag overrides the default given by the report method.
    const bool once = event->hasReportOnce() ? event->isReportOnce() : defaultReportOnce;
    if (!once) {
      taken.push_back({event, std::nullopt});
      continue;
    }
    // The key is the type name, the event's index in this type's list, and the percent text (empty
    // for events other than progress). Example: the second VIDEO_PROGRESS event at 50 % uses index
    // 1 and "50". The key therefore depends on eventsForEventType keeping the same order across
    // calls.
    const std::string key = fnd::stringWithFormat("%@:%lu:%@", typeName, k, percentText);
    // The key is taken here, before any URL is fired; only attemptFailed can give it back.
    if (!addReportOnceKey(key)) {
      KavrelLog::dFormat(kTag, "Track skipped: reportOnce duplicate, eventType=%@, key=%@, loadId=%@",
                         typeName, key, loadId_);
      continue;
    }
    taken.push_back({event, key});
  }
  // Reached only when every event was report-once and already taken.
  if (taken.empty()) {
    KavrelLog::dFormat(kTag, "Track skipped: no reportable event, eventType=%@, loadId=%@", typeName,
                       loadId_);
    // Error code 0 makes emitSkippedTrackType record this skip as a success.
    emitSkippedTrackType(trackType, clickSource, "duplicate_suppressed", 0);
    return;
  }

  // One start per report, however many events and URLs it covers.
  emitMonitorEventName(KavrelMonitorEventAdTrackStart, trackType, std::nullopt, std::nullopt, clickSource,
                       std::nullopt, -1, -1, -1);

  struct Pending {
    std::string URL;
    std::shared_ptr<ReportOnceAttempt> attempt;
  };
  std::vector<Pending> pending;
  for (const auto& [event, key] : taken) {
    auto URLs = fillURLs(*event, *tracking_, progressPercent, clickSource);
    std::shared_ptr<ReportOnceAttempt> attempt;
    // An attempt exists only for a once event that kept at least one URL; non-once events pass a
    // null attempt, which attemptSucceeded and attemptFailed ignore.
    if (!URLs.empty() && key) {
      attempt = std::make_shared<ReportOnceAttempt>();
      attempt->key = *key;
      // All URLs of the event share this attempt, so the key is given back only after each of them
      // has failed.
      attempt->pendingCount = static_cast<int64_t>(URLs.size());
    }
    for (auto& URL : URLs) pending.push_back({std::move(URL), attempt});
  }
  if (pending.empty()) {
    // The once keys taken above stay taken: the same templates would come out empty again.
    emitMonitorEventName(KavrelMonitorEventAdTrackResult, trackType, false, -4, clickSource,
                         std::string("macro_replacement_failed_or_empty_url"), 0, 0, 0);
    return;
  }

  const std::weak_ptr<KavrelTrackEngine> weakEngine = keep;
  const int64_t URLCount = static_cast<int64_t>(pending.size());
  // The completion holds the engine weakly; if the engine is gone when the last outcome arrives,
  // no result is emitted.
  auto gate = std::make_shared<ResultGate>(
      pending.size(), [weakEngine, trackType, clickSource, URLCount](int64_t successes, int64_t failures) {
        auto engine = weakEngine.lock();
        if (!engine) return;
        // Example: 3 URLs with 1 failure gives partial_failure, with success false and error code
        // -1; 0 failures gives all_succeeded with code 0.
        const char* reason =
            failures == 0 ? "all_succeeded" : (successes == 0 ? "all_failed" : "partial_failure");
        engine->emitMonitorEventName(KavrelMonitorEventAdTrackResult, trackType, failures == 0,
                                     failures == 0 ? 0 : -1, clickSource, std::string(reason), URLCount,
                                     successes, failures);
      });

  // Read once per report, so every URL of this report goes through the same reporter.
  const auto reporter = currentURLReporter();
  for (const auto& entry : pending) {
    KavrelLog::dFormat(
        kTag, "Track report trigger: adType=%@, slotId=%@, loadId=%@, requestId=%@, trackType=%@, url=%@",
        orEmpty(adType_), orEmpty(slotId_), orEmpty(loadId_), orEmpty(requestId_), trackType,
        KavrelLog::redactURL(entry.URL));
    emitDebugNotificationWithKind("trigger", trackType, progressPercent, entry.URL, std::nullopt,
                                  std::nullopt);

    // Each URL gets its own adapter. The lambdas capture the gate and the attempt strongly, so
    // counting continues even after the engine is released.
    auto adapter = std::make_shared<CallbackAdapter>();
    const auto attempt = entry.attempt;
    adapter->success = [weakEngine, gate, attempt, trackType, progressPercent](const std::string& finalURL) {
      if (auto engine = weakEngine.lock()) {
        KavrelLog::dFormat(
            kTag,
            "Track report success: adType=%@, slotId=%@, loadId=%@, requestId=%@, trackType=%@, finalUrl=%@",
            orEmpty(engine->adType_), orEmpty(engine->slotId_), orEmpty(engine->loadId_),
            orEmpty(engine->requestId_), trackType, KavrelLog::redactURL(finalURL));
        engine->emitDebugNotificationWithKind("success", trackType, progressPercent, finalURL, std::nullopt,
                                              std::nullopt);
        engine->attemptSucceeded(attempt);
      }
      // Counted whether or not the engine is alive, so the gate still reaches its end.
      gate->recordSuccess();
    };
    adapter->failure = [weakEngine, gate, attempt, trackType, progressPercent](const std::string& failedURL,
                                                                               const fnd::Error& error) {
      if (auto engine = weakEngine.lock()) {
        const std::string description =
            error.description.empty() ? std::string("unknown") : error.description;
        KavrelLog::wFormat(kTag,
                           "Track report failure: adType=%@, slotId=%@, loadId=%@, requestId=%@, "
                           "trackType=%@, failedUrl=%@, error=%@",
                           orEmpty(engine->adType_), orEmpty(engine->slotId_), orEmpty(engine->loadId_),
                           orEmpty(engine->requestId_), trackType, KavrelLog::redactURL(failedURL),
                           description);
        engine->emitDebugNotificationWithKind("failure", trackType, progressPercent, failedURL, description,
                                              std::nullopt);
        engine->attemptFailed(attempt);
      }
      // Called after attemptFailed, so the key is handled before the gate can emit the result.
      gate->recordFailure();
    };
    adapter->redirect = [weakEngine, trackType](const std::string& from, const std::string& to,
                                                int64_t count) {
      // Redirects are only logged; they are not outcomes and do not touch the gate or the attempt.
      if (!weakEngine.lock()) return;
      KavrelLog::dFormat(kTag, "Track report redirect: trackType=%@, count=%ld, from=%@, to=%@", trackType,
                         count, KavrelLog::redactURL(from), KavrelLog::redactURL(to));
    };

    // A throwing test reporter is caught and logged, so the remaining URLs of the report are still
    // fired.
    if (reporter) {
      try {
        reporter(entry.URL, adapter);
      } catch (...) {
        KavrelLog::e(kTag, "Track URL reporter failed");
      }
    } else {
      // The default path whenever no testing hook is set.
      KavrelTrackReporter::reportURLString(entry.URL, adapter);
    }
  }
}

// --- monitoring ---

void KavrelTrackEngine::emitSkippedTrackType(const std::string& trackType, const OptString& clickSource,
                                             const std::string& reason, int64_t errorCode) {
  // A skipped report still produces the usual start and result pair, with the counts left out
  // (-1).
  emitMonitorEventName(KavrelMonitorEventAdTrackStart, trackType, std::nullopt, std::nullopt, clickSource,
                       std::nullopt, -1, -1, -1);
  // The result counts as a success only when the error code is 0 (duplicate_suppressed).
  emitMonitorEventName(KavrelMonitorEventAdTrackResult, trackType, errorCode == 0, errorCode, clickSource,
                       reason, -1, -1, -1);
}

void KavrelTrackEngine::emitMonitorEventName(const char* eventName, const std::string& trackType,
                                             std::optional<bool> success, std::optional<int64_t> errorCode,
                                             const OptString& clickSource, const OptString& reason,
                                             int64_t URLCount, int64_t successCount, int64_t failureCount) {
  // With a sink set, records go to it as lifecycle events; otherwise they go to the shared SDK
  // monitor.
  const auto sink = currentMonitorSink();
  if (sink) {
    json params = json::object();
    auto put = [&params](const char* key, const OptString& value) {
      if (value) params[key] = *value;
    };
    put(KavrelMonitorParamAdType, adType_);
    put(KavrelMonitorParamSlotId, slotId_);
    put(KavrelMonitorParamLoadId, loadId_);
    put(KavrelMonitorParamRequestId, requestId_);
    put(KavrelMonitorParamAdId, adId_);
    params[KavrelMonitorParamTrackType] = trackType;
    if (success) params[KavrelMonitorParamSuccess] = *success;
    if (errorCode) params[KavrelMonitorParamErrorCode] = *errorCode;
    put(KavrelMonitorParamClickSource, clickSource);
    put(KavrelMonitorParamReason, reason);
    // A negative count means absent and is left out of the parameters; skips pass -1.
    if (URLCount >= 0) params[KavrelMonitorParamURLCount] = URLCount;
    if (successCount >= 0) params[KavrelMonitorParamSuccessCount] = successCount;
    if (failureCount >= 0) params[KavrelMonitorParamFailureCount] = failureCount;
    try {
      sink(KavrelAdLifecycleEvent::create(std::string(eventName), params));
    } catch (...) {
      KavrelLog::e(kTag, "Track monitor sink failed");
    }
    return;
  }
  // The event name chooses between the monitor's start and result calls; any name other than start
  // is treated as a result.
  const auto monitor = KavrelSdkMonitor::sharedMonitor();
  if (std::string_view(eventName) == KavrelMonitorEventAdTrackStart) {
    monitor->trackAdTrackStartWithAdType(adType_, slotId_, loadId_, requestId_, adId_, trackType,
                                         clickSource);
  } else {
    // An absent success is reported as false and an absent error code as 0.
    monitor->trackAdTrackResultWithAdType(adType_, slotId_, loadId_, requestId_, adId_, trackType,
                                          success.value_or(false), errorCode.value_or(0), clickSource, reason,
                                          URLCount, successCount, failureCount);
  }
}

// --- debug trace ---

void KavrelTrackEngine::emitTrackingConfigDebugForEventType(int64_t eventType) {
  // Does nothing outside debug mode, without a tracking block, or when the type has no events.
  if (!KavrelLogger::isDebugMode() || !tracking_) return;
  const auto events = tracking_->eventsForEventType(eventType);
  if (events.empty()) return;
  json list = json::array();
  for (const auto& event : events) {
    json entry = json::object();
    entry["event"] = KavrelAdTracking::stringForEventType(event->eventType());
    if (event->hasReportOnce()) entry["report_once"] = event->isReportOnce();
    json URLs = json::array();
    for (const auto& URL : event->URLs()) {
      // Lists each URL template as the server sent it, before macro replacement.
      URLs.push_back(json{{"url", URL->URL()}, {"required_macros", URL->requiredMacros()}});
    }
    entry["urls"] = std::move(URLs);
    list.push_back(std::move(entry));
  }
  std::string text;
  try {
    // Server text may hold invalid UTF-8; the trace then carries "" rather than failing.
    text = json{{"events", std::move(list)}}.dump(2);
  } catch (const std::exception&) {
    text.clear();
  }
  // Posted with no progress percent, so a VIDEO_PROGRESS config trace is labelled
  // video_progress_unknown.
  emitDebugNotificationWithKind("config", trackTypeForEventType(eventType, std::nullopt), std::nullopt,
                                std::nullopt, std::nullopt, text);
}

void KavrelTrackEngine::emitDebugNotificationWithKind(const std::string& kind, const OptString& trackType,
                                                      std::optional<int64_t> progressPercent,
                                                      const OptString& URL, const OptString& message,
                                                      const OptString& trackingJSON) {
  // Outside debug mode nothing is built or posted.
  if (!KavrelLogger::isDebugMode()) return;
  json userInfo = json::object();
  auto put = [&userInfo](const char* key, const OptString& value) {
    if (value) userInfo[key] = *value;
  };
  userInfo["kind"] = kind;
  put("adType", adType_);
  put("slotId", slotId_);
  put("loadId", loadId_);
  put("requestId", requestId_);
  put("adId", adId_);
  put("trackType", trackType);
  if (progressPercent) userInfo["progress"] = *progressPercent;
  put("url", URL);
  put("message", message);
  put("trackingJSON", trackingJSON);
  // The payload is built on the calling thread and moved into the block; the block captures only
  // values, not the engine, so the post happens even if the engine is released first.
  MainQueue::shared().async([userInfo = std::move(userInfo)] {
    try {
      fnd::NotificationCenter::defaultCenter()->post(KavrelTrackDebugEventNotification, userInfo);
    } catch (...) {
      KavrelLog::e(kTag, "Track debug notification failed");
    }
  });
}
