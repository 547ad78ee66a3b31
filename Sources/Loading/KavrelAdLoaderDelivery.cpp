// The end of a load: converting a good answer, validating each ad for its format, dropping expired ads and
// handing the result to the caller's blocks on the main queue; also the debug notification of each request.

#include <KavrelAdSDK/KavrelSdkError.h>

#include <nlohmann/json.hpp>
#include <unordered_set>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestJsonCodec.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Proto/ad_response.pb.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace pb = kavrel::ad::response::v1_1;

namespace {

// Names handed to the safe callback dispatcher with each block. The single and list paths use
// separate success and failure names, and kDefaultFailedCallback is what deliverFailure falls back
// to when no name is given.
constexpr const char* kSingleSuccessCallback = "KavrelAdLoader.AdLoadCallback.onSuccess";
constexpr const char* kListSuccessCallback = "KavrelAdLoader.AdLoadListCallback.onSuccess";
constexpr const char* kSingleFailedCallback = "KavrelAdLoader.AdLoadCallback.onFailed";
constexpr const char* kListFailedCallback = "KavrelAdLoader.AdLoadListCallback.onFailed";
constexpr const char* kDefaultFailedCallback = "KavrelAdLoader.onFailed";
// Name of the notification posted by postAdLoadRequestDebugNotificationWithRequestData on the
// default center.
constexpr const char* kDebugNotificationName = "KavrelAdLoadRequestDidCreateNotification";

// True when the answer has no data message, or has data with neither the single `ad` field nor any
// entry in `ads`. For example, data with no `ad` but two `ads` entries counts as having ads, so a
// non-splash single load goes on to conversion.
bool hasNoAds(const pb::AdResponse& response) {
  return !response.has_data() || (!response.data().has_ad() && response.data().ads_size() == 0);
}

// The checks below read the ad's texts in place: the ad's own getters hand out copies.
using MaterialText = const std::optional<std::string>& (KavrelAdResponseMaterial::*)() const;

// Calls the given material getter through the member pointer. A missing material counts as blank,
// so every required-text check fails for an ad without material.
bool blankMaterialText(const KavrelAdResponseData& ad, MaterialText text) {
  const auto& material = ad.material();
  return !material || KavrelAdLoader::isEmpty((*material.*text)());
}

// An ad needs base info with a non-empty id; no trimming is done here, so an id made only of
// spaces passes.
bool hasAdId(const KavrelAdResponseData& ad) { return ad.baseInfo() && !ad.baseInfo()->adId().empty(); }

// Built on first use and never freed, so the set stays usable during static destruction. Keys are
// compared after lower-casing, so these entries must stay lower case.
const std::unordered_set<std::string>& sensitiveBodyKeys() {
  static const auto* keys = new std::unordered_set<std::string>{
      "idfa", "idfv", "device_fingerprint", "uuid", "caid", "caids", "location", "user_info"};
  return *keys;
}

// Only keys are matched, at every depth: a whole sub-object under a sensitive key goes.
nlohmann::json redactedBody(const nlohmann::json& value) {
  // Example: {"Device":{"IDFA":"x","model":"m"},"list":[{"uuid":1}]} becomes
  // {"Device":{"IDFA":"<redacted>","model":"m"},"list":[{"uuid":"<redacted>"}]}. Arrays are walked
  // member by member, and scalars come back unchanged.
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) {
      if (sensitiveBodyKeys().contains(foundation::lowercasedPosix(key))) {
        out[key] = "<redacted>";
      } else {
        out[key] = redactedBody(member);
      }
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& member : value) out.push_back(redactedBody(member));
    return out;
  }
  return value;
}

}  // namespace

