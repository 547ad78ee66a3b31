#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace kavrel::ad::request::v1_1 {
class AdRequest;
class DeviceInfo;
class MediaAppInfo;
class NetworkInfo;
class PrivacyInfo;
class RequestContext;
class SlotInfo;
class UserInfo;
}  // namespace kavrel::ad::request::v1_1

class KavrelAdSlot;
class KavrelBannerAdSlot;
class KavrelDeviceInfoCollector;
class KavrelDeviceInfoSnapshot;
class KavrelInterstitialAdSlot;
class KavrelNativeSelfRenderAdSlot;
class KavrelNativeTemplateAdSlot;
class KavrelRewardVideoAdSlot;
class KavrelSdkConfig;
class KavrelSplashAdSlot;
class KavrelUserInfo;

// Error domain and codes of KavrelAdLoadRequestFactory. The user info maps "NSLocalizedDescription" to
// the same text as the error's description.
inline constexpr const char* KavrelAdLoadRequestFactoryErrorDomain = "com.kavrel.sdk.ad_load_request_factory";
enum KavrelAdLoadRequestFactoryErrorCode : int64_t {
  KavrelAdLoadRequestFactoryErrorMissingSlot = 1,      // "Ad slot is required"
  KavrelAdLoadRequestFactoryErrorUnsupportedSlot = 2,  // "Unsupported ad slot type"
  KavrelAdLoadRequestFactoryErrorSerialize = 3,        // "Failed to serialize ad load request protobuf"
};

// One built ad-load request: the serialized AdRequest, its headers, and the request id and timestamp
// written into it. Immutable: any thread may read it; copying returns the same object. Owns its values.
class KavrelAdLoadRequestData : public std::enable_shared_from_this<KavrelAdLoadRequestData> {
 public:
  static std::shared_ptr<const KavrelAdLoadRequestData> create(std::vector<uint8_t> bodyData,
                                                               std::map<std::string, std::string> headers,
                                                               std::string requestId, int64_t timestampMs);

  const std::vector<uint8_t>& bodyData() const { return bodyData_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::string& requestId() const { return requestId_; }
  // ms since 1970.
  int64_t timestampMs() const { return timestampMs_; }

  std::shared_ptr<const KavrelAdLoadRequestData> copy() const { return shared_from_this(); }

  KavrelAdLoadRequestData(std::vector<uint8_t> bodyData, std::map<std::string, std::string> headers,
                          std::string requestId, int64_t timestampMs);

 private:
  const std::vector<uint8_t> bodyData_;
  const std::map<std::string, std::string> headers_;
  const std::string requestId_;
  const int64_t timestampMs_;
};

// Turns one load attempt of one ad slot into the body and headers of the POST to the ad server: the
// AdRequest protobuf, signed by "X-Sign" (KavrelRequestSigner) under the app key over app id, timestamp
// and body.
//
// Class methods only; callable from any thread, synchronous. Every build past the slot check advances
// the process-wide KavrelAdRequestContextTracker (retries and failed serialisations included). The only
// other state is two test seams guarded by a lock of their own, held only while reading or replacing them.
// Strings enter protobuf fields as given when valid UTF-8, else as "".
class KavrelAdLoadRequestFactory {
 public:
  KavrelAdLoadRequestFactory() = delete;

  // Builds one attempt. `config` may be null (no app id, user or privacy facts, unsigned). A blank
  // `requestId` is replaced by a new UUID (a retry passes the first attempt's id); a `timestampMs` of 0
  // or less by the current time. Returns the request, or null with error 1 (null slot), 2 (a slot of no
  // supported format; the tracker is untouched) or 3 (serialisation failed).
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithSlot(
      const std::shared_ptr<const KavrelAdSlot>& slot, const std::shared_ptr<const KavrelSdkConfig>& config,
      std::string_view sdkVersion, std::string_view requestId, int64_t timestampMs,
      kavrel::platform::foundation::Error* error);

  // Per-format entries: buildWithSlot with a new request id and the current time. The slot object alone
  // decides the ad type.
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithRewardVideoSlot(
      const std::shared_ptr<const KavrelRewardVideoAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithInterstitialSlot(
      const std::shared_ptr<const KavrelInterstitialAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithSplashSlot(
      const std::shared_ptr<const KavrelSplashAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithBannerSlot(
      const std::shared_ptr<const KavrelBannerAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithNativeTemplateSlot(
      const std::shared_ptr<const KavrelNativeTemplateAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdLoadRequestData> buildWithNativeSelfRenderSlot(
      const std::shared_ptr<const KavrelNativeSelfRenderAdSlot>& slot,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);

  // The headers of a filled request: the ad-protocol pair, accept and content type protobuf, app id,
  // SDK version, API version, platform, timestamp, request id, and "X-Sign" when it is non-empty.
  static std::map<std::string, std::string> buildHeadersWithRequest(
      const kavrel::ad::request::v1_1::AdRequest& request,
      const std::shared_ptr<const KavrelSdkConfig>& config, std::span<const uint8_t> bodyData);

  // KavrelRequestSigner::adLoadSignature under `appSecret` of appId + timestamp + body bytes; "" when
  // the app id, the secret or the timestamp is empty.
  static std::string buildSignatureWithBodyDataForTesting(std::span<const uint8_t> bodyData,
                                                          std::string_view appId, std::string_view appSecret,
                                                          std::string_view timestamp);

  // Test seams, separate from the configuration factory's. The collector override when set, else the
  // shared collector.
  static std::shared_ptr<KavrelDeviceInfoCollector> deviceInfoCollector();
  // Null clears.
  static void setDeviceInfoCollectorForTesting(std::shared_ptr<KavrelDeviceInfoCollector> collector);
  // Bundle keys to values, consulted before the main bundle; a copy is stored. Null clears.
  static void setBundleInfoForTesting(const nlohmann::json* bundleInfo);

  // The fill steps. Each does nothing when its sub-message is null.
  // Slot id, ad type, count, size and load type by the slot's format. Returns false with error 2 for a
  // slot of no supported format (and with error 1 for a null slot).
  static bool fillSlotInfo(kavrel::ad::request::v1_1::SlotInfo* slotInfo,
                           const std::shared_ptr<const KavrelAdSlot>& slot,
                           kavrel::platform::foundation::Error* error);
  // Takes the next context from the shared tracker with the current session id.
  static void fillContext(kavrel::ad::request::v1_1::RequestContext* context, int64_t timestampMs);
  static void fillAppInfo(kavrel::ad::request::v1_1::MediaAppInfo* appInfo,
                          const std::shared_ptr<const KavrelSdkConfig>& config);
  // Also nothing when `snapshot` is null.
  static void fillDeviceInfo(kavrel::ad::request::v1_1::DeviceInfo* deviceInfo,
                             const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
                             const std::shared_ptr<const KavrelSdkConfig>& config);
  static void fillNetworkInfo(kavrel::ad::request::v1_1::NetworkInfo* networkInfo);
  // The install id is written also when `info` is null.
  static void fillUserInfo(kavrel::ad::request::v1_1::UserInfo* userInfo,
                           const std::shared_ptr<const KavrelUserInfo>& info);
  // Also nothing when `config` is null; att_status only with a snapshot.
  static void fillPrivacyInfo(kavrel::ad::request::v1_1::PrivacyInfo* privacyInfo,
                              const std::shared_ptr<const KavrelSdkConfig>& config,
                              const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot);
};
