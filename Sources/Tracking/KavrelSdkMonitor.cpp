/*
 * Turns SDK, ad-flow and tracking milestones into string-valued parameter maps and passes them to
 * the shared log reporter, or to a test handler when one is set. Each start method stamps the
 * current time under a key built from the event and its ids. The matching result method removes
 * that stamp to compute duration_ms, so a result with no start has no duration. Most trackers
 * return early unless reporting is available, and events raised before that point can be buffered
 * and replayed later. A single mutex guards the stamps, the buffer and the handler, and it is
 * always released before an event is delivered.
 */
#include "Sources/Tracking/KavrelSdkMonitor.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogReporter.h"

namespace lp = kavrel::logpipeline;
using nlohmann::json;
using OptString = KavrelSdkMonitor::OptString;

namespace {

// Process-wide holder of the shared monitor. Its mutex serialises creating the monitor and
// resetting it.
struct SharedState {
  std::mutex mutex;
  std::shared_ptr<KavrelSdkMonitor> monitor;
};

SharedState& sharedState() {
  // Allocated once and never freed, so the state is still valid during static destruction. The
  // first call also registers a process-reset hook that drops the shared monitor.
  static SharedState* state = [] {
    auto* s = new SharedState();
    kavrel::platform::foundation::registerProcessReset([] { KavrelSdkMonitor::resetSharedMonitor(); });
    return s;
  }();
  return *state;
}

// An absent id is written as the text "null", so keys keep their shape. For example, no load id
// gives "ad_load_start_null".
std::string part(const OptString& value) { return value ? *value : std::string("null"); }

// These suffixes keep SDK-level and configuration stamps apart from the per-load keys in the same
// timestamp map. For example, sdkKey gives "sdk_init_start_sdk".
std::string sdkKey(const char* event) { return std::string(event) + "_sdk"; }
std::string configKey(const char* event) { return std::string(event) + "_config"; }
std::string loadKey(const char* event, const OptString& loadId) {
  return std::string(event) + "_" + part(loadId);
}
std::string requestKey(const KavrelAdFlowContext& context) {
  // Uses the load id when there is one, else the request id. For example, no load id, request id
  // R7 and attempt 3 give "ad_request_start_R7_3".
  const OptString& id = context.loadId() ? context.loadId() : context.requestId();
  return std::string(KavrelMonitorEventAdRequestStart) + "_" + part(id) + "_" +
         std::to_string(context.attemptNo());
}
// Two milestones with the same load id and track type share one key, so the later start replaces
// the earlier stamp.
std::string trackKey(const OptString& loadId, const OptString& trackType) {
  return std::string(KavrelMonitorEventAdTrackStart) + "_" + part(loadId) + "_" + part(trackType);
}

// Builds a parameter map by the monitor's encoding rules.
class Params {
 public:
  Params() = default;
  // A base that is not an object (null, an array or a scalar) is replaced by an empty object. The
  // keyed writes below then always act on an object.
  explicit Params(json base) : params_(base.is_object() ? std::move(base) : json::object()) {}

  // An absent value is left out rather than written as null, so receivers see a missing key, not a
  // null one.
  Params& str(const char* key, const OptString& value) {
    if (value) params_[key] = *value;
    return *this;
  }
  Params& literal(const char* key, std::string value) {
    params_[key] = std::move(value);
    return *this;
  }
  // Booleans are sent as strings, like every other value this builder writes.
  Params& boolean(const char* key, bool value) { return literal(key, value ? "true" : "false"); }
  Params& ids(const OptString& adType, const OptString& slotId, const OptString& loadId,
              const OptString& requestId) {
    return str(KavrelMonitorParamAdType, adType)
        .str(KavrelMonitorParamSlotId, slotId)
        .str(KavrelMonitorParamLoadId, loadId)
        .str(KavrelMonitorParamRequestId, requestId);
  }
  // Zero means no error and is left out; any other code, for example -1, is written as its decimal
  // string "-1".
  Params& errorCode(int64_t code) {
    if (code != 0) params_[KavrelMonitorParamErrorCode] = std::to_string(code);
    return *this;
  }
  // takeDuration returns -1 when no start was recorded, and that value is dropped here.
  Params& duration(int64_t durationMs) { return nonNegative(KavrelMonitorParamDurationMs, durationMs); }
  Params& nonNegative(const char* key, int64_t value) {
    if (value >= 0) params_[key] = std::to_string(value);
    return *this;
  }
  // Zero and negative values are dropped, so only a real positive value reaches the map.
  Params& positive(const char* key, int64_t value) {
    if (value > 0) params_[key] = std::to_string(value);
    return *this;
  }
  // Fixed build markers: both pack flags are "1", and the build id and commit are empty strings.
  Params& buildParams() {
    return literal(KavrelMonitorParamIsPackShake, "1")
        .literal(KavrelMonitorParamIsPackAutoClick, "1")
        .literal(KavrelMonitorParamBuildId, "")
        .literal(KavrelMonitorParamCommit, "");
  }
  // Leaves this builder's map moved-from, so each builder serves one event only.
  json take() { return std::move(params_); }

