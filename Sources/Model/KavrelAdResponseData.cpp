/*
 * Builds one loaded ad from its parts and answers every read of it. `create` fills each absent
 * part with its default before construction, so the accessors below can dereference `adConfig` and
 * `adTracking` without a null check. Most accessors read one part and turn an empty string into
 * absent; the click fields pass through as stored. `creativeType` derives a type from the material
 * on each call and writes it back into the material. `materialType`, `isValid` and `description`
 * build on the same part reads.
 */
#include "Sources/Model/KavrelAdResponseData.h"

#include <KavrelAdSDK/KavrelImage.h>

#include <algorithm>
#include <limits>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelAppInfo.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// The base info's ad type for a banner; it selects the banner ordering in `creativeType`.
constexpr int64_t kAdTypeBanner = 2;

// Both overloads treat only a zero-length string as empty: " " stays a value, since nothing is
// trimmed here.
std::optional<std::string> emptyToNull(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> emptyToNull(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// True when `value` holds anything but white space and line breaks (the Unicode set); a view, no copy.
bool hasText(std::string_view value) { return !foundation::trimLeadingWhitespaceAndNewlines(value).empty(); }

// An absent string counts as having no text.
bool hasText(const std::optional<std::string>& value) { return value && hasText(std::string_view(*value)); }

}  // namespace

// Every replacement happens on the moved-in `fields` before the object exists, because `fields_`
// is const afterwards and cannot be patched later.
std::shared_ptr<const KavrelAdResponseData> KavrelAdResponseData::create(Fields fields) {
  if (!fields.advertiserAppInfo) fields.advertiserAppInfo = KavrelAppInfo::emptyInfo();
  // An empty answer request id is dropped so that `requestId()` falls back to absent, not to "".
  if (fields.responseRequestId && fields.responseRequestId->empty()) fields.responseRequestId.reset();
  if (fields.responseApiVersion && fields.responseApiVersion->empty()) fields.responseApiVersion.reset();
  // After this the stored receive time is always positive, so `isExpiredAtTimeMs` always measures
  // from a real time.
  if (fields.responseReceivedAtMs <= 0)
    fields.responseReceivedAtMs = kavrel::platform::dispatch::clock().nowMs();
  if (!fields.adConfig) fields.adConfig = KavrelAdConfig::defaultConfig();
  if (!fields.adTracking) fields.adTracking = KavrelAdTracking::emptyTracking();
  if (!fields.appInfo) fields.appInfo = KavrelAppInfo::emptyInfo();
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAdResponseData {
    explicit Shared(Fields&& f) : KavrelAdResponseData(std::move(f)) {}
  };
  return std::make_shared<Shared>(std::move(fields));
}

std::optional<std::string> KavrelAdResponseData::adId() const {
  return fields_.baseInfo ? emptyToNull(fields_.baseInfo->adId()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::requestId() const {
  auto own = fields_.baseInfo ? emptyToNull(fields_.baseInfo->requestId()) : std::nullopt;
  // Example: base info request id "" and answer request id "r1" give "r1"; base info "a7" gives
  // "a7" whatever the answer holds.
  return own ? own : fields_.responseRequestId;
}

std::optional<int64_t> KavrelAdResponseData::ecpm() const {
  return fields_.baseInfo ? fields_.baseInfo->ecpm() : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::videoUrl() const {
  return fields_.material ? emptyToNull(fields_.material->videoUrl()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::title() const {
  return fields_.material ? emptyToNull(fields_.material->title()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::adDescription() const {
  return fields_.material ? emptyToNull(fields_.material->adDescription()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::imageUrl() const {
  return fields_.material ? emptyToNull(fields_.material->imageUrl()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::source() const {
  return fields_.material ? emptyToNull(fields_.material->source()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::iconUrl() const {
  return fields_.baseInfo ? emptyToNull(fields_.baseInfo->iconUrl()) : std::nullopt;
}

std::string KavrelAdResponseData::ctaText() const {
  auto text = fields_.ctaInfo ? emptyToNull(fields_.ctaInfo->ctaText()) : std::nullopt;
  // An empty or absent CTA text, or a missing CTA part, all give the default text, so this never
  // returns "".
  return text ? *text : std::string(KavrelAdResponseDefaultCTAText);
}

std::optional<std::string> KavrelAdResponseData::clickUrl() const {
  return fields_.clickInfo ? emptyToNull(fields_.clickInfo->clickUrl()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::interactionType() const {
  return fields_.clickInfo ? emptyToNull(fields_.clickInfo->clickType()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::rewardName() const {
  return fields_.rewardInfo ? emptyToNull(fields_.rewardInfo->rewardName()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::transId() const {
  return fields_.rewardInfo ? emptyToNull(fields_.rewardInfo->transId()) : std::nullopt;
}

int64_t KavrelAdResponseData::rewardAmount() const {
  return fields_.rewardInfo ? fields_.rewardInfo->rewardAmount() : 0;
}

std::optional<std::string> KavrelAdResponseData::templateNumber() const {
  return fields_.templateInfo ? emptyToNull(fields_.templateInfo->templateNumber()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::endCardTemplateId() const {
  return fields_.templateInfo ? emptyToNull(fields_.templateInfo->endcardTemplateId()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::deepLinkUrl() const {
  // No empty-to-absent here: with a click part an unsent deep link reads as "", and readers must
  // treat "" as absent.
  return fields_.clickInfo ? std::optional<std::string>(fields_.clickInfo->deepLinkUrl()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::packageName() const {
  return fields_.clickInfo ? std::optional<std::string>(fields_.clickInfo->packageName()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::appStoreUrl() const {
  return fields_.clickInfo ? std::optional<std::string>(fields_.clickInfo->appStoreUrl()) : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::fallbackUrl() const {
  // The click part already stores the fallback URL as optional, so it passes through unchanged.
  return fields_.clickInfo ? fields_.clickInfo->fallbackUrl() : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::apkUrl() const {
  return fields_.clickInfo ? std::optional<std::string>(fields_.clickInfo->downloadUrl()) : std::nullopt;
}

std::vector<std::string> KavrelAdResponseData::imageList() const {
  return fields_.material ? fields_.material->imageList() : std::vector<std::string>{};
}

std::optional<std::string> KavrelAdResponseData::imageMimeType() const {
  return fields_.material ? fields_.material->imageMimeType() : std::nullopt;
}

std::optional<std::string> KavrelAdResponseData::videoCoverUrl() const {
  return fields_.material ? fields_.material->videoCoverUrl() : std::nullopt;
}

int64_t KavrelAdResponseData::imageWidth() const {
  return fields_.material ? fields_.material->imageWidth().value_or(0) : 0;
}

int64_t KavrelAdResponseData::imageHeight() const {
  return fields_.material ? fields_.material->imageHeight().value_or(0) : 0;
}

int64_t KavrelAdResponseData::videoWidth() const {
  return fields_.material ? fields_.material->videoWidth().value_or(0) : 0;
}

int64_t KavrelAdResponseData::videoHeight() const {
  return fields_.material ? fields_.material->videoHeight().value_or(0) : 0;
}

int64_t KavrelAdResponseData::videoDuration() const {
  // The material's duration is a plain number, 0 while neither the server nor the player has
  // supplied one.
  return fields_.material ? fields_.material->videoDurationMs() : 0;
}

int64_t KavrelAdResponseData::expireTime() const {
  return fields_.baseInfo ? fields_.baseInfo->expireTime() : 0;
}

// Safe to dereference because `create` substitutes the default configuration for a null one.
int64_t KavrelAdResponseData::closeDelayMs() const { return fields_.adConfig->closeDelayMs(); }

int64_t KavrelAdResponseData::splashDurationMs() const { return fields_.adConfig->splashDurationMs(); }

std::vector<std::shared_ptr<const KavrelImage>> KavrelAdResponseData::imageObjects() const {
  std::vector<std::shared_ptr<const KavrelImage>> images;
  if (!fields_.material) return images;
  // Blank entries are kept, so the result has exactly one image per list entry, each with size 0×0
  // and no mime type.
  images.reserve(fields_.material->imageList().size());
  for (const auto& url : fields_.material->imageList()) {
    images.push_back(KavrelImage::create(url, 0, 0, std::nullopt));
  }
  return images;
}

int64_t KavrelAdResponseData::creativeType() const {
  const auto& material = fields_.material;
  if (!material) return 0;
  // Each flag needs non-whitespace text. A whitespace-only URL therefore counts as no material of
  // that kind.
  const bool html = hasText(material->htmlUrl()) || hasText(material->htmlSnippet());
  const bool video = hasText(material->videoUrl());
  size_t listWithText = 0;
  for (const auto& entry : material->imageList()) {
    // The increment runs only for entries with text, and the loop stops at the second one, because
    // "more than one" is all that matters.
    if (hasText(std::string_view(entry)) && ++listWithText > 1) break;
  }
  const bool group = listWithText > 1;
  const bool image = hasText(material->imageUrl());

  int64_t derived = 0;
  // A banner prefers image with text, then HTML, group, image, video. Every other ad type prefers
  // video, then group, image, HTML. Example: a banner with image, HTML and server type 1 gives 5;
  // a non-banner with video and image gives 3.
  if (fields_.baseInfo && fields_.baseInfo->adType() == kAdTypeBanner) {
    // A banner keeps the server's "image with text" only while it has an image to show with it; the
    // stored value therefore stays 2 on every later read and the result never changes.
    const bool server2 = material->creativeType() == 2;
    if (image && server2)
      derived = 2;
    else if (html)
      derived = 5;
    else if (group)
      derived = 4;
    else if (image)
      derived = 1;
    else if (video)
      derived = 3;
  } else {
    // No branch matching leaves 0, which `materialTypeNameForCreativeType` names "unknown".
    if (video)
      derived = 3;
    else if (group)
      derived = 4;
    else if (image)
      derived = 1;
    else if (html)
      derived = 5;
  }
  // The material is held through a non-const pointer, so this const method can store the result.
  // Later reads of the material's creative type, including the banner `server2` check, see this
  // value.
  material->setCreativeType(derived);
  return derived;
}

// Only 1 to 5 have names; 0, negatives and anything above 5 all map to "unknown".
std::string KavrelAdResponseData::materialTypeNameForCreativeType(int64_t creativeType) {
  switch (creativeType) {
    case 1:
      return "image";
    case 2:
      return "image_text";
    case 3:
      return "video";
    case 4:
      return "image_group";
    case 5:
      return "html5_rich";
    default:
      return "unknown";
  }
}

std::string KavrelAdResponseData::materialType() const {
  return materialTypeNameForCreativeType(creativeType());
}

bool KavrelAdResponseData::isExpired() const {
  return isExpiredAtTimeMs(kavrel::platform::dispatch::clock().nowMs());
}

// Example: received 1000 and lifetime 500 give not expired at 1500 and expired at 1501, because
// the comparison is strict.
bool KavrelAdResponseData::isExpiredAtTimeMs(int64_t nowMs) const {
  const int64_t lifetime = expireTime();
  const int64_t received = fields_.responseReceivedAtMs;
  if (lifetime <= 0) return false;
  // A sum past the int64 range never expires (and is never computed).
  if (received > 0 && lifetime > std::numeric_limits<int64_t>::max() - received) return false;
  return nowMs > received + lifetime;
}

bool KavrelAdResponseData::isValid() const {
  // The id check is on the raw string, so a whitespace-only id still passes.
  if (!fields_.baseInfo || fields_.baseInfo->adId().empty()) return false;
  const auto& material = fields_.material;
  // URLs and HTML need visible text, but any non-empty image list counts, even one whose entries
  // are all blank.
  const bool hasMaterial = material && (hasText(material->imageUrl()) || hasText(material->videoUrl()) ||
                                        hasText(material->htmlUrl()) || hasText(material->htmlSnippet()) ||
                                        !material->imageList().empty());
  if (!hasMaterial) return false;
  // The tracking block is never null after `create`. An ad without an impression event is invalid
  // whatever else it carries.
  const auto& events = fields_.adTracking->events();
  return std::any_of(events.begin(), events.end(), [](const auto& event) {
    return event->eventType() == KavrelTrackingEventTypeImpression;
  });
}

bool KavrelAdResponseData::updateVideoDurationFromPlayer(int64_t durationMs) const {
  // Zero, negative durations and a missing material are rejected here. The material decides
  // whether a duration is already known.
  if (durationMs <= 0 || !fields_.material) return false;
  return fields_.material->storeVideoDurationIfUnknown(durationMs);
}

std::string KavrelAdResponseData::description() const {
  const auto image = imageUrl();
  // Calling `creativeType()` below also writes the derived type back into the material, so
  // building this text has that side effect.
  const bool hasImage = image.has_value() || !imageList().empty();
  return foundation::stringWithFormat(
      "AdResponseData{adId='%@', requestId='%@', adType=%ld, creativeType=%ld, hasVideo=%@, hasImage=%@, "
      "trackEvents=%lu}",
      adId(), requestId(), fields_.baseInfo ? fields_.baseInfo->adType() : 0, creativeType(),
      videoUrl() ? "true" : "false", hasImage ? "true" : "false",
      static_cast<uint64_t>(fields_.adTracking->events().size()));
}
