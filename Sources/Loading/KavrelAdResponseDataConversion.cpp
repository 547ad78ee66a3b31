// Reading an ad server answer and converting each protobuf `Ad` into KavrelAdResponseData.

#include "Sources/Loading/KavrelAdResponseDataConversion.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include <algorithm>
#include <bit>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Types/KavrelSKAdNetworkInfo.h"
#include "Sources/Core/Types/KavrelSKAdNetworkValidator.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace foundation = kavrel::platform::foundation;
namespace pb = kavrel::ad::response::v1_1;

namespace {

using OptString = std::optional<std::string>;

// Where the message this thread converts comes from. A message built in memory and handed in is checked
// and copied field by field. One that was parsed from bytes needs no UTF-8 check (proto3 parsing has
// already refused invalid UTF-8 in every string). One this conversion parsed itself dies with it, each of
// its strings read exactly once, so a string's bytes are moved into the model instead of copied.
enum class MessageSource { kBuilt, kParsed, kParsedHere };
thread_local MessageSource convertingSource = MessageSource::kBuilt;

class MessageSourceScope {
 public:
  explicit MessageSourceScope(MessageSource source) : previous_(convertingSource) {
    convertingSource = source;
  }
  ~MessageSourceScope() { convertingSource = previous_; }
  MessageSourceScope(const MessageSourceScope&) = delete;
  MessageSourceScope& operator=(const MessageSourceScope&) = delete;