 private:
  json params_ = json::object();
};

// Only the exact string "true" counts. A JSON boolean true, or the string "1", does not.
bool isTrue(const json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_string() && it->get_ref<const std::string&>() == "true";
}

std::string stringParam(const json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Audit naming, used in debug mode only. Tracking events are named by track type and success;
// other events go through the phase table; unknown keys keep their own name. For example,
// ad_track_result with track_type impression and success "false" gives "exposure_fail".
std::string auditName(const std::string& eventKey, const json& params) {
  if (eventKey == KavrelMonitorEventAdTrackStart) {
    const std::string type = stringParam(params, KavrelMonitorParamTrackType);
    if (type == KavrelMonitorTrackTypeClick) return "click_attempt";
    if (type == KavrelMonitorTrackTypeImpression) return "exposure_attempt";
    return "track_attempt";
  }
  if (eventKey == KavrelMonitorEventAdTrackResult) {
    const std::string type = stringParam(params, KavrelMonitorParamTrackType);
    const bool success = isTrue(params, KavrelMonitorParamSuccess);
    if (type == KavrelMonitorTrackTypeClick || type == KavrelMonitorTrackTypeClickSuccess ||
        type == KavrelMonitorTrackTypeClickFail) {
      return success ? "click_success" : "click_fail";
    }
    if (type == KavrelMonitorTrackTypeImpression) return success ? "exposure" : "exposure_fail";
    if (type == KavrelMonitorTrackTypeAdClose) return "ad_close";
    if (type == KavrelMonitorTrackTypeRewardVerify)
      return success ? "reward_verify_success" : "reward_verify_fail";
    return "track_result";
  }
  // Built once, on first use. In C++11 and later, initialising a function-local static is
  // thread-safe.
  static const std::map<std::string, std::string> kPhases = {
      {"sdk_init_start", "sdk_init_start"},
      {"sdk_init_result", "sdk_init_result"},
      {"sdk_start_start", "sdk_start_start"},
      {"sdk_start_result", "sdk_start_result"},
      {"ad_load_start", "load_start"},
      {"ad_load_result", "load_result"},
      {"ad_request_start", "request_start"},
      {"ad_request_result", "request_result"},
      {"ad_request_retry", "request_retry"},
      {"ad_request_parse_error", "load_parse_error"},
      {"ad_is_ready", "ready"},
      {"ad_show_start", "show_start"},
      {"ad_show_result", "show_result"},
      {"ad_template_create_start", "render_start"},
      {"ad_template_create_result", "render_result"},
      {"ad_video_prepare_start", "video_prepare_start"},
      {"ad_video_prepare_result", "video_prepare_result"},
      {"ad_video_play_error", "video_play_error"},
      {"ad_activity_lifecycle", "lifecycle"},
      {"ad_capability_unavailable", "capability_unavailable"},
      {"remote_config_start", "remote_config_start"},
      {"remote_config_result", "remote_config_result"},
      {"skan_config_check", "skan_config_check"},
      {"sdk_exception", "sdk_exception"},
      {"sdk_crash", "sdk_crash"},
  };
  const auto it = kPhases.find(eventKey);
  return it != kPhases.end() ? it->second : eventKey;
}

}  // namespace

KavrelSdkMonitor::KavrelSdkMonitor() = default;
KavrelSdkMonitor::~KavrelSdkMonitor() = default;

std::shared_ptr<KavrelSdkMonitor> KavrelSdkMonitor::sharedMonitor() {
  auto& state = sharedState();
  std::lock_guard lock(state.mutex);
  // Created lazily under the lock, so threads that call this first at the same time all get one
  // instance.
  if (!state.monitor) state.monitor = std::make_shared<KavrelSdkMonitor>();
  return state.monitor;
}

void KavrelSdkMonitor::resetSharedMonitor() {
  auto& state = sharedState();
  std::lock_guard lock(state.mutex);
  // The old instance is cleared as well as dropped, because callers may still hold a pointer to
  // it.
  if (state.monitor) state.monitor->reset();
  state.monitor.reset();
}

// The handler replaces reporter delivery in emit and also makes reporting count as available.
void KavrelSdkMonitor::setTrackHandlerForTesting(TrackHandler handler) {
  std::lock_guard lock(mutex_);
  trackHandler_ = std::move(handler);
}

// Clears the start stamps, the bootstrap buffer and the test handler. The shared reset calls this
// before it drops the instance.
void KavrelSdkMonitor::reset() {
  std::lock_guard lock(mutex_);
  startTimestamps_.clear();
  bootstrapEvents_.clear();
  trackHandler_ = nullptr;
}

size_t KavrelSdkMonitor::bootstrapEventCountForTesting() const {
  std::lock_guard lock(mutex_);
  return bootstrapEvents_.size();
}

// A test handler makes reporting available even before the reporter is initialised. The lock is
// released before the reporter is asked, so no reporter call runs while the monitor's mutex is
// held.
bool KavrelSdkMonitor::isReportingAvailable() const {
  {
    std::lock_guard lock(mutex_);
    if (trackHandler_) return true;
  }
  return KavrelLogReporter::sharedReporter()->isInitialized();
}

void KavrelSdkMonitor::recordStart(const std::string& key) {
  // Empty keys are ignored. A second start under the same key overwrites the first stamp, so only
  // the latest start is timed.
  if (key.empty()) return;
  const int64_t now = lp::nowMs();
  std::lock_guard lock(mutex_);
  startTimestamps_[key] = now;
}

int64_t KavrelSdkMonitor::takeDuration(const std::string& key) {
  // -1 means there is no matching start. The stamp is erased, so one start yields at most one
  // duration.
  if (key.empty()) return -1;
  int64_t started = 0;
  {
    std::lock_guard lock(mutex_);
    const auto it = startTimestamps_.find(key);
    if (it == startTimestamps_.end()) return -1;
    started = it->second;
    startTimestamps_.erase(it);
  }
  const int64_t now = lp::nowMs();
  // If the clock stayed the same or moved backwards, the duration is 0, never negative.
  if (now <= started) return 0;
  // Saturating: a start recorded under a very different wall clock must not overflow.
  return started < 0 && now > INT64_MAX + started ? INT64_MAX : now - started;
}

// Copying overload: emit receives no owned map, so the reporter gets the parameters by reference.
void KavrelSdkMonitor::trackEventKey(const std::string& eventKey, const json& params) {
  emit(eventKey, params, nullptr);
}

// Passes the rvalue as owned, so emit can move it into the reporter after the audit has read it.
void KavrelSdkMonitor::trackEventKey(const std::string& eventKey, json&& params) {
  emit(eventKey, params, &params);
}

void KavrelSdkMonitor::emit(const std::string& eventKey, const json& params, json* owned) {
  // Empty event keys are dropped silently, before the handler or the reporter is touched.
  if (eventKey.empty()) return;
  TrackHandler handler;
  {
    std::lock_guard lock(mutex_);
    // The handler is copied under the lock and called outside it. A handler that calls back into
    // this monitor therefore does not deadlock on the non-recursive mutex.
    handler = trackHandler_;
  }
  // Both branches are lvalues, so the parameters are passed on without a copy.
  static const json* const kEmpty = new json(json::object());
  // A null parameter value is delivered as an empty object; other values, objects or not, are
  // passed on unchanged.
  const json& delivered = params.is_null() ? *kEmpty : params;
  try {
    if (KavrelLogger::isDebugMode()) {
      // The audit works on a copy, so adding phase and route never changes what is delivered. A
      // value that is not an object is audited as an empty map.
      json audit = delivered.is_object() ? delivered : json::object();
      if (!audit.contains("phase")) audit["phase"] = eventKey;
      if (audit.contains(KavrelMonitorParamClickSource) && !audit.contains("route")) {
        audit["route"] = audit[KavrelMonitorParamClickSource];
      }
      KavrelLog::emitAuditEventWithName(auditName(eventKey, delivered), audit);
    }
    // When a test handler is set, the reporter is bypassed entirely and no audit-independent
    // delivery happens.
    if (handler) {
      handler(eventKey, delivered);
      return;
    }
    auto reporter = KavrelLogReporter::sharedReporter();
    // Events emitted before the reporter is initialised are dropped here, not buffered. Buffering
    // only happens when a caller uses bufferBootstrapEventKey.
    if (!reporter->isInitialized()) return;
    // The audit above has read the parameters; a temporary map goes on without a copy.
    if (owned != nullptr && !owned->is_null()) {
      reporter->trackEventKey(eventKey, std::move(*owned));
    } else {
      reporter->trackEventKey(eventKey, delivered);
    }
  } catch (...) {
    // Monitoring never disturbs the flow it observes.
  }
}

// Stored whether or not reporting is available. Events pile up in arrival order until they are
// replayed or discarded.
void KavrelSdkMonitor::bufferBootstrapEventKey(const std::string& eventKey, const json& params) {
  if (eventKey.empty()) return;
  std::lock_guard lock(mutex_);
  bootstrapEvents_.emplace_back(eventKey, params.is_null() ? json::object() : params);
}

void KavrelSdkMonitor::replayBootstrapEvents() {
  // The buffer is kept while reporting is still unavailable, so a later replay can send it.
  if (!isReportingAvailable()) return;
  std::vector<std::pair<std::string, json>> events;
  {
    std::lock_guard lock(mutex_);
    // Swapping under the lock empties the buffer in one step. Events buffered during this replay
    // wait for the next one.
    events.swap(bootstrapEvents_);
  }
  // Each replayed event goes through emit, so it is audited and delivered like a live event, with
  // its map moved rather than copied.
  for (auto& [key, params] : events) trackEventKey(key, std::move(params));
}

void KavrelSdkMonitor::discardBootstrapEvents() {
  std::lock_guard lock(mutex_);
  bootstrapEvents_.clear();
}

// --- SDK and configuration ------------------------------------------------------------------------

void KavrelSdkMonitor::trackSdkInitStart() {
  // Only the init events carry the build markers; the init result repeats them.
  if (!isReportingAvailable()) return;
  recordStart(sdkKey(KavrelMonitorEventSdkInitStart));
  trackEventKey(KavrelMonitorEventSdkInitStart, Params().buildParams().take());
}

void KavrelSdkMonitor::trackSdkInitResultWithSuccess(bool success, int64_t errorCode) {
  if (!isReportingAvailable()) return;
  // Takes the init start stamp and then delegates. Calling the three-argument overload directly
  // leaves that stamp in place.
  trackSdkInitResultWithSuccess(success, errorCode, takeDuration(sdkKey(KavrelMonitorEventSdkInitStart)));
}

void KavrelSdkMonitor::trackSdkInitResultWithSuccess(bool success, int64_t errorCode, int64_t durationMs) {
  if (!isReportingAvailable()) return;
  // Keys are added in this order, but nlohmann::json objects keep their keys sorted, so the order
  // does not reach the output.
  trackEventKey(KavrelMonitorEventSdkInitResult, Params()
                                                     .boolean(KavrelMonitorParamSuccess, success)
                                                     .buildParams()
                                                     .duration(durationMs)
                                                     .errorCode(errorCode)
                                                     .take());
}

void KavrelSdkMonitor::trackSdkStartStart() {
  if (!isReportingAvailable()) return;
  recordStart(sdkKey(KavrelMonitorEventSdkStartStart));
  // Sends no parameters; its point is the start stamp that trackSdkStartResultWithSuccess later
  // consumes.
  trackEventKey(KavrelMonitorEventSdkStartStart, json::object());
}

void KavrelSdkMonitor::trackSdkStartResultWithSuccess(bool success, int64_t errorCode,
                                                      const OptString& errorMsg) {
  if (!isReportingAvailable()) return;
  // The duration is taken before the map is built. A result with no earlier start reports no
  // duration_ms.
  const int64_t duration = takeDuration(sdkKey(KavrelMonitorEventSdkStartStart));
  trackEventKey(KavrelMonitorEventSdkStartResult, Params()
                                                      .boolean(KavrelMonitorParamSuccess, success)
                                                      .duration(duration)
                                                      .errorCode(errorCode)
                                                      .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                      .take());
}

void KavrelSdkMonitor::trackRemoteConfigStart() {
  if (!isReportingAvailable()) return;
  // Stored under "remote_config_start_config", apart from the SDK stamps that use the "_sdk"
  // suffix.
  recordStart(configKey(KavrelMonitorEventRemoteConfigStart));
  trackEventKey(KavrelMonitorEventRemoteConfigStart, json::object());
}

void KavrelSdkMonitor::trackRemoteConfigResultWithSuccess(bool success, int64_t errorCode) {
  if (!isReportingAvailable()) return;
  // Consumes the configuration stamp, so a second result for one start has no duration.
  const int64_t duration = takeDuration(configKey(KavrelMonitorEventRemoteConfigStart));
  trackEventKey(
      KavrelMonitorEventRemoteConfigResult,
      Params().boolean(KavrelMonitorParamSuccess, success).duration(duration).errorCode(errorCode).take());
}

// --- ad load and requests -------------------------------------------------------------------------

void KavrelSdkMonitor::trackAdLoadStartWithAdType(const OptString& adType, const OptString& slotId,
                                                  const OptString& loadId) {
  if (!isReportingAvailable()) return;
  // Keyed by load id alone, so two loads of one slot are timed apart only when their load ids
  // differ.
  recordStart(loadKey(KavrelMonitorEventAdLoadStart, loadId));
  trackEventKey(KavrelMonitorEventAdLoadStart, Params()
                                                   .str(KavrelMonitorParamAdType, adType)
                                                   .str(KavrelMonitorParamSlotId, slotId)
                                                   .str(KavrelMonitorParamLoadId, loadId)
                                                   .take());
}

void KavrelSdkMonitor::trackAdLoadResultWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   bool success, const OptString& templateId,
                                                   const OptString& creativeType, const OptString& clickType,
                                                   int64_t errorCode, const OptString& errorMsg,
                                                   const OptString& stage) {
  if (!isReportingAvailable()) return;
  // The result must carry the same load id as its start, or the stamp is not found and duration_ms
  // is left out.
  const int64_t duration = takeDuration(loadKey(KavrelMonitorEventAdLoadStart, loadId));
  trackEventKey(KavrelMonitorEventAdLoadResult, Params()
                                                    .ids(adType, slotId, loadId, requestId)
                                                    .boolean(KavrelMonitorParamSuccess, success)
                                                    .str(KavrelMonitorParamTemplateId, templateId)
                                                    .str(KavrelMonitorParamCreativeType, creativeType)
                                                    .str(KavrelMonitorParamClickType, clickType)
                                                    .duration(duration)
                                                    .errorCode(errorCode)
                                                    .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                    .str(KavrelMonitorParamStage, stage)
                                                    .take());
}

