/*
 * Turns ad lifecycle moments into telemetry. Each track method forwards its values to the shared
 * KavrelSdkMonitor and also returns a KavrelAdLifecycleEvent that holds the event name and a JSON
 * parameter object. The paramsWith helpers build those objects: they start empty and go through
 * setValue, which skips null values, so an id that is absent is left out rather than sent as null.
 * When ad data is given, it supplies the request id, ad id, template number, creative type and
 * click type. A load success produces two events, load result then is-ready. A frequency-limit
 * rejection becomes an ordinary load failure carrying the code and message of an SDK error.
 */
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"

#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Format.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyCheckResult.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

using nlohmann::json;
using OptString = KavrelAdLifecycleMonitor::OptString;
using Event = KavrelAdLifecycleMonitor::Event;

namespace {

constexpr const char* kStageLoad = "load";

// An absent value becomes JSON null, which setValue then drops; a present empty string is kept.
json optionalString(const OptString& value) { return value ? json(*value) : json(); }
template <typename T>
json optionalValue(const std::optional<T>& value) {
  return value ? json(*value) : json();
}

// The shared monitor is fetched again on each call, and no state is held between calls.
std::shared_ptr<KavrelSdkMonitor> monitor() { return KavrelSdkMonitor::sharedMonitor(); }

// Null ad data yields no request id, which the monitor receives as absent.
OptString adRequestId(const KavrelAdLifecycleMonitor::AdData& adData) {
  return adData ? adData->requestId() : std::nullopt;
}

Event record(const char* eventName, const json& params) {
  return KavrelAdLifecycleEvent::create(std::string(eventName), params);
}

}  // namespace

// --- KavrelAdLifecycleEvent ---

KavrelAdLifecycleEvent::KavrelAdLifecycleEvent(std::string eventName, std::unique_ptr<const json> params)
    : eventName_(std::move(eventName)), params_(std::move(params)) {}

KavrelAdLifecycleEvent::~KavrelAdLifecycleEvent() = default;

// Anything other than a JSON object, such as null, an array or a number, is replaced with an empty
// object, so the stored parameters are always an object. A missing event name becomes the empty
// string.
std::shared_ptr<const KavrelAdLifecycleEvent> KavrelAdLifecycleEvent::create(
    std::optional<std::string> eventName, const json& params) {
  auto stored = std::make_unique<const json>(params.is_object() ? params : json::object());
  return std::shared_ptr<const KavrelAdLifecycleEvent>(
      new KavrelAdLifecycleEvent(eventName.value_or(std::string()), std::move(stored)));
}

// --- parameter sets ---

void KavrelAdLifecycleMonitor::setValue(const json& value, const std::string& key, json& params) {
  // Only null is treated as missing, so false, 0 and "" are still written; for example,
  // success=false is stored as false. If `params` is not an object, it is reset to an empty object
  // first and its previous contents are discarded.
  if (key.empty() || value.is_null()) return;
  if (!params.is_object()) params = json::object();
  params[key] = value;
}

// The five ad-data keys are added only when adData is non-null. Outcome fields come last, so an
// error code of 0 that is present is still written, while an absent code is left out.
json KavrelAdLifecycleMonitor::paramsWithAdType(const OptString& adType, const OptString& slotId,
                                                const OptString& loadId, const AdData& adData,
                                                std::optional<bool> success, std::optional<int64_t> errorCode,
                                                const OptString& errorMessage) {
  json params = json::object();
  setValue(optionalString(adType), KavrelMonitorParamAdType, params);
  setValue(optionalString(slotId), KavrelMonitorParamSlotId, params);
  setValue(optionalString(loadId), KavrelMonitorParamLoadId, params);
  if (adData) {
    setValue(optionalString(adData->requestId()), KavrelMonitorParamRequestId, params);
    setValue(optionalString(adData->adId()), KavrelMonitorParamAdId, params);
    setValue(optionalString(adData->templateNumber()), KavrelMonitorParamTemplateId, params);
    setValue(json(adData->materialType()), KavrelMonitorParamCreativeType, params);
    setValue(optionalString(adData->interactionType()), KavrelMonitorParamClickType, params);
  }
  setValue(optionalValue(success), KavrelMonitorParamSuccess, params);
  setValue(optionalValue(errorCode), KavrelMonitorParamErrorCode, params);
  setValue(optionalString(errorMessage), KavrelMonitorParamErrorMsg, params);
  return params;
}

