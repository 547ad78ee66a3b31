#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Sources/Tracking/KavrelAdFlowContext.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

// Turns the library's milestones into named monitoring events with flat string parameters, measures
// the time from a start event to its result, prints each event as an audit event in debug mode and
// hands it to the log reporter (or, in tests, to a handler). Every track operation except
// `trackAdBidResultWithParams` does nothing at all, start recording included, while reporting is
// unavailable (no handler and no initialised log reporter).
//
// Parameter encoding: an absent string leaves its key out; booleans are "true"/"false"; error codes are
// written only when non-zero; durations only when 0 or more; counts and retry delays only when 0 or
// more; http_status only when above 0.
//
// One process-wide instance. Track operations run on the caller's thread and emit synchronously. One
// lock guards the start times, the bootstrap list and the handler; it is never held while the handler,
// the logger or the log reporter is called. Nothing here throws.
class KavrelSdkMonitor {
 public:
  using OptString = std::optional<std::string>;
  using TrackHandler = std::function<void(const std::string& eventKey, const nlohmann::json& params)>;
  using Context = std::shared_ptr<const KavrelAdFlowContext>;

  static std::shared_ptr<KavrelSdkMonitor> sharedMonitor();

  // True when a test handler is set or the shared log reporter is initialised.
  bool isReportingAvailable() const;
  // The single emit path: audits (debug mode) and delivers the event; an empty key emits nothing; null
  // parameters count as an empty map.
  void trackEventKey(const std::string& eventKey, const nlohmann::json& params);
  // The same, handing the parameters on to the log reporter instead of having them copied.
  void trackEventKey(const std::string& eventKey, nlohmann::json&& params);

  // Bootstrap events: buffered while the log reporter is not configured yet, then replayed in order
  // (only while reporting is available) or discarded.
  void bufferBootstrapEventKey(const std::string& eventKey, const nlohmann::json& params);
  void replayBootstrapEvents();
  void discardBootstrapEvents();

  void trackSdkInitStart();
  void trackSdkInitResultWithSuccess(bool success, int64_t errorCode);
  void trackSdkInitResultWithSuccess(bool success, int64_t errorCode, int64_t durationMs);
  void trackSdkStartStart();
  void trackSdkStartResultWithSuccess(bool success, int64_t errorCode, const OptString& errorMsg);
  void trackRemoteConfigStart();
  void trackRemoteConfigResultWithSuccess(bool success, int64_t errorCode);

  void trackAdLoadStartWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId);
  void trackAdLoadResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                   const OptString& requestId, bool success, const OptString& templateId,
                                   const OptString& creativeType, const OptString& clickType,
                                   int64_t errorCode, const OptString& errorMsg, const OptString& stage);
  void trackAdLoadResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                   const OptString& requestId, bool success, const OptString& templateId,
                                   const OptString& creativeType, const OptString& clickType,
                                   int64_t errorCode, const OptString& errorMsg);

  // The three context operations do nothing for a null context.
  void trackAdRequestStartWithContext(const Context& context);
  void trackAdRequestResultWithContext(const Context& context, bool success, int64_t httpStatus,
                                       int64_t errorCode, const OptString& errorMsg, const OptString& stage);
  void trackAdRequestRetryWithContext(const Context& context, const OptString& reason, int64_t delayMs);
  void trackAdRequestParseErrorWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const OptString& requestId,
                                          const OptString& protocol, int64_t errorCode,
                                          const OptString& errorMsg);
  void trackAdRequestParseErrorWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& requestId, const OptString& protocol,
                                          int64_t errorCode, const OptString& errorMsg);
  void trackAdIsReadyWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                const OptString& requestId);

  void trackAdShowStartWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                  const OptString& requestId, const OptString& adId,
                                  const OptString& templateId, const OptString& creativeType,
                                  const OptString& clickType);
  void trackAdShowResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                   const OptString& requestId, const OptString& adId, bool success,
                                   const OptString& templateId, const OptString& creativeType,
                                   const OptString& clickType, int64_t errorCode, const OptString& errorMsg);
  void trackAdTemplateCreateStartWithAdType(const OptString& adType, const OptString& slotId,
                                            const OptString& loadId, const OptString& requestId,
                                            const OptString& templateId);
  void trackAdTemplateCreateResultWithAdType(const OptString& adType, const OptString& slotId,
                                             const OptString& loadId, const OptString& requestId,
                                             const OptString& templateId, bool success, int64_t errorCode);
  void trackAdVideoPrepareStartWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const OptString& requestId,
                                          const OptString& playerType);
  void trackAdVideoPrepareResultWithAdType(const OptString& adType, const OptString& slotId,
                                           const OptString& loadId, const OptString& requestId,
                                           const OptString& playerType, bool success, int64_t errorCode,
                                           const OptString& errorMsg);
  void trackAdVideoPlayErrorWithAdType(const OptString& adType, const OptString& slotId,
                                       const OptString& loadId, const OptString& requestId,
                                       const OptString& playerType, int64_t errorCode,
                                       const OptString& errorMsg);
  void trackAdActivityLifecycleWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const OptString& requestId,
                                          const OptString& lifecycleEvent);

  void trackAdTrackStartWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                   const OptString& requestId, const OptString& adId,
                                   const OptString& trackType, const OptString& clickSource);
  void trackAdTrackStartWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                   const OptString& requestId, const OptString& adId,
                                   const OptString& trackType);
  void trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                    const OptString& requestId, const OptString& adId,
                                    const OptString& trackType, bool success, int64_t errorCode,
                                    const OptString& clickSource, const OptString& reason, int64_t urlCount,
                                    int64_t successCount, int64_t failureCount);
  void trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                    const OptString& requestId, const OptString& adId,
                                    const OptString& trackType, bool success, int64_t errorCode,
                                    const OptString& clickSource);
  void trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId, const OptString& loadId,
                                    const OptString& requestId, const OptString& adId,
                                    const OptString& trackType, bool success, int64_t errorCode);
  void trackAdCapabilityUnavailableWithAdType(const OptString& adType, const OptString& slotId,
                                              const OptString& loadId, const OptString& requestId,
                                              const OptString& adId, const OptString& templateId,
                                              const OptString& capability, const OptString& reason);
  void trackSkanConfigCheckWithRequestId(const OptString& requestId, const OptString& adId, bool enabled,
                                         const OptString& version, int64_t requiredIdCount,
                                         int64_t missingIdCount);
  // Sent as given (null counts as an empty map), whether or not reporting is available.
  void trackAdBidResultWithParams(const nlohmann::json& params);

  // Empties the start times and the bootstrap list and clears the track handler.
  void reset();
  // `reset` of the shared instance, which is then dropped; run by the process resets.
  static void resetSharedMonitor();

  // Testing hooks: the handler receives every event in place of the log reporter (empty clears it).
  void setTrackHandlerForTesting(TrackHandler handler);
  size_t bootstrapEventCountForTesting() const;

  KavrelSdkMonitor();
  ~KavrelSdkMonitor();

 private:
  void recordStart(const std::string& key);
  // The emit path; `owned`, when given, is `params` itself, which the reporter may then take over.
  void emit(const std::string& eventKey, const nlohmann::json& params, nlohmann::json* owned);
  int64_t takeDuration(const std::string& key);

  mutable std::mutex mutex_;
  std::map<std::string, int64_t> startTimestamps_;
  std::vector<std::pair<std::string, nlohmann::json>> bootstrapEvents_;
  TrackHandler trackHandler_;
};