void KavrelAdLoader::handleSingleResponse(const pb::AdResponse& response,
                                          std::span<const uint8_t> responseData, const std::string& slotId,
                                          const std::string& adType, KavrelAdLoadSuccessBlock success,
                                          KavrelAdLoadFailureBlock failure) {
  // Checked first, so an empty answer ends as no fill rather than as an invalid response.
  if (hasNoAds(response)) {
    deliverFailure(KavrelSdkError::noAdFill(), std::move(failure), kSingleFailedCallback);
    return;
  }
  // Other single formats accept an answer that fills only `ads`; splash alone requires the `ad`
  // field.
  if (adType == "splash" && !response.data().has_ad()) {
    deliverFailure(KavrelSdkError::invalidAdResponse("Splash response missing data.ad"), std::move(failure),
                   kSingleFailedCallback);
    return;
  }
  // The answer was parsed already: its ads are converted from that message, not from the bytes again.
  auto ad = KavrelAdResponseData::responseDataListFromParsedAdResponse(response, currentTimeMs()).front();
  // Only the first converted ad is used. Validation comes before the expiry check, so a malformed
  // ad reports 20404 even when it is also expired.
  if (auto error = validationErrorForAdData(ad, adType, false)) {
    deliverFailure(std::move(error), std::move(failure), kSingleFailedCallback);
    return;
  }
  // A valid but expired ad is reported as no fill, the same as an empty answer.
  if (ad->isExpired()) {
    deliverFailure(KavrelSdkError::noAdFill(), std::move(failure), kSingleFailedCallback);
    return;
  }
  deliverSingleSuccess(std::move(ad), std::move(success));
}

void KavrelAdLoader::handleNativeResponse(const pb::AdResponse& response,
                                          std::span<const uint8_t> responseData, const std::string& slotId,
                                          const std::string& adType, KavrelAdLoadListSuccessBlock success,
                                          KavrelAdLoadFailureBlock failure) {
  if (hasNoAds(response)) {
    deliverFailure(KavrelSdkError::noAdFill(), std::move(failure), kListFailedCallback);
    return;
  }
  // Conversion stamps the ads with the current time, and the expiry checks below rely on that
  // time.
  auto list = KavrelAdResponseData::responseDataListFromParsedAdResponse(response, currentTimeMs());
  KavrelAdResponseData::List kept;
  // Records whether any ad failed validation, which decides the error when nothing is kept.
  bool anyRejected = false;
  // Rejected and expired ads are skipped, and kept ads stay in answer order. For example, three
  // ads where the first lacks an id, the second is expired and the third is good deliver a list of
  // one.
  for (auto& ad : list) {
    if (validationErrorForAdData(ad, adType, true)) {
      anyRejected = true;
      continue;
    }
    if (ad->isExpired()) continue;
    kept.push_back(std::move(ad));
  }
  if (!kept.empty()) {
    deliverListSuccess(std::move(kept), std::move(success));
    return;
  }
  // When nothing is kept and at least one ad was rejected, the failure is the 20404 invalid
  // response; when every ad was merely expired, it is no fill.
  deliverFailure(anyRejected ? KavrelSdkError::invalidAdResponse("No valid native ads after parsing")
                             : KavrelSdkError::noAdFill(),
                 std::move(failure), kListFailedCallback);
}

std::shared_ptr<const KavrelError> KavrelAdLoader::validationErrorForAdData(
    const std::shared_ptr<const KavrelAdResponseData>& ad, const std::string& adType, bool native) {
  // The order of checks sets the message: a missing ad or id first, then the ad's own completeness
  // test, then the format's material rules.
  if (!ad || !hasAdId(*ad)) return KavrelSdkError::invalidAdResponse("Ad response missing adId");
  if (!ad->isValid()) return KavrelSdkError::invalidAdResponse("Ad response data incomplete");
  auto message =
      native ? nativeMaterialValidationErrorForAdData(ad) : materialValidationErrorForAdData(ad, adType);
  // A message that is present but empty counts as passing.
  if (message && !message->empty()) return KavrelSdkError::invalidAdResponse(*message);
  return nullptr;
}