void KavrelSdkMonitor::trackAdLoadResultWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   bool success, const OptString& templateId,
                                                   const OptString& creativeType, const OptString& clickType,
                                                   int64_t errorCode, const OptString& errorMsg) {
  // Overload without a stage; the stage key is then left out.
  trackAdLoadResultWithAdType(adType, slotId, loadId, requestId, success, templateId, creativeType, clickType,
                              errorCode, errorMsg, std::nullopt);
}

void KavrelSdkMonitor::trackAdRequestStartWithContext(const Context& context) {
  // A null context is ignored before any check on reporting availability.
  if (!context || !isReportingAvailable()) return;
  // The request key includes the context's attempt number, so each retry gets its own stamp.
  recordStart(requestKey(*context));
  trackEventKey(KavrelMonitorEventAdRequestStart, context->eventParams());
}

void KavrelSdkMonitor::trackAdRequestResultWithContext(const Context& context, bool success,
                                                       int64_t httpStatus, int64_t errorCode,
                                                       const OptString& errorMsg, const OptString& stage) {
  if (!context || !isReportingAvailable()) return;
  const int64_t duration = takeDuration(requestKey(*context));
  // Starts from the context's parameters. Keys written below replace context entries with the same
  // name.
  trackEventKey(KavrelMonitorEventAdRequestResult, Params(context->eventParams())
                                                       .boolean(KavrelMonitorParamSuccess, success)
                                                       .duration(duration)
                                                       .positive(KavrelMonitorParamHttpStatus, httpStatus)
                                                       .errorCode(errorCode)
                                                       .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                       .str(KavrelMonitorParamStage, stage)
                                                       .take());
}

