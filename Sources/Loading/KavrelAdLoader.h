#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/HTTPHeaders.h"

namespace kavrel::ad::response::v1_1 {
class AdResponse;
}
namespace kavrel::platform::dispatch {
class Queue;
}
class KavrelAdLoadRequestData;
class KavrelAdLoadTask;
class KavrelAdResponseData;
class KavrelAdRetryPolicy;
class KavrelAdSlot;
class KavrelBannerAdSlot;
class KavrelError;
class KavrelInterstitialAdSlot;
class KavrelNetworkResponse;
class KavrelNativeSelfRenderAdSlot;
class KavrelNativeTemplateAdSlot;
class KavrelProtocolMismatchError;
class KavrelRequest;
class KavrelRequestQueue;
class KavrelRewardVideoAdSlot;
class KavrelSdkConfig;
class KavrelSplashAdSlot;

// The tag of every ad request, so that `destroy` can cancel them all.
inline constexpr const char* KavrelAdLoaderRequestTag = "kavrel_ad_loader";

// One ad (single formats) or the ads of a native load, in answer order.
using KavrelAdLoadSuccessBlock = std::function<void(const std::shared_ptr<const KavrelAdResponseData>& ad)>;
using KavrelAdLoadListSuccessBlock =
    std::function<void(const std::vector<std::shared_ptr<const KavrelAdResponseData>>& ads)>;
// The error's code and message (never absent).
using KavrelAdLoadFailureBlock = std::function<void(int64_t code, const std::string& message)>;

// Carries one ad request from a format's controller to the ad server and back: validates the slot, builds
// the signed protobuf request, sends it through the request queue to the ad endpoint, checks the answer
// (transport error, HTTP status, Content-Type, protobuf parse, result code), retries what may be retried
// with the same request id after a jittered exponential delay, and hands a good answer to the delivery
// step, which converts and validates the ads and calls the caller's blocks on the main queue through the
// safe callback dispatcher. Every attempt is reported to the SDK monitor under one flow context.
//
// Class methods only. The load entries may be called from any thread; the request queue calls back on the
// main queue, from where answers move at once to a concurrent response queue
// ("com.kavrel.sdk.ad_loader.response"): checking, parsing, converting and rebuilding retried requests
// never run on the main queue. Process-wide state (the generation, the weakly held active tasks and the
// test overrides) is guarded by a class lock that is never held while calling out.
//
// Promises: at most one of a load's blocks is called, once, on the main queue; none after its task was
// cancelled or the loader's generation changed (`destroy`, process resets), even when the outcome was already
// queued to the main queue: the check is made again when the block is about to run. Only a cancel made
// on another thread while the block is already running can't stop it.
class KavrelAdLoader {
 public:
  KavrelAdLoader() = delete;