std::optional<std::string> KavrelAdLoader::materialValidationErrorForAdData(
    const std::shared_ptr<const KavrelAdResponseData>& ad, const std::string& adType) {
  // Only the creative type chooses the branch; materialType is read just to name the value in the
  // message.
  const int64_t creativeType = ad->creativeType();
  const auto unsupported = [&ad](const char* format) {
    return KavrelLog::formatSafely(format, ad->materialType());
  };
  // Reward video accepts creative type 3 alone and then needs a video URL; any other type fails
  // with a fixed message.
  if (adType == "reward_video") {
    if (creativeType == 3) return requireVideoURL(ad);
    return "Reward video materialType must be video";
  }
  if (adType == "interstitial" || adType == "splash") {
    if (creativeType == 1) return requireImageURL(ad);
    if (creativeType == 3) return requireVideoURL(ad);
    // The wording is picked by format, and materialType fills the %@.
    return unsupported(adType == "splash" ? "Unsupported splash materialType: %@"
                                          : "Unsupported interstitial materialType: %@");
  }
  if (adType == "banner") {
    if (creativeType == 1 || creativeType == 2) return requireImageURL(ad);
    if (creativeType == 5) return requireHTMLMaterial(ad);
    return unsupported("Unsupported banner materialType: %@");
  }
  // Formats not listed here pass the material check on this path.
  return std::nullopt;
}

std::optional<std::string> KavrelAdLoader::nativeMaterialValidationErrorForAdData(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  // A native ad needs a non-blank title whatever its creative type, and the title is checked
  // before the type.
  if (blankMaterialText(*ad, &KavrelAdResponseMaterial::title)) return "Ad response missing title";
  switch (ad->creativeType()) {
    case 1:
      return requireImageURL(ad);
    // Type 4 needs at least two non-blank entries in imageList, and imageUrl is not consulted. For
    // example, ["a", " ", ""] counts 1 and fails.
    case 4:
      if (!ad->material() || validImageCount(ad->material()->imageList()) < 2) {
        return "Ad response missing imageList";
      }
      return std::nullopt;
    case 3:
      return requireVideoURL(ad);
    default:
      return KavrelLog::formatSafely("Unsupported native materialType: %@", ad->materialType());
  }
}

std::optional<std::string> KavrelAdLoader::requireImageURL(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  if (blankMaterialText(*ad, &KavrelAdResponseMaterial::imageUrl)) return "Ad response missing imageUrl";
  return std::nullopt;
}

std::optional<std::string> KavrelAdLoader::requireVideoURL(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  if (blankMaterialText(*ad, &KavrelAdResponseMaterial::videoUrl)) return "Ad response missing videoUrl";
  return std::nullopt;
}

std::optional<std::string> KavrelAdLoader::requireHTMLMaterial(
    const std::shared_ptr<const KavrelAdResponseData>& ad) {
  const auto& material = ad->material();
  // Either an HTML URL or a snippet is enough. Both blank, or no material at all, fails.
  if (material && (!isEmpty(material->htmlUrl()) || !isEmpty(material->htmlSnippet()))) return std::nullopt;
  return "Ad response missing html material";
}

bool KavrelAdLoader::isEmpty(const std::optional<std::string>& value) {
  // Leading white space and newlines are removed before testing, so a string made only of such
  // characters trims to nothing and counts as empty.
  return !value || foundation::trimLeadingWhitespaceAndNewlines(*value).empty();
}

size_t KavrelAdLoader::validImageCount(const std::vector<std::string>& images) {
  size_t count = 0;
  // Each entry goes through isEmpty, so an empty or white-space-only entry is not counted.
  for (const auto& image : images) {
    if (!isEmpty(image)) ++count;
  }
  return count;
}