void KavrelSdkMonitor::trackAdRequestRetryWithContext(const Context& context, const OptString& reason,
                                                      int64_t delayMs) {
  if (!context || !isReportingAvailable()) return;
  // A negative retry_delay_ms is left out, and 0 is kept.
  trackEventKey(KavrelMonitorEventAdRequestRetry, Params(context->eventParams())
                                                      .str(KavrelMonitorParamReason, reason)
                                                      .nonNegative("retry_delay_ms", delayMs)
                                                      .take());
}

void KavrelSdkMonitor::trackAdRequestParseErrorWithAdType(const OptString& adType, const OptString& slotId,
                                                          const OptString& loadId, const OptString& requestId,
                                                          const OptString& protocol, int64_t errorCode,
                                                          const OptString& errorMsg) {
  if (!isReportingAvailable()) return;
  trackEventKey(KavrelMonitorEventAdRequestParseError, Params()
                                                           .ids(adType, slotId, loadId, requestId)
                                                           .str(KavrelMonitorParamProtocol, protocol)
                                                           .errorCode(errorCode)
                                                           .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                           .take());
}

void KavrelSdkMonitor::trackAdRequestParseErrorWithAdType(const OptString& adType, const OptString& slotId,
                                                          const OptString& requestId,
                                                          const OptString& protocol, int64_t errorCode,
                                                          const OptString& errorMsg) {
  // Overload without a load id; the event then has no load_id entry.
  trackAdRequestParseErrorWithAdType(adType, slotId, std::nullopt, requestId, protocol, errorCode, errorMsg);
}