  // --- load entries ---
  // Each returns the load's task, or null when the load failed before any request (the failure block then
  // runs later on the main queue). `loadId` is used for monitoring only.
  static std::shared_ptr<KavrelAdLoadTask> loadRewardVideoAdWithSlot(
      const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadRewardVideoAdWithSlot(
      const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadInterstitialAdWithSlot(
      const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadInterstitialAdWithSlot(
      const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadSplashAdWithSlot(
      const std::shared_ptr<const KavrelSplashAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadSplashAdWithSlot(
      const std::shared_ptr<const KavrelSplashAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadBannerAdWithSlot(
      const std::shared_ptr<const KavrelBannerAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadBannerAdWithSlot(
      const std::shared_ptr<const KavrelBannerAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadNativeTemplateAdWithSlot(
      const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadNativeTemplateAdWithSlot(
      const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadListSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadNativeSelfRenderAdWithSlot(
      const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::optional<std::string> loadId,
      KavrelAdLoadListSuccessBlock success, KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadNativeSelfRenderAdWithSlot(
      const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, KavrelAdLoadListSuccessBlock success,
      KavrelAdLoadFailureBlock failure);

  // The two kinds behind the entries: validate the slot, then `loadWithSlot`.
  static std::shared_ptr<KavrelAdLoadTask> loadSingleAdWithSlot(
      const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
      const std::string& adType, std::optional<std::string> loadId, KavrelAdLoadSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  static std::shared_ptr<KavrelAdLoadTask> loadNativeAdWithSlot(
      const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
      const std::string& adType, std::optional<std::string> loadId, KavrelAdLoadListSuccessBlock success,
      KavrelAdLoadFailureBlock failure);
  // The core of a load whose slot passed validation: builds the first request, makes the task and runs
  // the first attempt. Returns null (failure delivered later) when the request can't be built or the ad
  // URL is invalid.
  static std::shared_ptr<KavrelAdLoadTask> loadWithSlot(const std::shared_ptr<const KavrelAdSlot>& slot,
                                                        const std::shared_ptr<const KavrelSdkConfig>& config,
                                                        const std::string& adType,
                                                        std::optional<std::string> loadId, bool nativeList,
                                                        KavrelAdLoadSuccessBlock success,
                                                        KavrelAdLoadListSuccessBlock listSuccess,
                                                        KavrelAdLoadFailureBlock failure);

  // --- process-wide control ---
  // Raises the generation (every load started before is dropped silently), cancels every task still
  // alive and every request tagged KavrelAdLoaderRequestTag.
  static void destroy();
  // Overrides the request queue (started here), the response queue and the retry delay (ms; below 0 means
  // none) and raises the generation.
  static void configureForTestingWithRequestQueue(
      std::shared_ptr<KavrelRequestQueue> requestQueue,
      std::shared_ptr<kavrel::platform::dispatch::Queue> responseQueue, int64_t retryDelayMs);
  // Replaces the hand-over of each attempt's request to the request queue (an empty function restores it),
  // so a test can play a queue that misbehaves. Cleared by `resetOverrides`.
  using EnqueueForTesting = std::function<std::shared_ptr<KavrelRequest>(
      const std::shared_ptr<KavrelRequestQueue>& queue, const std::string& URL,
      std::map<std::string, std::string> headers, std::vector<uint8_t> body, double timeoutInterval,
      std::function<void(std::shared_ptr<const KavrelNetworkResponse>,
                         std::optional<kavrel::platform::foundation::Error>)>
          completion)>;
  static void setEnqueueForTesting(EnqueueForTesting enqueue);
  // Clears the overrides, raises the generation and stops the overriding request queue. Run by the
  // process resets.
  static void resetOverrides();
  // The override when set, else the shared request queue. Never null.
  static std::shared_ptr<KavrelRequestQueue> requestQueue();
  // The override when set, else the loader's concurrent queue. Never null.
  static std::shared_ptr<kavrel::platform::dispatch::Queue> responseQueue();
  static uint64_t currentGeneration();
  static bool shouldAcceptGeneration(uint64_t generation);

  // --- the rules ---
  // The slot's remote request timeout when positive, else the run-time read timeout when positive, else
  // 5000 ms.
  static int64_t timeoutMsForSlotId(std::string_view slotId);
  // The remote "max_retry_count" (default 3); a negative value counts as 0.
  static int64_t maxRetries();
  // The test override when it is 0 or more, else the policy's jittered delay.
  static int64_t retryDelayMsForPolicy(const KavrelAdRetryPolicy& policy);
  // Wall time in ms since 1970.
  static int64_t currentTimeMs();
  // The value of the first header whose name equals `name` without regard to case, or nothing.
  static std::optional<std::string> headerValueForName(std::string_view name,
                                                       const kavrel::platform::net::HTTPHeaderMap& headers);
  // Null when the Content-Type is missing, empty, or contains "application/x-protobuf" (trimmed,
  // lower-cased); else the protocol mismatch (code 90110) naming the received header.
  static std::shared_ptr<const KavrelProtocolMismatchError> validateResponseContentType(
      const kavrel::platform::net::HTTPHeaderMap& headers);
  // Parses a body as an AdResponse. An empty body does not parse. Returns whether it parsed.
  static bool parseResponseData(std::span<const uint8_t> data, kavrel::ad::response::v1_1::AdResponse* into);
  // 20401 for the no-fill code, else 20301 with the code and the answer's message (or the code's text).
  static std::shared_ptr<const KavrelError> serverErrorForResponse(
      const kavrel::ad::response::v1_1::AdResponse& response);
  // 20201 with "连接超时" for a time-out (-1001), else with the error's description or "Network error".
  static std::shared_ptr<const KavrelError> loadErrorForNetworkError(
      const kavrel::platform::foundation::Error& error);

  // --- delivery ---
  // Converts a code-0 answer, validates by format, drops expired ads and calls `success` or `failure` on
  // the main queue. Single: the answer's one ad (a splash answer must use `data.ad`). Native: every valid,
  // unexpired ad in answer order.
  static void handleSingleResponse(const kavrel::ad::response::v1_1::AdResponse& response,
                                   std::span<const uint8_t> responseData, const std::string& slotId,
                                   const std::string& adType, KavrelAdLoadSuccessBlock success,
                                   KavrelAdLoadFailureBlock failure);
  static void handleNativeResponse(const kavrel::ad::response::v1_1::AdResponse& response,
                                   std::span<const uint8_t> responseData, const std::string& slotId,
                                   const std::string& adType, KavrelAdLoadListSuccessBlock success,
                                   KavrelAdLoadFailureBlock failure);
  // Null, or the 20404 error that rejects the ad: no id, incomplete data, or material its format can't show.
  static std::shared_ptr<const KavrelError> validationErrorForAdData(
      const std::shared_ptr<const KavrelAdResponseData>& ad, const std::string& adType, bool native);
  // Nothing, or why a single-format ad's material doesn't fit its format.
  static std::optional<std::string> materialValidationErrorForAdData(
      const std::shared_ptr<const KavrelAdResponseData>& ad, const std::string& adType);
  static std::optional<std::string> nativeMaterialValidationErrorForAdData(
      const std::shared_ptr<const KavrelAdResponseData>& ad);
  static std::optional<std::string> requireImageURL(const std::shared_ptr<const KavrelAdResponseData>& ad);
  static std::optional<std::string> requireVideoURL(const std::shared_ptr<const KavrelAdResponseData>& ad);
  static std::optional<std::string> requireHTMLMaterial(
      const std::shared_ptr<const KavrelAdResponseData>& ad);
  // True for nothing or text that is empty once trimmed of white space and line breaks.
  static bool isEmpty(const std::optional<std::string>& value);
  static size_t validImageCount(const std::vector<std::string>& images);
  // Each posts to the main queue and calls the block there through the safe callback dispatcher; an empty
  // block does nothing. A null error becomes 20201 "Unknown error"; a missing name "KavrelAdLoader.onFailed".
  static void deliverSingleSuccess(std::shared_ptr<const KavrelAdResponseData> ad,
                                   KavrelAdLoadSuccessBlock success);
  static void deliverListSuccess(std::vector<std::shared_ptr<const KavrelAdResponseData>> ads,
                                 KavrelAdLoadListSuccessBlock success);
  static void deliverFailure(std::shared_ptr<const KavrelError> error, KavrelAdLoadFailureBlock failure,
                             std::optional<std::string> callbackName);
  // In debug mode the loader posts "KavrelAdLoadRequestDidCreateNotification" (main queue, default center)
  // before each attempt: URL, ad type, slot id, request id, body length, headers with "X-Sign" redacted and
  // the body as JSON with device and user identifiers redacted.
  static void postAdLoadRequestDebugNotificationWithRequestData(
      const std::shared_ptr<const KavrelAdLoadRequestData>& requestData, const std::string& URL,
      const std::string& adType, const std::string& slotId);

 private:
  struct LoadState;
  static void executeRequest(const std::shared_ptr<LoadState>& state,
                             const std::shared_ptr<const KavrelAdLoadRequestData>& requestData);
  static void handleNetworkResponse(const std::shared_ptr<LoadState>& state,
                                    const std::shared_ptr<const KavrelAdLoadRequestData>& requestData,
                                    const std::shared_ptr<const KavrelNetworkResponse>& response,
                                    const std::optional<kavrel::platform::foundation::Error>& error);
  static bool scheduleRetryIfAllowed(const std::shared_ptr<LoadState>& state,
                                     const std::shared_ptr<const KavrelAdLoadRequestData>& requestData,
                                     int64_t baseDelayMs, const std::string& reason);
  static void finishRequestForTask(const std::shared_ptr<LoadState>& state, bool success, int64_t httpStatus,
                                   const std::shared_ptr<const KavrelError>& error, const std::string& stage);
  static void failLoad(const std::shared_ptr<LoadState>& state, std::shared_ptr<const KavrelError> error);
};