// The template subset carries no ad data and no error message; the template id is passed in
// explicitly.
json KavrelAdLifecycleMonitor::templateParamsWithAdType(const OptString& adType, const OptString& slotId,
                                                        const OptString& loadId, const OptString& requestId,
                                                        const OptString& templateId,
                                                        std::optional<bool> success,
                                                        std::optional<int64_t> errorCode) {
  json params = json::object();
  setValue(optionalString(adType), KavrelMonitorParamAdType, params);
  setValue(optionalString(slotId), KavrelMonitorParamSlotId, params);
  setValue(optionalString(loadId), KavrelMonitorParamLoadId, params);
  setValue(optionalString(requestId), KavrelMonitorParamRequestId, params);
  setValue(optionalString(templateId), KavrelMonitorParamTemplateId, params);
  setValue(optionalValue(success), KavrelMonitorParamSuccess, params);
  setValue(optionalValue(errorCode), KavrelMonitorParamErrorCode, params);
  return params;
}

// Same as the template subset, with a player type in place of the template id, plus an error
// message.
json KavrelAdLifecycleMonitor::videoParamsWithAdType(const OptString& adType, const OptString& slotId,
                                                     const OptString& loadId, const OptString& requestId,
                                                     const OptString& playerType, std::optional<bool> success,
                                                     std::optional<int64_t> errorCode,
                                                     const OptString& errorMessage) {
  json params = json::object();
  setValue(optionalString(adType), KavrelMonitorParamAdType, params);
  setValue(optionalString(slotId), KavrelMonitorParamSlotId, params);
  setValue(optionalString(loadId), KavrelMonitorParamLoadId, params);
  setValue(optionalString(requestId), KavrelMonitorParamRequestId, params);
  setValue(optionalString(playerType), KavrelMonitorParamPlayerType, params);
  setValue(optionalValue(success), KavrelMonitorParamSuccess, params);
  setValue(optionalValue(errorCode), KavrelMonitorParamErrorCode, params);
  setValue(optionalString(errorMessage), KavrelMonitorParamErrorMsg, params);
  return params;
}

// Carries only the ids and the lifecycle event name; there are no outcome fields.
json KavrelAdLifecycleMonitor::activityParamsWithAdType(const OptString& adType, const OptString& slotId,
                                                        const OptString& loadId, const OptString& requestId,
                                                        const OptString& lifecycleEvent) {
  json params = json::object();
  setValue(optionalString(adType), KavrelMonitorParamAdType, params);
  setValue(optionalString(slotId), KavrelMonitorParamSlotId, params);
  setValue(optionalString(loadId), KavrelMonitorParamLoadId, params);
  setValue(optionalString(requestId), KavrelMonitorParamRequestId, params);
  setValue(optionalString(lifecycleEvent), KavrelMonitorParamLifecycleEvent, params);
  return params;
}

// --- load ---

Event KavrelAdLifecycleMonitor::trackLoadStartWithAdType(const OptString& adType, const OptString& slotId,
                                                         const OptString& loadId) {
  // The start of a load has no ad data or outcome yet, so the params hold just the ad type, slot
  // id and load id.
  monitor()->trackAdLoadStartWithAdType(adType, slotId, loadId);
  return record(KavrelMonitorEventAdLoadStart,
                paramsWithAdType(adType, slotId, loadId, nullptr, std::nullopt, std::nullopt, std::nullopt));
}

std::vector<Event> KavrelAdLifecycleMonitor::trackLoadSuccessWithAdType(const OptString& adType,
                                                                        const OptString& slotId,
                                                                        const OptString& loadId,
                                                                        const AdData& adData) {
  // The monitor takes the ad fields one by one, so they are pulled out of adData up front. Each
  // one is absent when adData is null.
  const OptString requestId = adRequestId(adData);
  const OptString templateId = adData ? adData->templateNumber() : std::nullopt;
  const OptString creativeType = adData ? OptString(adData->materialType()) : std::nullopt;
  const OptString clickType = adData ? adData->interactionType() : std::nullopt;
  const auto m = monitor();
  // A success reports error code 0 and no message to the monitor.
  m->trackAdLoadResultWithAdType(adType, slotId, loadId, requestId, true, templateId, creativeType, clickType,
                                 0, std::nullopt);
  m->trackAdIsReadyWithAdType(adType, slotId, loadId, requestId);
  // The events are returned in the order they were reported. The is-ready event carries the ad
  // fields but no success key.
  return {record(KavrelMonitorEventAdLoadResult,
                 paramsWithAdType(adType, slotId, loadId, adData, true, std::nullopt, std::nullopt)),
          record(KavrelMonitorEventAdIsReady,
                 paramsWithAdType(adType, slotId, loadId, adData, std::nullopt, std::nullopt, std::nullopt))};
}