void KavrelSdkMonitor::trackAdIsReadyWithAdType(const OptString& adType, const OptString& slotId,
                                                const OptString& loadId, const OptString& requestId) {
  if (!isReportingAvailable()) return;
  // No stamp is taken or set; readiness is a single event with no duration.
  trackEventKey(KavrelMonitorEventAdIsReady, Params().ids(adType, slotId, loadId, requestId).take());
}

// --- show, render, video, lifecycle -------------------------------------------------------------------

void KavrelSdkMonitor::trackAdShowStartWithAdType(const OptString& adType, const OptString& slotId,
                                                  const OptString& loadId, const OptString& requestId,
                                                  const OptString& adId, const OptString& templateId,
                                                  const OptString& creativeType, const OptString& clickType) {
  if (!isReportingAvailable()) return;
  // Show timing uses the same loadKey shape as template and video timing. The event name at the
  // front of the key keeps them apart.
  recordStart(loadKey(KavrelMonitorEventAdShowStart, loadId));
  trackEventKey(KavrelMonitorEventAdShowStart, Params()
                                                   .ids(adType, slotId, loadId, requestId)
                                                   .str(KavrelMonitorParamAdId, adId)
                                                   .str(KavrelMonitorParamTemplateId, templateId)
                                                   .str(KavrelMonitorParamCreativeType, creativeType)
                                                   .str(KavrelMonitorParamClickType, clickType)
                                                   .take());
}

