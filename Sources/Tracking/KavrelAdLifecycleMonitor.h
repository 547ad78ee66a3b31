#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

class KavrelAdFrequencyCheckResult;
class KavrelAdResponseData;
class KavrelError;

// One lifecycle event as the ad lifecycle monitor reported it: the monitoring event name and its
// parameters with typed values (success a boolean, error_code and the counts numbers, the rest strings).
// Immutable; any thread. Copying returns the same object.
class KavrelAdLifecycleEvent : public std::enable_shared_from_this<KavrelAdLifecycleEvent> {
 public:
  // A missing name is stored as ""; parameters that are not a JSON object as an empty object.
  static std::shared_ptr<const KavrelAdLifecycleEvent> create(std::optional<std::string> eventName,
                                                              const nlohmann::json& params);

  KavrelAdLifecycleEvent(const KavrelAdLifecycleEvent&) = delete;
  KavrelAdLifecycleEvent& operator=(const KavrelAdLifecycleEvent&) = delete;
  ~KavrelAdLifecycleEvent();

  const std::string& eventName() const { return eventName_; }
  // Always a JSON object.
  const nlohmann::json& params() const { return *params_; }

  std::shared_ptr<const KavrelAdLifecycleEvent> copy() const { return shared_from_this(); }

 private:
  KavrelAdLifecycleEvent(std::string eventName, std::unique_ptr<const nlohmann::json> params);

  const std::string eventName_;
  const std::unique_ptr<const nlohmann::json> params_;
};

// The one entry through which the ad formats report an ad's lifecycle (load, readiness, show, template
// creation, video preparation and playback, the full-screen view controllers' appearance). Each method
// makes its SDK monitor call first (which emits the event with string parameters, or drops it while
// reporting is unavailable) and then returns a record of the same event with typed parameters; callers
// may ignore it. A missing argument leaves its key out of both. It also builds the publisher-facing error
// of a frequency-limited load.
//
// Class methods only, without state; called on the main thread by the ad formats. Holds no lock.
class KavrelAdLifecycleMonitor {
 public:
  using OptString = std::optional<std::string>;
  using Event = std::shared_ptr<const KavrelAdLifecycleEvent>;
  using AdData = std::shared_ptr<const KavrelAdResponseData>;

  KavrelAdLifecycleMonitor() = delete;