 private:
  MessageSource previous_;
};

// Writes a text of the message into an empty model field: a string is moved once, straight into the field
// that keeps it, instead of through a return value and an optional on the way.
void take(std::string& out, const std::string& value) {
  switch (convertingSource) {
    case MessageSource::kBuilt:
      if (foundation::isValidUtf8(value)) out = value;
      return;
    case MessageSource::kParsed:
      out = value;
      return;
    case MessageSource::kParsedHere:
      // An empty field may be protobuf's shared default instance, which must never be written to. A
      // non-empty one belongs to the parsed message, a non-const object that nothing reads after this.
      if (!value.empty()) out = std::move(const_cast<std::string&>(value));
      return;
  }
}

std::string text(const std::string& value) {
  std::string out;
  take(out, value);
  return out;
}

// A map key is const inside the map, so it is always copied.
std::string keyText(const std::string& key) {
  return convertingSource != MessageSource::kBuilt || foundation::isValidUtf8(key) ? key : std::string();
}

OptString emptyToNull(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::vector<std::string> texts(const google::protobuf::RepeatedPtrField<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& value : values) take(out.emplace_back(), value);
  return out;
}

#define KAVREL_OPT_STRING(message, field) \
  ((message).has_##field() ? OptString(text((message).field())) : OptString())
// The same written into `out` (an absent optional or an empty string): a field the message has is taken.
#define KAVREL_TAKE_STRING(out, message, field)                \
  do {                                                         \
    if ((message).has_##field()) take(out, (message).field()); \
  } while (false)
#define KAVREL_TAKE_OPT_STRING(out, message, field)                        \
  do {                                                                     \
    if ((message).has_##field()) take((out).emplace(), (message).field()); \
  } while (false)
#define KAVREL_OPT_INT(message, field) \
  ((message).has_##field() ? std::optional<int64_t>((message).field()) : std::optional<int64_t>())
#define KAVREL_OPT_BOOL(message, field) \
  ((message).has_##field() ? std::optional<bool>((message).field()) : std::optional<bool>())
#define KAVREL_OPT_FLOAT(message, field)                                                   \
  ((message).has_##field() ? std::optional<double>(static_cast<double>((message).field())) \
                           : std::optional<double>())

// The bounds' plain forms applied to present values: what their number forms do, without a JSON value per
// field (a conversion runs for every ad of every answer).
void boundNonNegative(std::optional<int64_t>& value, const char* field) {
  if (value) value = KavrelAdConfigBounds::nonNegativeIntegerForField(field, *value);
}
void boundNonNegativeLong(std::optional<int64_t>& value, const char* field) {
  if (value) value = KavrelAdConfigBounds::nonNegativeLongLongForField(field, *value);
}
void boundNonNegativeFloat(std::optional<double>& value, const char* field, double fallback) {
  if (value) value = KavrelAdConfigBounds::nonNegativeFloatForField(field, *value, fallback);
}
void boundPercent(std::optional<int64_t>& value, const char* field) {
  if (value) value = KavrelAdConfigBounds::percentForField(field, *value);
}
void boundRatio(std::optional<double>& value, const char* field) {
  if (value) value = KavrelAdConfigBounds::ratioForField(field, *value);
}
void boundBannerRefresh(std::optional<int64_t>& value) {
  if (value) value = KavrelAdConfigBounds::bannerRefreshIntervalForValue(*value);
}

// The fields of each part are returned by value and handed to the part's `create` as they are returned,
// so its by-value parameter is the very object filled here: one move of every text less per part.
KavrelAdResponseBaseInfo::Fields baseInfoFields(const pb::AdBaseInfo& base) {
  KavrelAdResponseBaseInfo::Fields fields;
  take(fields.adId, base.ad_id());
  take(fields.requestId, base.request_id());
  take(fields.extraJson, base.extra_json());
  const int adType = static_cast<int>(base.ad_type());
  fields.adType = (adType >= 1 && adType <= 6) ? adType : 0;
  fields.expireTime = base.expire_time();
  KAVREL_TAKE_OPT_STRING(fields.adSource, base, ad_source);
  fields.ecpm = KAVREL_OPT_INT(base, ecpm);
  fields.priority = KAVREL_OPT_INT(base, priority);
  KAVREL_TAKE_OPT_STRING(fields.campaignId, base, campaign_id);
  KAVREL_TAKE_OPT_STRING(fields.creativeId, base, creative_id);
  KAVREL_TAKE_OPT_STRING(fields.experimentId, base, experiment_id);
  KAVREL_TAKE_OPT_STRING(fields.iconUrl, base, icon_url);
  return fields;
}

KavrelAdResponseConfig::Fields configFields(const pb::Ad& ad, int64_t adType) {
  KavrelAdResponseConfig::Fields f;
  if (ad.has_ad_config()) {
    const auto& c = ad.ad_config();
    f.splashDurationMs = KAVREL_OPT_INT(c, splash_duration_ms);
    f.fullScreenClickable = KAVREL_OPT_BOOL(c, full_screen_clickable);
    f.shakeEnabled = KAVREL_OPT_BOOL(c, shake_enabled);
    f.shakeThreshold = KAVREL_OPT_FLOAT(c, shake_threshold);
    f.shakeCooldownMs = KAVREL_OPT_INT(c, shake_cooldown_ms);
    f.ctaShow = KAVREL_OPT_BOOL(c, cta_show);
    f.ctaDelayMs = KAVREL_OPT_INT(c, cta_delay_ms);
    f.autoRefreshEnabled = KAVREL_OPT_BOOL(c, auto_refresh_enabled);
    f.refreshIntervalSec = KAVREL_OPT_INT(c, refresh_interval_sec);
    f.skipDelayMs = KAVREL_OPT_INT(c, skip_delay_ms);
    f.muted = KAVREL_OPT_BOOL(c, muted);
    f.autoEndcard = KAVREL_OPT_BOOL(c, auto_endcard);
    f.showEndcardOnSkip = KAVREL_OPT_BOOL(c, show_endcard_on_skip);
    KAVREL_TAKE_OPT_STRING(f.recommendedLayout, c, recommended_layout);
    f.closeButtonRequired = KAVREL_OPT_BOOL(c, close_button_required);
    f.closeOnClick = KAVREL_OPT_BOOL(c, close_on_click);
    f.closeDelayMs = KAVREL_OPT_INT(c, close_delay_ms);
    f.endcardCloseDelayMs = KAVREL_OPT_INT(c, endcard_close_delay_ms);
    f.rewardConditionPercent = KAVREL_OPT_INT(c, reward_condition_percent);
    KAVREL_TAKE_OPT_STRING(f.orientation, c, orientation);
    f.viewabilityMinDurationMs = KAVREL_OPT_INT(c, viewability_min_duration_ms);
    f.viewabilityMinRatio = KAVREL_OPT_FLOAT(c, viewability_min_ratio);
  }

  boundNonNegative(f.viewabilityMinDurationMs, "viewability_min_duration_ms");
  boundRatio(f.viewabilityMinRatio, "viewability_min_ratio");
  switch (adType) {
    case 1:  // splash
      boundNonNegative(f.splashDurationMs, "splash_duration_ms");
      boundNonNegative(f.ctaDelayMs, "cta_delay_ms");
      boundNonNegativeFloat(f.shakeThreshold, "shake_threshold", 15.0);
      boundNonNegative(f.shakeCooldownMs, "shake_cooldown_ms");
      break;
    case 2:  // banner
      boundBannerRefresh(f.refreshIntervalSec);
      break;
    case 3:  // interstitial
      boundNonNegative(f.skipDelayMs, "skip_delay_ms");
      boundNonNegativeLong(f.closeDelayMs, "close_delay_ms");
      boundNonNegative(f.endcardCloseDelayMs, "endcard_close_delay_ms");
      boundNonNegative(f.ctaDelayMs, "cta_delay_ms");
      break;
    case 4:  // native self-render
      break;
    case 5:  // native template
      boundNonNegative(f.ctaDelayMs, "cta_delay_ms");
      boundNonNegativeLong(f.closeDelayMs, "close_delay_ms");
      break;
    case 6:  // reward video
      boundNonNegative(f.skipDelayMs, "skip_delay_ms");
      boundNonNegative(f.endcardCloseDelayMs, "endcard_close_delay_ms");
      boundPercent(f.rewardConditionPercent, "reward_condition_percent");
      boundNonNegative(f.ctaDelayMs, "cta_delay_ms");
      break;
    default:
      boundNonNegative(f.skipDelayMs, "skip_delay_ms");
      boundNonNegative(f.endcardCloseDelayMs, "endcard_close_delay_ms");
      boundPercent(f.rewardConditionPercent, "reward_condition_percent");
      boundNonNegativeLong(f.closeDelayMs, "close_delay_ms");
      boundNonNegative(f.splashDurationMs, "splash_duration_ms");
      boundNonNegative(f.ctaDelayMs, "cta_delay_ms");
      boundNonNegative(f.refreshIntervalSec, "refresh_interval_sec");
      boundNonNegativeFloat(f.shakeThreshold, "shake_threshold", 15.0);
      boundNonNegative(f.shakeCooldownMs, "shake_cooldown_ms");
      break;
  }
  return f;
}

KavrelAdResponseMaterial::Fields materialFields(const pb::AdMaterial& m) {
  KavrelAdResponseMaterial::Fields f;
  const int creativeType = static_cast<int>(m.creative_type());
  f.creativeType = (creativeType >= 1 && creativeType <= 5) ? creativeType : 0;
  KAVREL_TAKE_OPT_STRING(f.imageUrl, m, image_url);
  f.imageList = texts(m.image_list());
  KAVREL_TAKE_OPT_STRING(f.videoUrl, m, video_url);
  KAVREL_TAKE_OPT_STRING(f.title, m, title);
  KAVREL_TAKE_OPT_STRING(f.adDescription, m, description);
  f.imageWidth = KAVREL_OPT_INT(m, image_width);
  f.imageHeight = KAVREL_OPT_INT(m, image_height);
  KAVREL_TAKE_OPT_STRING(f.imageMimeType, m, image_mime_type);
  f.videoWidth = KAVREL_OPT_INT(m, video_width);
  f.videoHeight = KAVREL_OPT_INT(m, video_height);
  KAVREL_TAKE_OPT_STRING(f.videoMimeType, m, video_mime_type);
  f.videoFileSize = KAVREL_OPT_INT(m, video_file_size);
  f.videoDurationMs = m.has_video_duration_ms() ? m.video_duration_ms() : 0;
  KAVREL_TAKE_OPT_STRING(f.source, m, source);
  KAVREL_TAKE_OPT_STRING(f.htmlUrl, m, html_url);
  KAVREL_TAKE_OPT_STRING(f.htmlSnippet, m, html_snippet);
  KAVREL_TAKE_OPT_STRING(f.videoCoverUrl, m, video_cover_url);
  return f;
}

KavrelAdResponseClickInfo::Fields clickInfoFields(const pb::ClickInfo& c) {
  KavrelAdResponseClickInfo::Fields f;
  take(f.clickType, c.click_type());
  take(f.clickUrl, c.click_url());
  KAVREL_TAKE_STRING(f.deepLinkUrl, c, deep_link_url);
  KAVREL_TAKE_STRING(f.packageName, c, package_name);
  KAVREL_TAKE_STRING(f.appStoreUrl, c, app_store_url);
  KAVREL_TAKE_STRING(f.downloadUrl, c, download_url);
  KAVREL_TAKE_OPT_STRING(f.universalLink, c, universal_link);
  KAVREL_TAKE_OPT_STRING(f.appStoreId, c, app_store_id);
  KAVREL_TAKE_OPT_STRING(f.fallbackUrl, c, fallback_url);
  KAVREL_TAKE_OPT_STRING(f.miniProgramAppId, c, mini_program_app_id);
  KAVREL_TAKE_OPT_STRING(f.miniProgramPath, c, mini_program_path);
  KAVREL_TAKE_OPT_STRING(f.miniProgramQuery, c, mini_program_query);
  KAVREL_TAKE_OPT_STRING(f.miniProgramEnvVersion, c, mini_program_env_version);
  return f;
}

std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> convertAutoInteraction(const pb::Ad& ad) {
  if (!ad.has_auto_interaction_info()) return KavrelAdResponseAutoInteractionInfo::create(false, 0, "", {});
  const auto& info = ad.auto_interaction_info();
  KavrelAdResponseAutoInteractionInfo::StageList stages;
  stages.reserve(info.stages_size());
  for (const auto& s : info.stages()) {
    const int stage = static_cast<int>(s.stage());
    stages.push_back(KavrelAdResponseAutoInteractionStage::create(
        (stage >= 1 && stage <= 4) ? stage : 0, s.weight(), KAVREL_OPT_INT(s, start_ms),
        KAVREL_OPT_INT(s, end_ms), KAVREL_OPT_INT(s, start_progress), KAVREL_OPT_INT(s, end_progress)));
  }
  return KavrelAdResponseAutoInteractionInfo::create(
      info.has_enabled() && info.enabled(), info.has_rate_basis_points() ? info.rate_basis_points() : 0,
      KAVREL_OPT_STRING(info, sample_salt).value_or(""), std::move(stages));
}

std::optional<std::string> adTypeName(int64_t adType) {
  switch (adType) {
    case 1:
      return KavrelAdTypeSplash;
    case 2:
      return KavrelAdTypeBanner;
    case 3:
      return KavrelAdTypeInterstitial;
    case 4:
      return KavrelAdConfigAdTypeNativeSelfRender;
    case 5:
      return KavrelAdConfigAdTypeNativeTemplate;
    case 6:
      return KavrelAdTypeRewardVideo;
    default:
      return std::nullopt;
  }
}

// The configuration sanitises by itself, so it gets the server's raw values, not the bounded ones. The
// values are set as a builder's setters set them, straight into the fields a builder of the type starts
// with, without making the builder. `converted` is this ad's response configuration: its two texts were
// taken from the message already.
std::shared_ptr<const KavrelAdConfig> convertAdConfig(const pb::Ad& ad, int64_t adType,
                                                      const KavrelAdResponseConfig& converted) {
  auto f = KavrelAdConfig::defaultFieldsForAdType(adTypeName(adType));
  if (ad.has_ad_config()) {
    const auto& c = ad.ad_config();
    if (c.has_skip_delay_ms()) f.skipDelayMs = c.skip_delay_ms();
    if (c.has_endcard_close_delay_ms()) f.endCardCloseDelayMs = c.endcard_close_delay_ms();
    if (c.has_reward_condition_percent()) f.rewardConditionPercent = c.reward_condition_percent();
    if (converted.orientation()) f.orientation = *converted.orientation();
    if (c.has_muted()) f.muted = c.muted();
    if (c.has_auto_endcard()) f.autoEndCard = c.auto_endcard();
    if (c.has_close_delay_ms()) f.closeDelayMs = c.close_delay_ms();
    if (c.has_splash_duration_ms()) f.splashDurationMs = c.splash_duration_ms();
    if (c.has_cta_show()) f.ctaShow = c.cta_show();
    if (c.has_cta_delay_ms()) f.ctaDelayMs = c.cta_delay_ms();
    if (c.has_auto_refresh_enabled()) f.autoRefreshEnabled = c.auto_refresh_enabled();
    if (c.has_refresh_interval_sec()) f.refreshIntervalSec = c.refresh_interval_sec();
    if (c.has_show_endcard_on_skip()) f.showEndCardOnSkip = c.show_endcard_on_skip();
    if (c.has_full_screen_clickable()) f.fullScreenClickable = c.full_screen_clickable();
    if (c.has_shake_enabled()) f.shakeEnabled = c.shake_enabled();
    if (c.has_shake_threshold()) f.shakeThreshold = static_cast<double>(c.shake_threshold());
    if (c.has_shake_cooldown_ms()) f.shakeCooldownMs = c.shake_cooldown_ms();
    if (converted.recommendedLayout()) f.recommendedLayout = *converted.recommendedLayout();
    if (c.has_close_button_required()) f.closeButtonRequired = c.close_button_required();
    if (c.has_viewability_min_duration_ms()) f.viewabilityMinDurationMs = c.viewability_min_duration_ms();
    if (c.has_viewability_min_ratio()) f.viewabilityMinRatio = static_cast<double>(c.viewability_min_ratio());
  }
  return KavrelAdConfig::createWithFields(std::move(f));
}

std::shared_ptr<const KavrelAdTracking> convertTracking(const pb::Ad& ad) {
  if (!ad.has_track()) return KavrelAdTracking::emptyTracking();
  const auto& track = ad.track();
  KavrelAdTracking::EventList events;
  events.reserve(track.events_size());
  for (const auto& e : track.events()) {
    KavrelTrackingEvent::URLList urls;
    urls.reserve(e.urls_size());
    for (const auto& u : e.urls())
      urls.push_back(KavrelTrackingURL::create(text(u.url()), texts(u.required_macros())));
    // Only the name's type is kept; a name that isn't valid UTF-8 matches no type, as an emptied one.
    events.push_back(KavrelTrackingEvent::create(KavrelAdTracking::eventTypeForString(e.event()),
                                                 std::move(urls), e.has_report_once(), e.report_once()));
  }
  KavrelAdTracking::MacroMap macros;
  for (const auto& [key, value] : track.macros()) {
    auto [entry, added] = macros.try_emplace(keyText(key));
    if (added) take(entry->second, value);
  }
  return KavrelAdTracking::create(track.version(), std::move(events), std::move(macros));
}

foundation::Error readerError(int64_t code, const char* description) {
  return foundation::Error{
      KavrelAdResponseDataErrorDomain, code, description, {{"NSLocalizedDescription", description}}};
}

int64_t nowMs() { return kavrel::platform::dispatch::clock().nowMs(); }

// The first block of the arena an answer is parsed into, kept per thread. `busy` while a parse on this
// thread uses it (a conversion that parsed another answer meanwhile would start its own arena on the heap).
struct ThreadParseBlock {
  static constexpr size_t kFirstSize = 16 * 1024;
  static constexpr size_t kMaxSize = 256 * 1024;

  void reserve(size_t bytesWanted) {
    bytes.reset(new char[bytesWanted]);
    size = bytesWanted;
  }

  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  bool busy = false;
  size_t parses = 0;
};

thread_local ThreadParseBlock threadParseBlock;

// Holds the thread's parse block for one parse unless another parse on this thread holds it, and gives it
// back on every way out, also when a conversion throws.
class ThreadParseBlockHold {
 public:
  explicit ThreadParseBlockHold(ThreadParseBlock& block) : block_(block), owns_(!block.busy) {
    if (owns_) block_.busy = true;
  }
  ~ThreadParseBlockHold() {
    if (owns_) block_.busy = false;
  }
  ThreadParseBlockHold(const ThreadParseBlockHold&) = delete;
  ThreadParseBlockHold& operator=(const ThreadParseBlockHold&) = delete;

  bool owns() const { return owns_; }

 private:
  ThreadParseBlock& block_;
  const bool owns_;
};

// The ads of an answer, in answer order; the caller has set where the message comes from.
KavrelAdResponseData::List convertedAds(const pb::AdResponse& response, int64_t responseReceivedAtMs) {
  KavrelAdResponseData::List list;
  if (!response.has_data()) return list;
  if (responseReceivedAtMs <= 0) responseReceivedAtMs = nowMs();
  const auto requestId = emptyToNull(text(response.request_id()));
  const auto apiVersion = emptyToNull(text(response.api_version()));
  const auto& payload = response.data();
  list.reserve((payload.has_ad() ? 1 : 0) + payload.ads_size());
  if (payload.has_ad()) {
    list.push_back(KavrelAdResponseData::responseDataFromProtoAd(payload.ad(), requestId, apiVersion,
                                                                 responseReceivedAtMs));
  }
  for (const auto& ad : payload.ads()) {
    list.push_back(
        KavrelAdResponseData::responseDataFromProtoAd(ad, requestId, apiVersion, responseReceivedAtMs));
  }
  return list;
}

}  // namespace

std::shared_ptr<const KavrelAdResponseData> KavrelAdResponseData::responseDataFromProtoAd(
    const pb::Ad& ad, const std::optional<std::string>& responseRequestId,
    const std::optional<std::string>& responseApiVersion, int64_t responseReceivedAtMs) {
  auto baseInfo = KavrelAdResponseBaseInfo::create(baseInfoFields(ad.base_info()));

  std::shared_ptr<const KavrelAppInfo> appInfo;
  if (ad.has_app_info()) {
    const auto& a = ad.app_info();
    appInfo = KavrelAppInfo::infoWithAppName(
        text(a.app_name()), text(a.developer_name()), text(a.version_name()), text(a.privacy_url()),
        text(a.permission_url()), KAVREL_OPT_STRING(a, icp_license).value_or(""));
  } else {
    appInfo = KavrelAppInfo::emptyInfo();
  }

  std::shared_ptr<const KavrelSKAdNetworkInfo> skan;
  if (ad.has_skad_network_info()) {
    const auto& s = ad.skad_network_info();
    skan = KavrelSKAdNetworkInfo::infoWithEnabled(
        s.enabled(), emptyToNull(text(s.version())), texts(s.network_ids()),
        emptyToNull(text(s.source_app_id())), emptyToNull(text(s.campaign_id())),
        emptyToNull(text(s.product_page_id())), emptyToNull(text(s.signature_payload())));
  }
  {
    // Every ad reports its check, also one without SKAdNetwork parameters. What the check and the report
    // run is not part of this message: a message they convert is taken as built, not as this one.
    const MessageSourceScope outside(MessageSource::kBuilt);
    const auto missing = KavrelSKAdNetworkValidator::missingNetworkIdentifiersForInfo(skan, nullptr);
    // Only a check that found something missing has a warning to write; asking again just for that.
    if (!missing.empty()) KavrelSKAdNetworkValidator::validateInfo(skan, nullptr);
    KavrelSdkMonitor::sharedMonitor()->trackSkanConfigCheckWithRequestId(
        responseRequestId, baseInfo->adId(), skan && skan->isEnabled(), skan ? skan->version() : std::nullopt,
        skan ? static_cast<int64_t>(skan->networkIdentifiers().size()) : 0,
        static_cast<int64_t>(missing.size()));
  }

  auto config = KavrelAdResponseConfig::create(configFields(ad, baseInfo->adType()));
  auto material = KavrelAdResponseMaterial::create(materialFields(ad.material()));
  auto templateInfo =
      KavrelAdResponseTemplateInfo::create(KAVREL_OPT_STRING(ad.template_info(), template_number),
                                           KAVREL_OPT_STRING(ad.template_info(), endcard_template_id));
  auto ctaInfo = KavrelAdResponseCtaInfo::create(KAVREL_OPT_STRING(ad.cta_info(), cta_text));
  auto clickInfo = KavrelAdResponseClickInfo::create(clickInfoFields(ad.click_info()));
  const auto& reward = ad.reward_info();
  auto rewardInfo = KavrelAdResponseRewardInfo::create(
      KAVREL_OPT_STRING(reward, reward_name), reward.has_reward_amount() ? reward.reward_amount() : 0,
      KAVREL_OPT_STRING(reward, trans_id));
  auto autoInteraction = convertAutoInteraction(ad);
  auto adConfig = convertAdConfig(ad, baseInfo->adType(), *config);
  auto tracking = convertTracking(ad);

  Fields fields;
  fields.baseInfo = std::move(baseInfo);
  fields.advertiserAppInfo = appInfo;
  fields.config = std::move(config);
  fields.material = std::move(material);
  fields.templateInfo = std::move(templateInfo);
  fields.ctaInfo = std::move(ctaInfo);
  fields.clickInfo = std::move(clickInfo);
  fields.rewardInfo = std::move(rewardInfo);
  fields.autoInteractionInfo = std::move(autoInteraction);
  fields.skAdNetworkInfo = std::move(skan);
  fields.responseRequestId = responseRequestId;
  fields.responseApiVersion = responseApiVersion;
  fields.adConfig = std::move(adConfig);
  fields.adTracking = std::move(tracking);
  fields.appInfo = std::move(appInfo);
  fields.responseReceivedAtMs = responseReceivedAtMs;
  return create(std::move(fields));
}

std::optional<KavrelAdResponseData::List> KavrelAdResponseData::responseDataListFromAdResponseData(
    std::span<const uint8_t> data, foundation::Error* error) {
  return responseDataListFromAdResponseData(data, 0, error);
}

std::optional<KavrelAdResponseData::List> KavrelAdResponseData::responseDataListFromAdResponseData(
    std::span<const uint8_t> data, int64_t responseReceivedAtMs, foundation::Error* error) {
  if (data.empty()) {
    foundation::setError(
        error, readerError(KavrelAdResponseDataErrorEmptyData, "Ad response protobuf data is empty"));
    return std::nullopt;
  }
  // The parsed message only lives while it is converted: its pieces come from one arena and go in one
  // release instead of one free per string and sub-message. The arena starts in this thread's parse
  // block, so a typical answer takes nothing from the allocator for its message.
  ThreadParseBlock& block = threadParseBlock;
  // A block left held would send every later parse on this thread to the heap.
  const ThreadParseBlockHold hold(block);
  size_t spaceAllocated = 0;
  std::optional<List> list;
  {
    google::protobuf::ArenaOptions arenaOptions;
    if (hold.owns()) {
      ++block.parses;
      if (!block.bytes) block.reserve(ThreadParseBlock::kFirstSize);
      arenaOptions.initial_block = block.bytes.get();
      arenaOptions.initial_block_size = block.size;
    }
    google::protobuf::Arena arena(arenaOptions);
    pb::AdResponse& response = *google::protobuf::Arena::CreateMessage<pb::AdResponse>(&arena);
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        !response.ParseFromArray(data.data(), static_cast<int>(data.size()))) {
      foundation::setError(
          error, readerError(KavrelAdResponseDataErrorParse, "Failed to parse ad response protobuf"));
    } else {
      const MessageSourceScope source(MessageSource::kParsedHere);
      list = convertedAds(response, responseReceivedAtMs);
    }
    spaceAllocated = arena.SpaceAllocated();
  }
  if (hold.owns()) {
    // The next answer of this size fits the block; an outsized one does not make every thread keep it.
    if (spaceAllocated > block.size && block.size < ThreadParseBlock::kMaxSize) {
      block.reserve(std::min(std::bit_ceil(spaceAllocated), ThreadParseBlock::kMaxSize));
    }
  }
  return list;
}

size_t KavrelAdResponseParsesInThreadBlockForTesting() { return threadParseBlock.parses; }

KavrelAdResponseData::List KavrelAdResponseData::responseDataListFromParsedAdResponse(
    const pb::AdResponse& response, int64_t responseReceivedAtMs) {
  const MessageSourceScope source(MessageSource::kParsed);
  return convertedAds(response, responseReceivedAtMs);
}

std::shared_ptr<const KavrelAdResponseData> KavrelAdResponseData::responseDataFromAdResponseData(
    std::span<const uint8_t> data, foundation::Error* error) {
  return responseDataFromAdResponseData(data, 0, error);
}

std::shared_ptr<const KavrelAdResponseData> KavrelAdResponseData::responseDataFromAdResponseData(
    std::span<const uint8_t> data, int64_t responseReceivedAtMs, foundation::Error* error) {
  auto list = responseDataListFromAdResponseData(data, responseReceivedAtMs, error);
  if (!list || list->empty()) return nullptr;
  return list->front();
}