Event KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(const OptString& adType, const OptString& slotId,
                                                           const OptString& loadId,
                                                           const OptString& requestId, int64_t errorCode,
                                                           const OptString& errorMessage,
                                                           const OptString& stage) {
  // Only this path passes a stage to the monitor. All ad fields are absent because a failed load
  // has no ad data.
  monitor()->trackAdLoadResultWithAdType(adType, slotId, loadId, requestId, false, std::nullopt, std::nullopt,
                                         std::nullopt, errorCode, errorMessage, stage);
  // paramsWithAdType has no request-id or stage parameter when adData is null, so these two are
  // added afterwards. The error code is always written, even when it is 0.
  json params = paramsWithAdType(adType, slotId, loadId, nullptr, false, errorCode, errorMessage);
  setValue(optionalString(requestId), KavrelMonitorParamRequestId, params);
  setValue(optionalString(stage), KavrelMonitorParamStage, params);
  return record(KavrelMonitorEventAdLoadResult, params);
}

Event KavrelAdLifecycleMonitor::trackLoadFailureWithAdType(const OptString& adType, const OptString& slotId,
                                                           const OptString& loadId, int64_t errorCode,
                                                           const OptString& errorMessage) {
  // Convenience form for failures that happen before any request id exists; the stage is fixed to
  // "load".
  return trackLoadFailureWithAdType(adType, slotId, loadId, std::nullopt, errorCode, errorMessage,
                                    std::string(kStageLoad));
}

Event KavrelAdLifecycleMonitor::trackLoadFrequencyLimitedWithAdType(
    const OptString& adType, const OptString& slotId, const OptString& loadId,
    const std::shared_ptr<const KavrelAdFrequencyCheckResult>& frequencyResult) {
  // The check result is turned into an SDK error, and that error's code and message become the
  // load-failure fields.
  const auto error = frequencyLimitedErrorForResult(frequencyResult);
  return trackLoadFailureWithAdType(adType, slotId, loadId, error->code(), error->message());
}

std::shared_ptr<const KavrelError> KavrelAdLifecycleMonitor::frequencyLimitedErrorForResult(
    const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result) {
  return KavrelSdkError::frequencyLimited(frequencyDetail(result));
}

// Example: a blocked dimension "daily" with current count 5 and max 5 gives "daily: 5/5"; a
// missing dimension gives "unknown: 5/5". A null result, or one that allows the load, gives just
// "unknown".
std::string KavrelAdLifecycleMonitor::frequencyDetail(
    const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result) {
  if (!result || result->isAllowed()) return "unknown";
  return kavrel::platform::foundation::stringWithFormat("%@: %ld/%ld",
                                                        result->blockedDimension().value_or("unknown"),
                                                        result->currentCount(), result->maxCount());
}

// --- show ---

Event KavrelAdLifecycleMonitor::trackShowStartWithAdType(const OptString& adType, const OptString& slotId,
                                                         const OptString& loadId, const AdData& adData) {
  // With null adData, the monitor receives every ad field as absent, but the call is still made.
  monitor()->trackAdShowStartWithAdType(adType, slotId, loadId, adRequestId(adData),
                                        adData ? adData->adId() : std::nullopt,
                                        adData ? adData->templateNumber() : std::nullopt,
                                        adData ? OptString(adData->materialType()) : std::nullopt,
                                        adData ? adData->interactionType() : std::nullopt);
  return record(KavrelMonitorEventAdShowStart,
                paramsWithAdType(adType, slotId, loadId, adData, std::nullopt, std::nullopt, std::nullopt));
}

namespace {

// This is shared by show success and show failure. The monitor always receives an integer code, 0
// when none is given, whereas the params leave error_code out when the code is absent.
Event showResult(const OptString& adType, const OptString& slotId, const OptString& loadId,
                 const KavrelAdLifecycleMonitor::AdData& adData, bool success,
                 std::optional<int64_t> errorCode, const OptString& errorMessage) {
  monitor()->trackAdShowResultWithAdType(
      adType, slotId, loadId, adRequestId(adData), adData ? adData->adId() : std::nullopt, success,
      adData ? adData->templateNumber() : std::nullopt,
      adData ? OptString(adData->materialType()) : std::nullopt,
      adData ? adData->interactionType() : std::nullopt, errorCode.value_or(0), errorMessage);
  return record(KavrelMonitorEventAdShowResult,
                KavrelAdLifecycleMonitor::paramsWithAdType(adType, slotId, loadId, adData, success, errorCode,
                                                           errorMessage));
}

}  // namespace

Event KavrelAdLifecycleMonitor::trackShowSuccessWithAdType(const OptString& adType, const OptString& slotId,
                                                           const OptString& loadId, const AdData& adData) {
  // No code or message is passed, so the success params have success true and no error fields.
  return showResult(adType, slotId, loadId, adData, true, std::nullopt, std::nullopt);
}