void KavrelAdLoader::deliverSingleSuccess(std::shared_ptr<const KavrelAdResponseData> ad,
                                          KavrelAdLoadSuccessBlock success) {
  // Without a block nothing is posted at all.
  if (!success) return;
  // The ad and the block are moved into the posted closure. The block runs later on the main
  // queue, inside the dispatcher under the single-success name.
  dispatch::MainQueue::shared().async([ad = std::move(ad), success = std::move(success)] {
    KavrelSafeCallbackDispatcher::dispatchWithName(kSingleSuccessCallback, [&] { success(ad); });
  });
}

void KavrelAdLoader::deliverListSuccess(std::vector<std::shared_ptr<const KavrelAdResponseData>> ads,
                                        KavrelAdLoadListSuccessBlock success) {
  if (!success) return;
  dispatch::MainQueue::shared().async([ads = std::move(ads), success = std::move(success)] {
    KavrelSafeCallbackDispatcher::dispatchWithName(kListSuccessCallback, [&] { success(ads); });
  });
}

void KavrelAdLoader::deliverFailure(std::shared_ptr<const KavrelError> error,
                                    KavrelAdLoadFailureBlock failure,
                                    std::optional<std::string> callbackName) {
  if (!failure) return;
  // Making the error here means the posted block always has a code and a message to pass on.
  if (!error) error = KavrelSdkError::loadNetworkError("Unknown error");
  std::string name = callbackName ? std::move(*callbackName) : std::string(kDefaultFailedCallback);
  dispatch::MainQueue::shared().async([error = std::move(error), failure = std::move(failure),
                                       name = std::move(name)] {
    KavrelSafeCallbackDispatcher::dispatchWithName(name, [&] { failure(error->code(), error->message()); });
  });
}

void KavrelAdLoader::postAdLoadRequestDebugNotificationWithRequestData(
    const std::shared_ptr<const KavrelAdLoadRequestData>& requestData, const std::string& URL,
    const std::string& adType, const std::string& slotId) {
  // An empty body is used when requestData is null, so the reference below always binds to a live
  // vector.
  static const std::vector<uint8_t> kNoBody;
  const std::vector<uint8_t>& body = requestData ? requestData->bodyData() : kNoBody;
  foundation::Error encodeError;
  // The protobuf body is re-encoded as JSON text for display; when that fails, encodeError holds
  // the reason.
  auto jsonText = KavrelConfigRequestJsonCodec::encodeRequestJSONStringFromAdRequestData(body, &encodeError);

  nlohmann::json headers = nlohmann::json::object();
  if (requestData) {
    for (const auto& [name, value] : requestData->headers()) {
      // Header names are compared lower-cased, so "X-Sign" and "x-sign" both have their value
      // replaced; other headers pass through as sent.
      headers[name] = foundation::lowercasedPosix(name) == "x-sign" ? "<redacted>" : value;
    }
  }
  nlohmann::json userInfo = {
      {"url", URL},
      {"adType", adType},
      {"slotId", slotId},
      {"requestId", requestData ? requestData->requestId() : std::string()},
      {"bodyLength", static_cast<uint64_t>(body.size())},
      {"headers", std::move(headers)},
  };
  // Readable JSON is redacted and serialized again, and text that fails to parse is replaced
  // whole, so the raw body is never shown. An encode failure puts its description in, and with
  // neither text nor a description, bodyJSON is left out.
  if (jsonText && !jsonText->empty()) {
    auto parsed = foundation::parseJson(*jsonText);
    userInfo["bodyJSON"] =
        parsed ? foundation::serializeJson(redactedBody(*parsed)) : "<redacted: invalid json>";
  } else if (!encodeError.description.empty()) {
    userInfo["bodyJSON"] =
        KavrelLog::formatSafely("<failed to decode protobuf body: %@>", encodeError.description);
  }
  // The payload is moved into the closure and posted on the main queue, whatever thread built it.
  dispatch::MainQueue::shared().async([userInfo = std::move(userInfo)] {
    foundation::NotificationCenter::defaultCenter()->post(kDebugNotificationName, userInfo);
  });
}