void KavrelSdkMonitor::trackAdShowResultWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   const OptString& adId, bool success,
                                                   const OptString& templateId, const OptString& creativeType,
                                                   const OptString& clickType, int64_t errorCode,
                                                   const OptString& errorMsg) {
  if (!isReportingAvailable()) return;
  // Consumes the show stamp for this load id. A show result without a show start has no duration.
  const int64_t duration = takeDuration(loadKey(KavrelMonitorEventAdShowStart, loadId));
  trackEventKey(KavrelMonitorEventAdShowResult, Params()
                                                    .ids(adType, slotId, loadId, requestId)
                                                    .str(KavrelMonitorParamAdId, adId)
                                                    .boolean(KavrelMonitorParamSuccess, success)
                                                    .str(KavrelMonitorParamTemplateId, templateId)
                                                    .str(KavrelMonitorParamCreativeType, creativeType)
                                                    .str(KavrelMonitorParamClickType, clickType)
                                                    .duration(duration)
                                                    .errorCode(errorCode)
                                                    .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                    .take());
}

void KavrelSdkMonitor::trackAdTemplateCreateStartWithAdType(const OptString& adType, const OptString& slotId,
                                                            const OptString& loadId,
                                                            const OptString& requestId,
                                                            const OptString& templateId) {
  if (!isReportingAvailable()) return;
  // Template timing is keyed by load id only, so two templates created for one load share a stamp.
  recordStart(loadKey(KavrelMonitorEventAdTemplateCreateStart, loadId));
  trackEventKey(
      KavrelMonitorEventAdTemplateCreateStart,
      Params().ids(adType, slotId, loadId, requestId).str(KavrelMonitorParamTemplateId, templateId).take());
}

void KavrelSdkMonitor::trackAdTemplateCreateResultWithAdType(const OptString& adType, const OptString& slotId,
                                                             const OptString& loadId,
                                                             const OptString& requestId,
                                                             const OptString& templateId, bool success,
                                                             int64_t errorCode) {
  if (!isReportingAvailable()) return;
  // Consumes the stamp set by trackAdTemplateCreateStartWithAdType for the same load id.
  const int64_t duration = takeDuration(loadKey(KavrelMonitorEventAdTemplateCreateStart, loadId));
  trackEventKey(KavrelMonitorEventAdTemplateCreateResult, Params()
                                                              .ids(adType, slotId, loadId, requestId)
                                                              .str(KavrelMonitorParamTemplateId, templateId)
                                                              .boolean(KavrelMonitorParamSuccess, success)
                                                              .duration(duration)
                                                              .errorCode(errorCode)
                                                              .take());
}

