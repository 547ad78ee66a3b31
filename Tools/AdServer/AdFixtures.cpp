/*
 * Builds the canned protobuf answers of the reference ad server. kSlots maps six fixture slot ids
 * to ad types; responseForSlotId looks a slot up and, for a known one, fills a success response
 * with ads from typicalAd, whose material and config depend on the ad type, while an unknown slot
 * gets the 90202 answer from codeResponse. Every URL in an ad, tracking included, starts with the
 * origin the caller passes in.
 */
#include "Tools/AdServer/AdFixtures.h"

#include <array>

#include "Tools/AdServer/MediaEndpoint.h"

namespace kavrel::tools::fixtures {

namespace {

struct SlotFixture {
  const char* slotId;
  int adType;
};

// This order is the order fixtureSlotIds returns.
constexpr std::array<SlotFixture, 6> kSlots = {{
    {kSplashSlotId, pb::AD_TYPE_SPLASH},
    {kBannerSlotId, pb::AD_TYPE_BANNER},
    {kInterstitialSlotId, pb::AD_TYPE_INTERSTITIAL},
    {kNativeSelfRenderSlotId, pb::AD_TYPE_NATIVE_SELF_RENDER},
    {kNativeTemplateSlotId, pb::AD_TYPE_NATIVE_TEMPLATE},
    {kRewardVideoSlotId, pb::AD_TYPE_REWARD_VIDEO},
}};

// Adds one event with a single URL; a reportOnce of nullopt leaves the field unset, which differs
// from setting it to false.
void addEvent(pb::AdTracking* track, const char* name, const std::string& prefix, const char* path,
              std::optional<bool> reportOnce, std::vector<std::string> requiredMacros = {}) {
  auto* event = track->add_events();
  event->set_event(name);
  auto* url = event->add_urls();
  url->set_url(prefix + path);
  for (auto& macro : requiredMacros) url->add_required_macros(std::move(macro));
  if (reportOnce) event->set_report_once(*reportOnce);
}

void fillTracking(pb::AdTracking* track, const std::string& origin, std::string_view adId, bool video) {
  const std::string prefix = origin + "/track/" + std::string(adId) + "/";
  track->set_version(1);
  addEvent(track, "IMPRESSION", prefix, "impression?ts=__TS__&os=__OS__", true, {"__TS__"});
  addEvent(track, "CLICK", prefix, "click?src=__CLICK_SOURCE__&ts=__TS__", std::nullopt,
           {"__CLICK_SOURCE__"});
  // AD_CLOSE lists no required macros and leaves report_once unset.
  addEvent(track, "AD_CLOSE", prefix, "close?ts=__TIMESTAMP__", std::nullopt);
  if (video) {
    addEvent(track, "VIDEO_PROGRESS", prefix, "progress?p=__PROGRESS__", false, {"__PROGRESS__"});
    addEvent(track, "VIDEO_COMPLETE", prefix, "complete?camp=__CAMPAIGN__", true);
  }
  (*track->mutable_macros())["__CAMPAIGN__"] = "camp-" + std::string(adId);
}

}  // namespace

std::vector<std::string> fixtureSlotIds() {
  std::vector<std::string> ids;
  for (const auto& slot : kSlots) ids.emplace_back(slot.slotId);
  return ids;
}

// A linear, exact and case-sensitive match over the six entries.
std::optional<int> adTypeForSlotId(std::string_view slotId) {
  for (const auto& slot : kSlots) {
    if (slotId == slot.slotId) return slot.adType;
  }
  return std::nullopt;
}

pb::Ad typicalAd(int adType, std::string_view adId, std::string_view trackingOrigin) {
  const std::string origin(trackingOrigin);
  const std::string id(adId);
  // Only interstitial and reward video get video material and the video tracking events.
  const bool video = adType == pb::AD_TYPE_INTERSTITIAL || adType == pb::AD_TYPE_REWARD_VIDEO;
  pb::Ad ad;

  auto* base = ad.mutable_base_info();
  base->set_ad_id(id);
  base->set_request_id("srv-" + id);
  base->set_extra_json(R"({"bucket":"a"})");
  base->set_ad_type(static_cast<pb::AdType>(adType));
  base->set_expire_time(30 * 60 * 1000);
  base->set_ad_source("kavrel");
  base->set_ecpm(1250);
  base->set_priority(1);
  base->set_campaign_id("campaign-7");
  base->set_creative_id("creative-" + id);
  base->set_icon_url(origin + "/media/images/icon.png");

  auto* app = ad.mutable_app_info();
  app->set_app_name("示例应用");
  app->set_developer_name("Example Studio");
  app->set_version_name("3.2.1");
  app->set_privacy_url(origin + "/privacy");
  app->set_permission_url(origin + "/permissions");

  auto* config = ad.mutable_ad_config();
  config->set_viewability_min_duration_ms(1000);
  config->set_viewability_min_ratio(0.5f);
  config->set_cta_show(true);
  config->set_orientation("portrait");

  auto* material = ad.mutable_material();
  material->set_title("Fixture ad " + id);
  material->set_description("A fixture of the reference ad server");
  material->set_source("Example Studio");
  // Any other type keeps just the title, description and source set above.
  switch (adType) {
    case pb::AD_TYPE_SPLASH:
      material->set_creative_type(pb::CREATIVE_TYPE_IMAGE);
      material->set_image_url(origin + "/media/images/splash.jpg");
      material->set_image_width(1080);
      material->set_image_height(1920);
      material->set_image_mime_type("image/jpeg");
      config->set_splash_duration_ms(5000);
      config->set_shake_enabled(true);
      config->set_shake_threshold(12.5f);
      break;
    case pb::AD_TYPE_BANNER:
      material->set_creative_type(pb::CREATIVE_TYPE_IMAGE_TEXT);
      material->set_image_url(origin + "/media/images/banner.png");
      material->set_image_width(640);
      material->set_image_height(100);
      config->set_auto_refresh_enabled(true);
      config->set_refresh_interval_sec(30);
      break;
    case pb::AD_TYPE_INTERSTITIAL:
    case pb::AD_TYPE_REWARD_VIDEO:
      material->set_creative_type(pb::CREATIVE_TYPE_VIDEO);
      material->set_video_url(origin + MediaEndpoint::kVideoPath);
      material->set_video_width(MediaEndpoint::kVideoWidth);
      material->set_video_height(MediaEndpoint::kVideoHeight);
      material->set_video_mime_type("video/mp4");
      material->set_video_file_size(MediaEndpoint::kVideoFileSize);
      material->set_video_duration_ms(MediaEndpoint::kVideoDurationMs);
      material->set_video_cover_url(origin + "/media/images/cover.jpg");
      config->set_skip_delay_ms(5000);
      config->set_close_delay_ms(3000);
      config->set_muted(true);
      config->set_auto_endcard(true);
      ad.mutable_template_info()->set_endcard_template_id("endcard_portrait_1");
      break;
    case pb::AD_TYPE_NATIVE_SELF_RENDER:
      material->set_creative_type(pb::CREATIVE_TYPE_IMAGE);
      material->set_image_url(origin + "/media/images/native.jpg");
      material->set_image_width(1280);
      material->set_image_height(720);
      break;
    case pb::AD_TYPE_NATIVE_TEMPLATE:
      material->set_creative_type(pb::CREATIVE_TYPE_IMAGE_GROUP);
      for (int i = 1; i <= 3; ++i)
        material->add_image_list(origin + "/media/images/group" + std::to_string(i) + ".jpg");
      break;
    default:
      break;
  }
  // Runs after the switch because reward video also takes the shared video branch, and only it
  // gets reward fields.
  if (adType == pb::AD_TYPE_REWARD_VIDEO) {
    config->set_reward_condition_percent(80);
    config->set_endcard_close_delay_ms(2000);
    auto* reward = ad.mutable_reward_info();
    reward->set_reward_name("金币");
    reward->set_reward_amount(10);
    reward->set_trans_id("trans-" + id);
  }
  ad.mutable_template_info()->set_template_number("10010");
  ad.mutable_cta_info()->set_cta_text("查看详情");

  auto* click = ad.mutable_click_info();
  click->set_click_type("browser");
  click->set_click_url(origin + "/landing/" + id);
  click->set_fallback_url(origin + "/landing/fallback");

  fillTracking(ad.mutable_track(), origin, id, video);
  return ad;
}

pb::AdResponse responseForSlotId(std::string_view slotId, std::string_view requestId,
                                 std::string_view trackingOrigin) {
  auto adType = adTypeForSlotId(slotId);
  // An unknown slot gets only a code response, with no data.
  if (!adType) return codeResponse(90202, "广告位不存在", requestId);
  pb::AdResponse response;
  response.set_code(0);
  response.set_message("success");
  response.set_request_id(std::string(requestId));
  response.set_api_version("1.1");
  auto* data = response.mutable_data();
  // Ad ids are "<slot>-ad<n>": native template fills three entries of the ads list, native
  // self-render two, and every other type one ad in data.ad.
  const std::string prefix = std::string(slotId) + "-ad";
  if (*adType == pb::AD_TYPE_NATIVE_SELF_RENDER || *adType == pb::AD_TYPE_NATIVE_TEMPLATE) {
    const int count = *adType == pb::AD_TYPE_NATIVE_TEMPLATE ? 3 : 2;
    for (int i = 1; i <= count; ++i) {
      *data->add_ads() = typicalAd(*adType, prefix + std::to_string(i), trackingOrigin);
    }
  } else {
    *data->mutable_ad() = typicalAd(*adType, prefix + "1", trackingOrigin);
  }
  return response;
}

// Carries no data; the same code and message shape serves the server's errors and the scripted
// server codes.
pb::AdResponse codeResponse(int32_t code, std::string_view message, std::string_view requestId) {
  pb::AdResponse response;
  response.set_code(code);
  response.set_message(std::string(message));
  response.set_request_id(std::string(requestId));
  response.set_api_version("1.1");
  return response;
}

}  // namespace kavrel::tools::fixtures