  // "ad_load_start" with ad_type, slot_id and load_id.
  static Event trackLoadStartWithAdType(const OptString& adType, const OptString& slotId,
                                        const OptString& loadId);
  // Reports "ad_load_result" (success, with the ad's template, creative and click types) and then
  // "ad_is_ready"; returns both records in that order.
  static std::vector<Event> trackLoadSuccessWithAdType(const OptString& adType, const OptString& slotId,
                                                       const OptString& loadId, const AdData& adData);
  // "ad_load_result" with success false; error_code is present even when 0; request_id and stage only
  // when given.
  static Event trackLoadFailureWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const OptString& requestId,
                                          int64_t errorCode, const OptString& errorMessage,
                                          const OptString& stage);
  // The same without a request id, at stage "load".
  static Event trackLoadFailureWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, int64_t errorCode,
                                          const OptString& errorMessage);
  // A load the frequency manager refused: the failure above with the code and message of
  // `frequencyLimitedErrorForResult(frequencyResult)`.
  static Event trackLoadFrequencyLimitedWithAdType(
      const OptString& adType, const OptString& slotId, const OptString& loadId,
      const std::shared_ptr<const KavrelAdFrequencyCheckResult>& frequencyResult);
  // The frequency-limited error (20102) carrying `frequencyDetail(result)`. Never null.
  static std::shared_ptr<const KavrelError> frequencyLimitedErrorForResult(
      const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result);
  // "<dimension>: <current>/<max>" for a blocking result ("unknown" for a missing dimension); "unknown"
  // for a missing or allowed result.
  static std::string frequencyDetail(const std::shared_ptr<const KavrelAdFrequencyCheckResult>& result);

  // "ad_show_start" with the ad parameters.
  static Event trackShowStartWithAdType(const OptString& adType, const OptString& slotId,
                                        const OptString& loadId, const AdData& adData);
  // "ad_show_result" with success true.
  static Event trackShowSuccessWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const AdData& adData);
  // "ad_show_result" with success false; the record carries error_code even when 0 (the monitoring
  // event leaves a 0 out).
  static Event trackShowFailureWithAdType(const OptString& adType, const OptString& slotId,
                                          const OptString& loadId, const AdData& adData, int64_t errorCode,
                                          const OptString& errorMessage);

  // "ad_template_create_start" with the template parameters.
  static Event trackTemplateCreateStartWithAdType(const OptString& adType, const OptString& slotId,
                                                  const OptString& loadId, const OptString& requestId,
                                                  const OptString& templateId);
  // "ad_template_create_result"; error_code only when non-zero.
  static Event trackTemplateCreateResultWithAdType(const OptString& adType, const OptString& slotId,
                                                   const OptString& loadId, const OptString& requestId,
                                                   const OptString& templateId, bool success,
                                                   int64_t errorCode);

  // "ad_video_prepare_start" with the video parameters.
  static Event trackVideoPrepareStartWithAdType(const OptString& adType, const OptString& slotId,
                                                const OptString& loadId, const OptString& requestId,
                                                const OptString& playerType);
  // "ad_video_prepare_result"; error_code only when non-zero.
  static Event trackVideoPrepareResultWithAdType(const OptString& adType, const OptString& slotId,
                                                 const OptString& loadId, const OptString& requestId,
                                                 const OptString& playerType, bool success, int64_t errorCode,
                                                 const OptString& errorMessage);
  // "ad_video_play_error" without success; error_code only when non-zero.
  static Event trackVideoPlayErrorWithAdType(const OptString& adType, const OptString& slotId,
                                             const OptString& loadId, const OptString& requestId,
                                             const OptString& playerType, int64_t errorCode,
                                             const OptString& errorMessage);

  // "ad_activity_lifecycle" with lifecycle_event ("onCreate", "onStart", "onResume", "onPause", "onStop",
  // "onDestroy").
  static Event trackActivityLifecycleWithAdType(const OptString& adType, const OptString& slotId,
                                                const OptString& loadId, const OptString& requestId,
                                                const OptString& lifecycleEvent);

  // The four parameter sets of the records. Each returns a new JSON object holding only the keys whose
  // value was given.
  // ad_type, slot_id, load_id; request_id, ad_id, template_id, creative_type and click_type from the ad
  // data; then success, error_code and error_msg.
  static nlohmann::json paramsWithAdType(const OptString& adType, const OptString& slotId,
                                         const OptString& loadId, const AdData& adData,
                                         std::optional<bool> success, std::optional<int64_t> errorCode,
                                         const OptString& errorMessage);
  static nlohmann::json templateParamsWithAdType(const OptString& adType, const OptString& slotId,
                                                 const OptString& loadId, const OptString& requestId,
                                                 const OptString& templateId, std::optional<bool> success,
                                                 std::optional<int64_t> errorCode);
  static nlohmann::json videoParamsWithAdType(const OptString& adType, const OptString& slotId,
                                              const OptString& loadId, const OptString& requestId,
                                              const OptString& playerType, std::optional<bool> success,
                                              std::optional<int64_t> errorCode,
                                              const OptString& errorMessage);
  static nlohmann::json activityParamsWithAdType(const OptString& adType, const OptString& slotId,
                                                 const OptString& loadId, const OptString& requestId,
                                                 const OptString& lifecycleEvent);
  // Sets `params[key]` to `value` when both are present (a null JSON value counts as absent, as does an
  // empty key).
  static void setValue(const nlohmann::json& value, const std::string& key, nlohmann::json& params);
};