void KavrelSdkMonitor::trackAdVideoPrepareStartWithAdType(const OptString& adType, const OptString& slotId,
                                                          const OptString& loadId, const OptString& requestId,
                                                          const OptString& playerType) {
  if (!isReportingAvailable()) return;
  // Video prepare timing is keyed by load id; player type is not part of the key.
  recordStart(loadKey(KavrelMonitorEventAdVideoPrepareStart, loadId));
  trackEventKey(
      KavrelMonitorEventAdVideoPrepareStart,
      Params().ids(adType, slotId, loadId, requestId).str(KavrelMonitorParamPlayerType, playerType).take());
}

void KavrelSdkMonitor::trackAdVideoPrepareResultWithAdType(const OptString& adType, const OptString& slotId,
                                                           const OptString& loadId,
                                                           const OptString& requestId,
                                                           const OptString& playerType, bool success,
                                                           int64_t errorCode, const OptString& errorMsg) {
  if (!isReportingAvailable()) return;
  // Consumes the video prepare stamp for this load id.
  const int64_t duration = takeDuration(loadKey(KavrelMonitorEventAdVideoPrepareStart, loadId));
  trackEventKey(KavrelMonitorEventAdVideoPrepareResult, Params()
                                                            .ids(adType, slotId, loadId, requestId)
                                                            .str(KavrelMonitorParamPlayerType, playerType)
                                                            .boolean(KavrelMonitorParamSuccess, success)
                                                            .duration(duration)
                                                            .errorCode(errorCode)
                                                            .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                            .take());
}

void KavrelSdkMonitor::trackAdVideoPlayErrorWithAdType(const OptString& adType, const OptString& slotId,
                                                       const OptString& loadId, const OptString& requestId,
                                                       const OptString& playerType, int64_t errorCode,
                                                       const OptString& errorMsg) {
  if (!isReportingAvailable()) return;
  // A single event with no start stamp, so it never has a duration.
  trackEventKey(KavrelMonitorEventAdVideoPlayError, Params()
                                                        .ids(adType, slotId, loadId, requestId)
                                                        .str(KavrelMonitorParamPlayerType, playerType)
                                                        .errorCode(errorCode)
                                                        .str(KavrelMonitorParamErrorMsg, errorMsg)
                                                        .take());
}

void KavrelSdkMonitor::trackAdActivityLifecycleWithAdType(const OptString& adType, const OptString& slotId,
                                                          const OptString& loadId, const OptString& requestId,
                                                          const OptString& lifecycleEvent) {
  if (!isReportingAvailable()) return;
  // Lifecycle events are not timed; only the ids and the lifecycle name are sent.
  trackEventKey(KavrelMonitorEventAdActivityLifecycle,
                Params()
                    .ids(adType, slotId, loadId, requestId)
                    .str(KavrelMonitorParamLifecycleEvent, lifecycleEvent)
                    .take());
}

// --- tracking URLs, capabilities, SKAdNetwork, bids ---------------------------------------------------

void KavrelSdkMonitor::trackAdTrackStartWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   const OptString& adId, const OptString& trackType,
                                                   const OptString& clickSource) {
  if (!isReportingAvailable()) return;
  // The timing key pairs the load id with the track type; see trackKey.
  recordStart(trackKey(loadId, trackType));
  trackEventKey(KavrelMonitorEventAdTrackStart, Params()
                                                    .ids(adType, slotId, loadId, requestId)
                                                    .str(KavrelMonitorParamAdId, adId)
                                                    .str(KavrelMonitorParamTrackType, trackType)
                                                    .str(KavrelMonitorParamClickSource, clickSource)
                                                    .take());
}

void KavrelSdkMonitor::trackAdTrackStartWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   const OptString& adId, const OptString& trackType) {
  // Overload without a click source, which is then left out.
  trackAdTrackStartWithAdType(adType, slotId, loadId, requestId, adId, trackType, std::nullopt);
}