Event KavrelAdLifecycleMonitor::trackShowFailureWithAdType(const OptString& adType, const OptString& slotId,
                                                           const OptString& loadId, const AdData& adData,
                                                           int64_t errorCode, const OptString& errorMessage) {
  // The code is passed as present even when it is 0, so the failure params always include
  // error_code.
  return showResult(adType, slotId, loadId, adData, false, errorCode, errorMessage);
}

// --- template, video, activity ---

namespace {
// Maps 0 to absent, so the template and video params omit error_code for a zero code; the monitor
// still receives the raw value.
std::optional<int64_t> nonZero(int64_t code) {
  return code != 0 ? std::optional<int64_t>(code) : std::nullopt;
}
}  // namespace

Event KavrelAdLifecycleMonitor::trackTemplateCreateStartWithAdType(const OptString& adType,
                                                                   const OptString& slotId,
                                                                   const OptString& loadId,
                                                                   const OptString& requestId,
                                                                   const OptString& templateId) {
  monitor()->trackAdTemplateCreateStartWithAdType(adType, slotId, loadId, requestId, templateId);
  return record(
      KavrelMonitorEventAdTemplateCreateStart,
      templateParamsWithAdType(adType, slotId, loadId, requestId, templateId, std::nullopt, std::nullopt));
}

// For example, success with code 0 gives params with success true and no error_code; a failure
// with code 7 gives success false and error_code 7.
Event KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(
    const OptString& adType, const OptString& slotId, const OptString& loadId, const OptString& requestId,
    const OptString& templateId, bool success, int64_t errorCode) {
  monitor()->trackAdTemplateCreateResultWithAdType(adType, slotId, loadId, requestId, templateId, success,
                                                   errorCode);
  return record(
      KavrelMonitorEventAdTemplateCreateResult,
      templateParamsWithAdType(adType, slotId, loadId, requestId, templateId, success, nonZero(errorCode)));
}

Event KavrelAdLifecycleMonitor::trackVideoPrepareStartWithAdType(const OptString& adType,
                                                                 const OptString& slotId,
                                                                 const OptString& loadId,
                                                                 const OptString& requestId,
                                                                 const OptString& playerType) {
  monitor()->trackAdVideoPrepareStartWithAdType(adType, slotId, loadId, requestId, playerType);
  return record(KavrelMonitorEventAdVideoPrepareStart,
                videoParamsWithAdType(adType, slotId, loadId, requestId, playerType, std::nullopt,
                                      std::nullopt, std::nullopt));
}

Event KavrelAdLifecycleMonitor::trackVideoPrepareResultWithAdType(
    const OptString& adType, const OptString& slotId, const OptString& loadId, const OptString& requestId,
    const OptString& playerType, bool success, int64_t errorCode, const OptString& errorMessage) {
  // The monitor gets the raw code and message, while the params drop a zero code through nonZero.
  monitor()->trackAdVideoPrepareResultWithAdType(adType, slotId, loadId, requestId, playerType, success,
                                                 errorCode, errorMessage);
  return record(KavrelMonitorEventAdVideoPrepareResult,
                videoParamsWithAdType(adType, slotId, loadId, requestId, playerType, success,
                                      nonZero(errorCode), errorMessage));
}

// A play error carries no success flag; a code of 0 is left out of the params but still forwarded
// to the monitor.
Event KavrelAdLifecycleMonitor::trackVideoPlayErrorWithAdType(
    const OptString& adType, const OptString& slotId, const OptString& loadId, const OptString& requestId,
    const OptString& playerType, int64_t errorCode, const OptString& errorMessage) {
  monitor()->trackAdVideoPlayErrorWithAdType(adType, slotId, loadId, requestId, playerType, errorCode,
                                             errorMessage);
  return record(KavrelMonitorEventAdVideoPlayError,
                videoParamsWithAdType(adType, slotId, loadId, requestId, playerType, std::nullopt,
                                      nonZero(errorCode), errorMessage));
}

Event KavrelAdLifecycleMonitor::trackActivityLifecycleWithAdType(const OptString& adType,
                                                                 const OptString& slotId,
                                                                 const OptString& loadId,
                                                                 const OptString& requestId,
                                                                 const OptString& lifecycleEvent) {
  // The lifecycle event string is forwarded unchanged, and it is left out of the params when
  // absent.
  monitor()->trackAdActivityLifecycleWithAdType(adType, slotId, loadId, requestId, lifecycleEvent);
  return record(KavrelMonitorEventAdActivityLifecycle,
                activityParamsWithAdType(adType, slotId, loadId, requestId, lifecycleEvent));
}
