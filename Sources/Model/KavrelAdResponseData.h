#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Model/KavrelAdResponseBaseInfo.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseMaterial.h"
#include "Sources/Model/KavrelAdResponseParts.h"

namespace kavrel::ad::response::v1_1 {
class Ad;
class AdResponse;
}
class KavrelAdConfig;
class KavrelAdTracking;
class KavrelAppInfo;
class KavrelImage;
class KavrelSKAdNetworkInfo;

// The call-to-action text of an ad whose own text is empty.
inline constexpr const char* KavrelAdResponseDefaultCTAText = "立即安装";

// Errors of the response reader. The user info maps "NSLocalizedDescription" to the description.
inline constexpr const char* KavrelAdResponseDataErrorDomain = "com.kavrel.sdk.ad_response_data";
enum KavrelAdResponseDataErrorCode : int64_t {
  KavrelAdResponseDataErrorEmptyData = 1,  // "Ad response protobuf data is empty"
  KavrelAdResponseDataErrorParse = 2,      // "Failed to parse ad response protobuf"
};

// One loaded ad: the library's own picture of one `Ad` of an ad server answer, made of its parts, the
// per-ad display configuration, the tracking block, the advertised app's information, the answer's
// request id and API version and the time the answer arrived. On top of the parts it offers convenience
// accessors with fixed normalisation ("empty to absent": an empty string, untrimmed, reads as absent) and
// four derived values: creative type, material type name, expiry and validity.
//
// It is the library's KavrelAdDataReading: the templates, the click pipeline and the native ad data read
// it through that interface.
//
// Immutable apart from the material's creative type and video duration (see KavrelAdResponseMaterial),
// so any thread may read it; the loader builds it on its response queue and hands it to the main queue.
// Owns its parts; shared as std::shared_ptr<const KavrelAdResponseData>. Copying returns the same object.
class KavrelAdResponseData : public KavrelAdDataReading,
                             public std::enable_shared_from_this<KavrelAdResponseData> {
 public:
  using List = std::vector<std::shared_ptr<const KavrelAdResponseData>>;

  // Every stored part, in the order of the designated initialiser.
  struct Fields {
    std::shared_ptr<const KavrelAdResponseBaseInfo> baseInfo;
    std::shared_ptr<const KavrelAppInfo> advertiserAppInfo;  // null: the empty app info
    std::shared_ptr<const KavrelAdResponseConfig> config;
    std::shared_ptr<KavrelAdResponseMaterial> material;
    std::shared_ptr<const KavrelAdResponseTemplateInfo> templateInfo;
    std::shared_ptr<const KavrelAdResponseCtaInfo> ctaInfo;
    std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo;
    std::shared_ptr<const KavrelAdResponseRewardInfo> rewardInfo;
    std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> autoInteractionInfo;
    std::shared_ptr<const KavrelSKAdNetworkInfo> skAdNetworkInfo;  // null when the ad carried none
    std::optional<std::string> responseRequestId;                  // "" is stored as absent
    std::optional<std::string> responseApiVersion;                 // "" is stored as absent
    std::shared_ptr<const KavrelAdConfig> adConfig;                // null: the default configuration
    std::shared_ptr<const KavrelAdTracking> adTracking;            // null: the empty tracking block
    std::shared_ptr<const KavrelAppInfo> appInfo;                  // null: the empty app info
    int64_t responseReceivedAtMs = 0;                              // 0 or less: now
  };

  // Stores the parts, replacing the absent ones as noted in Fields. Never fails.
  static std::shared_ptr<const KavrelAdResponseData> create(Fields fields);

  // --- reading an answer ---
  // The ads of an AdResponse body, in answer order (`data.ad` first, then `data.ads`); an empty list for
  // an answer without `data`. A `responseReceivedAtMs` of 0 or less means now. Returns nothing with
  // error 1 for an empty body and error 2 for a body that does not parse.
  static std::optional<List> responseDataListFromAdResponseData(std::span<const uint8_t> data,
                                                                kavrel::platform::foundation::Error* error);
  static std::optional<List> responseDataListFromAdResponseData(std::span<const uint8_t> data,
                                                                int64_t responseReceivedAtMs,
                                                                kavrel::platform::foundation::Error* error);
  // The same list from an answer already parsed from bytes (so every string in it is valid UTF-8), for a
  // caller that had to parse it anyway. Never fails.
  static List responseDataListFromParsedAdResponse(const kavrel::ad::response::v1_1::AdResponse& response,
                                                   int64_t responseReceivedAtMs);
  // The first ad of that list, after every ad was converted; null for an empty list (no error) or a
  // failed read (error set).
  static std::shared_ptr<const KavrelAdResponseData> responseDataFromAdResponseData(
      std::span<const uint8_t> data, kavrel::platform::foundation::Error* error);
  static std::shared_ptr<const KavrelAdResponseData> responseDataFromAdResponseData(
      std::span<const uint8_t> data, int64_t responseReceivedAtMs,
      kavrel::platform::foundation::Error* error);
  // Converts one parsed ad: clamps enums, keeps absent apart from zero, bounds the display settings by ad
  // type, builds the display configuration and the tracking block, and reports the ad's SKAdNetwork check
  // to the monitor. Never null.
  static std::shared_ptr<const KavrelAdResponseData> responseDataFromProtoAd(
      const kavrel::ad::response::v1_1::Ad& ad, const std::optional<std::string>& responseRequestId,
      const std::optional<std::string>& responseApiVersion, int64_t responseReceivedAtMs);

  KavrelAdResponseData(const KavrelAdResponseData&) = delete;
  KavrelAdResponseData& operator=(const KavrelAdResponseData&) = delete;

  // --- the stored parts ---
  const std::shared_ptr<const KavrelAdResponseBaseInfo>& baseInfo() const { return fields_.baseInfo; }
  const std::shared_ptr<const KavrelAppInfo>& advertiserAppInfo() const { return fields_.advertiserAppInfo; }
  const std::shared_ptr<const KavrelAdResponseConfig>& config() const { return fields_.config; }
  const std::shared_ptr<KavrelAdResponseMaterial>& material() const { return fields_.material; }
  const std::shared_ptr<const KavrelAdResponseTemplateInfo>& templateInfo() const {
    return fields_.templateInfo;
  }
  const std::shared_ptr<const KavrelAdResponseCtaInfo>& ctaInfo() const { return fields_.ctaInfo; }
  std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo() const override { return fields_.clickInfo; }
  const std::shared_ptr<const KavrelAdResponseRewardInfo>& rewardInfo() const { return fields_.rewardInfo; }
  const std::shared_ptr<const KavrelAdResponseAutoInteractionInfo>& autoInteractionInfo() const {
    return fields_.autoInteractionInfo;
  }
  const std::shared_ptr<const KavrelSKAdNetworkInfo>& skAdNetworkInfo() const {
    return fields_.skAdNetworkInfo;
  }
  const std::optional<std::string>& responseRequestId() const { return fields_.responseRequestId; }
  const std::optional<std::string>& responseApiVersion() const { return fields_.responseApiVersion; }
  int64_t responseReceivedAtMs() const { return fields_.responseReceivedAtMs; }
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { return fields_.adConfig; }
  const std::shared_ptr<const KavrelAdTracking>& adTracking() const { return fields_.adTracking; }
  std::shared_ptr<const KavrelAppInfo> appInfo() const override { return fields_.appInfo; }

  // --- convenience accessors ---
  // Base info's id, empty to absent.
  std::optional<std::string> adId() const override;
  // Base info's request id, empty to absent; when absent, the answer's request id.
  std::optional<std::string> requestId() const override;
  // Base info's ecpm.
  std::optional<int64_t> ecpm() const override;
  // The material's fields, empty to absent.
  std::optional<std::string> videoUrl() const override;
  std::optional<std::string> title() const override;
  std::optional<std::string> adDescription() const override;
  std::optional<std::string> imageUrl() const override;
  std::optional<std::string> source() const override;
  std::optional<std::string> iconUrl() const override;
  // The call-to-action text; KavrelAdResponseDefaultCTAText when it is empty or absent.
  std::string ctaText() const override;
  std::optional<std::string> clickUrl() const override;
  // The click type name, empty to absent.
  std::optional<std::string> interactionType() const override;
  std::optional<std::string> rewardName() const;
  std::optional<std::string> transId() const;
  int64_t rewardAmount() const;
  std::optional<std::string> templateNumber() const override;
  std::optional<std::string> endCardTemplateId() const;
  // The click fields as stored (not normalised); absent only without click info.
  std::optional<std::string> deepLinkUrl() const override;
  std::optional<std::string> packageName() const override;
  std::optional<std::string> appStoreUrl() const override;
  std::optional<std::string> fallbackUrl() const override;
  std::optional<std::string> apkUrl() const override;
  // The material's image group as stored.
  std::vector<std::string> imageList() const override;
  std::optional<std::string> imageMimeType() const override;
  std::optional<std::string> videoCoverUrl() const override;
  // Pixel sizes; 0 when not sent.
  int64_t imageWidth() const override;
  int64_t imageHeight() const override;
  int64_t videoWidth() const override;
  int64_t videoHeight() const override;
  // ms; 0 when unknown.
  int64_t videoDuration() const override;
  int64_t expireTime() const;
  // From the display configuration.
  int64_t closeDelayMs() const;
  int64_t splashDurationMs() const;
  // One image per entry of the image group (blank ones included), no size and no mime type.
  std::vector<std::shared_ptr<const KavrelImage>> imageObjects() const override;

  // --- derived values ---
  // The creative type derived from the material (0 without material); written back into the material,
  // so reading it again gives the same value.
  int64_t creativeType() const;
  // "image", "image_text", "video", "image_group", "html5_rich" or "unknown".
  std::string materialType() const override;
  static std::string materialTypeNameForCreativeType(int64_t creativeType);
  bool isExpired() const override;
  // True only for a positive lifetime whose end (receive time + lifetime, when that doesn't overflow) lies
  // strictly before `nowMs`.
  bool isExpiredAtTimeMs(int64_t nowMs) const;
  // An id, some material, and at least one impression event.
  bool isValid() const;
  // Stores a duration learned from the video player when it is positive and the ad's duration is still
  // unknown; the first one wins. Returns whether it stored it.
  bool updateVideoDurationFromPlayer(int64_t durationMs) const;

  // "AdResponseData{adId='…', requestId='…', adType=…, creativeType=…, hasVideo=…, hasImage=…,
  // trackEvents=…}".
  std::string description() const;

  std::shared_ptr<const KavrelAdResponseData> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseData(Fields&& fields) : fields_(std::move(fields)) {}

  const Fields fields_;
};