void KavrelSdkMonitor::trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId,
                                                    const OptString& loadId, const OptString& requestId,
                                                    const OptString& adId, const OptString& trackType,
                                                    bool success, int64_t errorCode,
                                                    const OptString& clickSource, const OptString& reason,
                                                    int64_t urlCount, int64_t successCount,
                                                    int64_t failureCount) {
  if (!isReportingAvailable()) return;
  // Consumes the stamp set by trackAdTrackStartWithAdType for the same load id and track type.
  const int64_t duration = takeDuration(trackKey(loadId, trackType));
  trackEventKey(KavrelMonitorEventAdTrackResult,
                Params()
                    .ids(adType, slotId, loadId, requestId)
                    .str(KavrelMonitorParamAdId, adId)
                    .str(KavrelMonitorParamTrackType, trackType)
                    .str(KavrelMonitorParamClickSource, clickSource)
                    .str(KavrelMonitorParamReason, reason)
                    .boolean(KavrelMonitorParamSuccess, success)
                    .duration(duration)
                    .errorCode(errorCode)
                    .nonNegative(KavrelMonitorParamURLCount, urlCount)
                    .nonNegative(KavrelMonitorParamSuccessCount, successCount)
                    .nonNegative(KavrelMonitorParamFailureCount, failureCount)
                    .take());
}

void KavrelSdkMonitor::trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId,
                                                    const OptString& loadId, const OptString& requestId,
                                                    const OptString& adId, const OptString& trackType,
                                                    bool success, int64_t errorCode,
                                                    const OptString& clickSource) {
  // The -1 counts are dropped by nonNegative, so these overloads send no count fields.
  trackAdTrackResultWithAdType(adType, slotId, loadId, requestId, adId, trackType, success, errorCode,
                               clickSource, std::nullopt, -1, -1, -1);
}

void KavrelSdkMonitor::trackAdTrackResultWithAdType(const OptString& adType, const OptString& slotId,
                                                    const OptString& loadId, const OptString& requestId,
                                                    const OptString& adId, const OptString& trackType,
                                                    bool success, int64_t errorCode) {
  trackAdTrackResultWithAdType(adType, slotId, loadId, requestId, adId, trackType, success, errorCode,
                               std::nullopt);
}

void KavrelSdkMonitor::trackAdCapabilityUnavailableWithAdType(
    const OptString& adType, const OptString& slotId, const OptString& loadId, const OptString& requestId,
    const OptString& adId, const OptString& templateId, const OptString& capability,
    const OptString& reason) {
  if (!isReportingAvailable()) return;
  // Capability events are not timed; absent optional values are simply left out.
  trackEventKey(KavrelMonitorEventAdCapabilityUnavailable, Params()
                                                               .ids(adType, slotId, loadId, requestId)
                                                               .str(KavrelMonitorParamAdId, adId)
                                                               .str(KavrelMonitorParamTemplateId, templateId)
                                                               .str(KavrelMonitorParamCapability, capability)
                                                               .str(KavrelMonitorParamReason, reason)
                                                               .take());
}

void KavrelSdkMonitor::trackSkanConfigCheckWithRequestId(const OptString& requestId, const OptString& adId,
                                                         bool enabled, const OptString& version,
                                                         int64_t requiredIdCount, int64_t missingIdCount) {
  if (!isReportingAvailable()) return;
  Params params;
  // Negative counts are clamped to 0 here, unlike the nonNegative fields elsewhere; -2 required
  // ids is sent as "0". Success is tested on the unclamped missing count.
  params.str(KavrelMonitorParamRequestId, requestId)
      .str(KavrelMonitorParamAdId, adId)
      .boolean("enabled", enabled)
      .str("version", version)
      .literal("required_id_count", std::to_string(requiredIdCount < 0 ? 0 : requiredIdCount))
      .literal("missing_id_count", std::to_string(missingIdCount < 0 ? 0 : missingIdCount))
      .boolean(KavrelMonitorParamSuccess, missingIdCount == 0)
      .literal(KavrelMonitorParamStage, "skan_config_validation")
      .literal(KavrelMonitorParamReason, enabled ? "configuration_only" : "disabled");
  // Any non-zero missing count, negative counts included, adds error code "-1" and a message with
  // the raw count. For example, 3 gives "Missing 3 required SKAdNetwork identifiers".
  if (missingIdCount != 0) {
    params.literal(KavrelMonitorParamErrorCode, "-1")
        .literal(KavrelMonitorParamErrorMsg,
                 "Missing " + std::to_string(missingIdCount) + " required SKAdNetwork identifiers");
  }
  trackEventKey(KavrelMonitorEventSkanConfigCheck, params.take());
}

void KavrelSdkMonitor::trackAdBidResultWithParams(const json& params) {
  // Unlike the other trackers, this one skips the availability check. emit still drops the event
  // when no handler is set and the reporter is not initialised, and a null map becomes an empty
  // object.
  trackEventKey(KavrelMonitorEventAdBidResult, params.is_null() ? json::object() : params);
}
