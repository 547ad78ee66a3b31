/*
 * Tests how serialized ad-response protobufs become KavrelAdResponseData models, through the byte
 * readers, the reader for an already parsed message and the single-ad converter. The fixture
 * converts single ads with a fixed answer request id, API version and receive time. It also
 * records every "skan_config_check" event the shared monitor reports, so tests can count one check
 * per converted ad. Two helpers serialize messages into reader input and dump every text a model
 * holds to JSON, so conversions can be compared field by field. The cases cover error codes,
 * answer order, absent versus zero, enum clamping, per-type display bounds, invalid UTF-8, arena
 * block reuse and recovery after a throwing conversion.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Sources/Core/Types/KavrelSKAdNetworkInfo.h"
#include "Sources/Loading/KavrelAdResponseDataConversion.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/AdFixtures.h"

namespace {

namespace pb = kavrel::ad::response::v1_1;
namespace fixtures = kavrel::tools::fixtures;
using kavrel::platform::foundation::Error;

// Turns a message into the byte vector the reader entry points take, copying the serialized string
// byte by byte.
std::vector<uint8_t> bytes(const pb::AdResponse& response) {
  std::string out;
  response.SerializeToString(&out);
  return {out.begin(), out.end()};
}

// Every text an ad's model holds, by where it sits; equal dumps mean equal texts.
nlohmann::json textsOf(const KavrelAdResponseData& data) {
  nlohmann::json out;
  // An absent optional is written as JSON null rather than "", so a dump tells a missing field
  // from an empty one.
  const auto put = [&out](const char* name, const std::optional<std::string>& value) {
    out[name] = value ? nlohmann::json(*value) : nlohmann::json();
  };
  // Each part pointer is dereferenced unchecked, so this helper needs a model whose base, app,
  // material, click, template, reward, CTA, auto-interaction, config and tracking parts are all
  // set.
  const auto& base = *data.baseInfo();
  put("adId", base.adId());
  put("requestId", base.requestId());
  put("extraJson", base.extraJson());
  put("adSource", base.adSource());
  put("campaignId", base.campaignId());
  put("creativeId", base.creativeId());
  put("iconUrl", base.iconUrl());
  put("experimentId", base.experimentId());
  const auto& app = *data.appInfo();
  // The first element's std::pair deduction fixes the type of the whole braced list, so each
  // optional text is copied into a pair<const char*, optional<string>> before it is written.
  for (const auto& [name, value] : {std::pair{"appName", app.appName()},
                                    {"developerName", app.developerName()},
                                    {"versionName", app.versionName()},
                                    {"privacyUrl", app.privacyUrl()},
                                    {"permissionUrl", app.permissionUrl()},
                                    {"icpLicense", app.icpLicense()}}) {
    put(name, value);
  }
  const auto& material = *data.material();
  put("title", material.title());
  put("description", material.adDescription());
  put("imageUrl", material.imageUrl());
  put("videoUrl", material.videoUrl());
  put("imageMimeType", material.imageMimeType());
  put("source", material.source());
  put("htmlSnippet", material.htmlSnippet());
  put("htmlUrl", material.htmlUrl());
  put("videoMimeType", material.videoMimeType());
  put("videoCoverUrl", material.videoCoverUrl());
  // The image list becomes a JSON array, so both its order and its length take part in the
  // comparison.
  out["imageList"] = material.imageList();
  const auto& click = *data.clickInfo();
  put("clickType", click.clickType());
  put("clickUrl", click.clickUrl());
  put("deepLinkUrl", click.deepLinkUrl());
  put("packageName", click.packageName());
  put("universalLink", click.universalLink());
  put("fallbackUrl", click.fallbackUrl());
  put("appStoreId", click.appStoreId());
  put("miniProgramPath", click.miniProgramPath());
  put("templateNumber", data.templateInfo()->templateNumber());
  put("endcardTemplateId", data.templateInfo()->endcardTemplateId());
  put("rewardName", data.rewardInfo()->rewardName());
  put("ctaText", data.ctaInfo()->ctaText());
  put("transId", data.rewardInfo()->transId());
  put("sampleSalt", data.autoInteractionInfo()->sampleSalt());
  put("configOrientation", data.config()->orientation());
  put("configLayout", data.config()->recommendedLayout());
  put("adConfigOrientation", data.adConfig()->orientation());
  put("adConfigLayout", data.adConfig()->recommendedLayout());
  // The SKAdNetwork keys appear only when the info object exists, so a missing info and one with
  // empty values give different dumps.
  if (const auto& skan = data.skAdNetworkInfo()) {
    put("skanVersion", skan->version());
    put("skanSourceAppId", skan->sourceAppId());
    out["skanIds"] = skan->networkIdentifiers();
  }
  // Tracking URLs and their macro lists are flattened in event order, then URL order, so any
  // reordering changes the dump.
  for (const auto& event : data.adTracking()->events()) {
    for (const auto& url : event->URLs()) {
      out["trackingUrls"].push_back(url->URL());
      out["requiredMacros"].push_back(url->requiredMacros());
    }
  }
  // The macro map becomes a JSON object keyed by macro name.
  out["macros"] = data.adTracking()->macros();
  return out;
}

class AdResponseConversionTest : public ::testing::Test {
 protected:
  // The handler is installed for each test at construction and keeps only SKAdNetwork check
  // events, in the order the monitor reports them.
  AdResponseConversionTest() {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          if (key == "skan_config_check") skanChecks_.push_back(params);
        });
  }

  // Converts one ad as the reader would, with a fixed receive time.
  std::shared_ptr<const KavrelAdResponseData> convert(const pb::Ad& ad) {
    // The tests rely on these arguments: "req-answer" comes back as the answer request id and in
    // each check event, "1.1" as the API version, and 5000 ms is the receive time that the expiry
    // check measures from.
    return KavrelAdResponseData::responseDataFromProtoAd(ad, "req-answer", "1.1", 5000);
  }

  // The environment's clock is the one the reader asks when it is given a receive time of 0, as
  // the order test compares.
  kavrel::test::TestEnvironment env_;
  // Parameters of each check event, one entry per converted ad.
  std::vector<nlohmann::json> skanChecks_;
};

// The list reader reports empty input as code 1 and returns nullopt; unparsable bytes give code 2,
// with the description copied into NSLocalizedDescription.
TEST_F(AdResponseConversionTest, ReaderErrorsAndEmptyAnswers) {
  Error error;
  EXPECT_FALSE(KavrelAdResponseData::responseDataListFromAdResponseData({}, &error).has_value());
  EXPECT_EQ(error.domain, "com.kavrel.sdk.ad_response_data");
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.description, "Ad response protobuf data is empty");

  // These three bytes do not parse as an AdResponse, so the single reader returns nullptr and sets
  // error code 2.
  const std::vector<uint8_t> garbage{0xff, 0xff, 0xff};
  EXPECT_EQ(KavrelAdResponseData::responseDataFromAdResponseData(garbage, &error), nullptr);
  EXPECT_EQ(error.code, 2);
  EXPECT_EQ(error.description, "Failed to parse ad response protobuf");
  EXPECT_EQ(error.userInfo.at("NSLocalizedDescription"), "Failed to parse ad response protobuf");

  // A sentinel error: an answer with code 0 and no ads is not a failure, so the error is left as
  // it was, while the list is empty and the single reader gives nullptr.
  Error untouched{"none", 0, "", {}};
  auto noData = bytes(fixtures::codeResponse(0, "ok", "r"));
  auto list = KavrelAdResponseData::responseDataListFromAdResponseData(noData, &untouched);
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(KavrelAdResponseData::responseDataFromAdResponseData(noData, &untouched), nullptr);
  EXPECT_EQ(untouched.domain, "none");
}

// The single ad in data.ad comes first, then data.ads in order. An ad without its own request id
// falls back to the answer's, and an answer id of "" counts as absent.
TEST_F(AdResponseConversionTest, ListKeepsAnswerOrderAndAnswerIds) {
  pb::AdResponse response;
  // The answer id is set but empty. The third ad, with its own id cleared, therefore has neither a
  // response request id nor a request id.
  response.set_request_id("");
  *response.mutable_data()->mutable_ad() = fixtures::typicalAd(3, "first", "https://t");
  *response.mutable_data()->add_ads() = fixtures::typicalAd(4, "second", "https://t");
  auto* third = response.mutable_data()->add_ads();
  *third = fixtures::typicalAd(4, "third", "https://t");
  third->mutable_base_info()->clear_request_id();

  // A receive time of 0 makes the conversion ask the clock, so the first ad carries the
  // environment's current time.
  auto list = KavrelAdResponseData::responseDataListFromAdResponseData(bytes(response), 0, nullptr);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0]->adId(), "first");
  EXPECT_EQ((*list)[1]->adId(), "second");
  EXPECT_EQ((*list)[2]->adId(), "third");
  EXPECT_FALSE((*list)[2]->responseRequestId().has_value());
  EXPECT_FALSE((*list)[2]->requestId().has_value());
  EXPECT_EQ((*list)[0]->responseReceivedAtMs(), env_.clock()->nowMs());

  response.set_request_id("answer-id");
  // With the single ad gone, the answer holds only "second" and "third", so the single reader now
  // returns "second".
  response.mutable_data()->clear_ad();
  // A nonzero receive time such as 42 is kept as given. The single reader converts both ads before
  // returning the first, which adds two checks to the three from the list above.
  auto first = KavrelAdResponseData::responseDataFromAdResponseData(bytes(response), 42, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->adId(), "second");
  EXPECT_EQ(first->responseReceivedAtMs(), 42);
  // Every ad was converted before the first was taken: one check each.
  EXPECT_EQ(skanChecks_.size(), 5u);
  list = KavrelAdResponseData::responseDataListFromAdResponseData(bytes(response), 42, nullptr);
  // Index 1 is now "third". With no request id of its own, it takes the answer's "answer-id".
  EXPECT_EQ((*list)[1]->requestId(), "answer-id");
}

TEST_F(AdResponseConversionTest, TypicalAdConvertsEveryPart) {
  auto data = convert(fixtures::typicalAd(6, "rv", "https://srv"));
  EXPECT_EQ(data->adId(), "rv");
  EXPECT_EQ(data->requestId(), "srv-rv");
  EXPECT_EQ(data->responseRequestId(), "req-answer");
  EXPECT_EQ(data->responseApiVersion(), "1.1");
  EXPECT_EQ(data->baseInfo()->adType(), 6);
  EXPECT_EQ(data->baseInfo()->ecpm(), 1250);
  EXPECT_EQ(data->baseInfo()->extraJson(), R"({"bucket":"a"})");
  EXPECT_EQ(data->appInfo()->appName(), "示例应用");
  // App info and advertiser app info are the same object, not two equal copies.
  EXPECT_EQ(data->appInfo().get(), data->advertiserAppInfo().get());
  EXPECT_EQ(data->creativeType(), 3);
  EXPECT_EQ(data->videoUrl(), "https://srv/media/video.mp4");
  EXPECT_EQ(data->videoDuration(), 15000);
  EXPECT_EQ(data->material()->videoFileSize(), 1'048'576);
  EXPECT_EQ(data->rewardName(), "金币");
  EXPECT_EQ(data->rewardAmount(), 10);
  EXPECT_EQ(data->ctaText(), "查看详情");
  EXPECT_EQ(data->interactionType(), "browser");
  EXPECT_EQ(data->fallbackUrl(), "https://srv/landing/fallback");
  EXPECT_EQ(data->deepLinkUrl(), "");
  EXPECT_FALSE(data->clickInfo()->universalLink().has_value());
  EXPECT_EQ(data->endCardTemplateId(), "endcard_portrait_1");
  EXPECT_EQ(data->config()->rewardConditionPercent(), 80);
  EXPECT_FALSE(data->config()->splashDurationMs().has_value());
  EXPECT_EQ(data->adConfig()->rewardConditionPercent(), 80);
  EXPECT_EQ(data->adConfig()->adType(), "reward_video");
  EXPECT_TRUE(data->adConfig()->isMuted());
  EXPECT_TRUE(data->isValid());
  // 5000 + 30 × 60 × 1000 = 1,805,000 ms, thirty minutes after the receive time, and the ad is not
  // yet expired then.
  EXPECT_FALSE(data->isExpiredAtTimeMs(5000 + 30 * 60 * 1000));

  const auto& tracking = data->adTracking();
  EXPECT_EQ(tracking->version(), 1);
  // Only the impression event carries the report-once flag; the click event has none.
  auto impressions = tracking->eventsForEventType(KavrelTrackingEventTypeImpression);
  ASSERT_EQ(impressions.size(), 1u);
  EXPECT_TRUE(impressions[0]->hasReportOnce());
  EXPECT_EQ(impressions[0]->URLs()[0]->requiredMacros(), std::vector<std::string>{"__TS__"});
  EXPECT_FALSE(tracking->eventsForEventType(KavrelTrackingEventTypeClick)[0]->hasReportOnce());
  EXPECT_EQ(tracking->macros().at("__CAMPAIGN__"), "camp-rv");
}

// Enum values outside their range (9, 6 and 7 here, and -1 below) read as 0, and an unknown event
// name gives event type 0. An unset ecpm or title stays absent, while a value set to 0 or "" is
// kept.
TEST_F(AdResponseConversionTest, AbsentIsKeptApartFromZeroAndEnumsAreClamped) {
  pb::Ad ad;
  ad.mutable_base_info()->set_ad_id("x");
  ad.mutable_base_info()->set_ad_type(static_cast<pb::AdType>(9));
  ad.mutable_material()->set_creative_type(static_cast<pb::CreativeType>(6));
  ad.mutable_auto_interaction_info()->add_stages()->set_stage(static_cast<pb::AutoInteractionStageType>(7));
  ad.mutable_track()->add_events()->set_event("NOT_A_TYPE");
  auto data = convert(ad);
  EXPECT_EQ(data->baseInfo()->adType(), 0);
  EXPECT_EQ(data->material()->creativeType(), 0);
  EXPECT_EQ(data->autoInteractionInfo()->stages()[0]->stage(), 0);
  EXPECT_FALSE(data->autoInteractionInfo()->isEnabled());
  EXPECT_FALSE(data->baseInfo()->ecpm().has_value());
  EXPECT_FALSE(data->material()->title().has_value());
  EXPECT_EQ(data->rewardAmount(), 0);
  EXPECT_EQ(data->videoDuration(), 0);
  EXPECT_EQ(data->clickInfo()->packageName(), "");
  // An ad without CTA text gets this default, while other unset texts stay "" or absent.
  EXPECT_EQ(data->ctaText(), "立即安装");
  EXPECT_EQ(data->adTracking()->events()[0]->eventType(), 0);
  EXPECT_EQ(data->skAdNetworkInfo(), nullptr);
  EXPECT_EQ(data->adConfig()->adType(), std::nullopt);

  // Second pass on the same message: the fields are now set to zero values, which must come back
  // as present.
  ad.mutable_base_info()->set_ad_type(static_cast<pb::AdType>(-1));
  ad.mutable_base_info()->set_ecpm(0);
  ad.mutable_material()->set_title("");
  ad.mutable_reward_info()->set_reward_amount(0);
  data = convert(ad);
  EXPECT_EQ(data->baseInfo()->adType(), 0);
  EXPECT_EQ(data->baseInfo()->ecpm(), 0);
  EXPECT_EQ(data->material()->title(), "");
  // The material keeps a present "" title, yet the top-level title accessor reports it as absent.
  EXPECT_FALSE(data->title().has_value());

  // A bare ad still gets a material part, the shared empty tracking instance (same pointer) and an
  // empty sample salt, but it is not valid.
  pb::Ad bare;  // no sub-message at all
  auto empty = convert(bare);
  EXPECT_NE(empty->material(), nullptr);
  EXPECT_EQ(empty->adTracking().get(), KavrelAdTracking::emptyTracking().get());
  EXPECT_FALSE(empty->isValid());
  EXPECT_EQ(empty->autoInteractionInfo()->sampleSalt(), "");
}

// The same raw settings are sent for each ad type: skip delay -100, refresh 10 s, viewability
// ratio 1.5 and close-on-click. The table gives what the response config keeps. For example, a
// banner lifts the 10 s refresh to 15, and other types keep 10.
TEST_F(AdResponseConversionTest, DisplaySettingsAreBoundedByAdType) {
  struct Case {
    int adType;
    std::optional<int64_t> skipDelay;  // bounded value in the response config
    std::optional<int64_t> refreshSec;
  } cases[] = {
      {1, -100, 10},  // splash: skip delay not bounded; refresh untouched
      {3, 0, 10},     // interstitial: skip delay bounded
      {2, -100, 15},  // banner: refresh lifted to the banner floor
      {0, 0, 10},     // unknown: the generic rule, non-negative only
      {4, -100, 10},  // native self-render: nothing beyond viewability
  };
  for (const auto& c : cases) {
    pb::Ad ad;
    ad.mutable_base_info()->set_ad_id("b");
    ad.mutable_base_info()->set_ad_type(static_cast<pb::AdType>(c.adType));
    auto* config = ad.mutable_ad_config();
    config->set_skip_delay_ms(-100);
    config->set_refresh_interval_sec(10);
    // A viewability ratio of 1.5 is cut to 1.0 for every ad type, in both the response config and
    // the display config.
    config->set_viewability_min_ratio(1.5f);
    config->set_close_on_click(true);
    auto data = convert(ad);
    EXPECT_EQ(data->config()->skipDelayMs(), c.skipDelay) << c.adType;
    EXPECT_EQ(data->config()->refreshIntervalSec(), c.refreshSec) << c.adType;
    EXPECT_EQ(data->config()->viewabilityMinRatio(), 1.0) << c.adType;
    EXPECT_EQ(data->config()->closeOnClick(), true);
    // Muted was never set in this config, so it stays absent rather than defaulting to false.
    EXPECT_FALSE(data->config()->muted().has_value());
    // The display configuration gets the raw values and bounds them by its own rules.
    EXPECT_EQ(data->adConfig()->viewabilityMinRatio(), 1.0);
  }
  // Without an ad_config, the response config's fields stay absent and the display config equals
  // the default one.
  pb::Ad noConfig;
  auto data = convert(noConfig);
  EXPECT_FALSE(data->config()->viewabilityMinRatio().has_value());
  EXPECT_FALSE(data->config()->skipDelayMs().has_value());
  EXPECT_EQ(*data->adConfig(), *KavrelAdConfig::defaultConfig());
}

// Each converted ad reports one check. It is filed under the answer request id passed to the
// converter, not the ad's own "own", and every value is a string.
TEST_F(AdResponseConversionTest, EveryAdReportsItsSkanCheckUnderTheAnswerRequestId) {
  pb::Ad plain;
  plain.mutable_base_info()->set_ad_id("p");
  plain.mutable_base_info()->set_request_id("own");
  convert(plain);
  // The copy keeps the ad id and request id, so the two check events differ only in their
  // SKAdNetwork values.
  pb::Ad withSkan = plain;
  auto* skan = withSkan.mutable_skad_network_info();
  skan->set_enabled(true);
  skan->set_version("4.0");
  skan->add_network_ids("abc.skadnetwork");
  skan->add_network_ids("def.skadnetwork");
  auto data = convert(withSkan);
  ASSERT_NE(data->skAdNetworkInfo(), nullptr);
  EXPECT_EQ(data->skAdNetworkInfo()->version(), "4.0");
  // No source app id was set, so it stays absent instead of becoming "".
  EXPECT_FALSE(data->skAdNetworkInfo()->sourceAppId().has_value());

  ASSERT_EQ(skanChecks_.size(), 2u);
  EXPECT_EQ(skanChecks_[0]["request_id"], "req-answer");
  EXPECT_EQ(skanChecks_[0]["ad_id"], "p");
  // An ad without SKAdNetwork info still reports, with enabled "false" and both counts "0".
  EXPECT_EQ(skanChecks_[0]["enabled"], "false");
  EXPECT_EQ(skanChecks_[0]["required_id_count"], "0");
  EXPECT_EQ(skanChecks_[0]["missing_id_count"], "0");
  EXPECT_EQ(skanChecks_[1]["enabled"], "true");
  EXPECT_EQ(skanChecks_[1]["version"], "4.0");
  EXPECT_EQ(skanChecks_[1]["required_id_count"], "2");
  EXPECT_EQ(skanChecks_[1]["missing_id_count"], "2");  // the test app declares none
}

// A parsed answer's strings are handed to the model rather than copied; every text must still arrive,
// also those two parts of the model read from the same field.
TEST_F(AdResponseConversionTest, ParsedAnswerGivesTheSameTextsAsItsMessage) {
  // Nearly every text field is set to a non-empty value, so that any text lost while handing
  // strings from the parsed message shows up as a changed or empty dump entry.
  pb::Ad ad = fixtures::typicalAd(5, "full", "https://a-rather-long-origin.example");
  ad.mutable_ad_config()->set_orientation("landscape-orientation-as-sent");
  ad.mutable_ad_config()->set_recommended_layout("three-images-in-a-row-layout");
  ad.mutable_material()->add_image_list("https://a-rather-long-origin.example/one.png");
  ad.mutable_material()->add_image_list("https://a-rather-long-origin.example/two.png");
  ad.mutable_material()->set_html_snippet(std::string(300, 'h'));
  ad.mutable_click_info()->set_app_store_id("id-1234567890123456");
  ad.mutable_click_info()->set_mini_program_path("pages/index/index?from=ad");
  ad.mutable_click_info()->set_package_name("com.example.a-long-package-name");
  ad.mutable_click_info()->set_deep_link_url("example-app://open/a-long-deep-link");
  ad.mutable_app_info()->set_icp_license("ICP-licence-number-0000001");
  ad.mutable_click_info()->set_universal_link("https://a-rather-long-origin.example/open");
  ad.mutable_base_info()->set_experiment_id("experiment-with-a-long-id");
  ad.mutable_material()->set_html_url("https://a-rather-long-origin.example/page.html");
  ad.mutable_material()->set_video_mime_type("video/mp4; codecs=avc1");
  ad.mutable_material()->set_video_cover_url("https://a-rather-long-origin.example/cover.jpg");
  ad.mutable_template_info()->set_endcard_template_id("endcard-template-long-id");
  ad.mutable_reward_info()->set_reward_name("a reward name of some length");
  ad.mutable_auto_interaction_info()->set_sample_salt("salt-with-more-than-sixteen-bytes");
  auto* skan = ad.mutable_skad_network_info();
  skan->set_version("4.0");
  skan->set_source_app_id("1234567890-source-app");
  skan->add_network_ids("first-network.skadnetwork");
  skan->add_network_ids("second-network.skadnetwork");
  (*ad.mutable_track()->mutable_macros())["__LONG_MACRO_NAME__"] = "a macro value longer than sixteen";
  pb::AdResponse response;
  response.set_request_id("answer-request-id-0001");
  *response.mutable_data()->mutable_ad() = ad;
  *response.mutable_data()->add_ads() = ad;

  // The same ad is sent both as data.ad and in data.ads, so the parsed list should hold two models
  // with the same texts.
  auto parsed = KavrelAdResponseData::responseDataListFromAdResponseData(bytes(response), 5000, nullptr);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 2u);
  // The reference is converted directly from the message in memory, under the same answer id and
  // time as the parsed answer.
  const auto built = KavrelAdResponseData::responseDataFromProtoAd(ad, "answer-request-id-0001", "1.1", 5000);
  const nlohmann::json expected = textsOf(*built);
  // Orientation and layout are each read into both the response config and the display config from
  // one field, and both copies must hold the text.
  EXPECT_EQ(expected["adConfigOrientation"], "landscape-orientation-as-sent");
  EXPECT_EQ(expected["configLayout"], "three-images-in-a-row-layout");
  EXPECT_EQ(expected["adConfigLayout"], "three-images-in-a-row-layout");
  EXPECT_EQ(expected["macros"]["__LONG_MACRO_NAME__"], "a macro value longer than sixteen");
  EXPECT_EQ(expected["skanIds"].size(), 2u);
  // Every text the dump holds arrived; none of them is empty.
  for (const auto& [name, value] : expected.items()) {
    if (value.is_string()) {
      EXPECT_FALSE(value.get<std::string>().empty()) << name;
    }
  }
  // Each parsed model must dump exactly like the reference, including nulls, lists, SKAdNetwork
  // ids and macros.
  for (const auto& data : *parsed) EXPECT_EQ(textsOf(*data), expected);
  EXPECT_EQ((*parsed)[1]->responseRequestId(), "answer-request-id-0001");

  // An answer already parsed by the caller is converted from that message, which stays as it was.
  pb::AdResponse reread;
  const auto wire = bytes(response);
  ASSERT_TRUE(reread.ParseFromArray(wire.data(), static_cast<int>(wire.size())));
  // This reader takes a message and a receive time, has no error output, and returns a plain
  // vector.
  const auto fromMessage = KavrelAdResponseData::responseDataListFromParsedAdResponse(reread, 5000);
  ASSERT_EQ(fromMessage.size(), 2u);
  EXPECT_EQ(textsOf(*fromMessage[1]), expected);
  // After conversion, the caller's message still holds its texts, both in data.ad and in the first
  // entry of data.ads.
  for (const pb::Ad* kept : {&reread.data().ad(), &reread.data().ads(0)}) {
    EXPECT_EQ(kept->ad_config().orientation(), "landscape-orientation-as-sent");
    EXPECT_EQ(kept->material().html_snippet(), std::string(300, 'h'));
    EXPECT_EQ(kept->track().macros().at("__LONG_MACRO_NAME__"), "a macro value longer than sixteen");
  }
}

// A message built in memory may hold bytes that are not UTF-8: each such text becomes "", in whichever way
// the field is read (always, optional, optional with "" for absent, in a list or a map).
TEST_F(AdResponseConversionTest, BuiltMessageTextsThatAreNotUtf8BecomeEmpty) {
  // Bytes 0xff and 0xfe never occur in valid UTF-8. The message is built in memory and not parsed,
  // so the text reaches the converter as it is.
  const std::string bad = "ok\xff\xfe-not-utf8-and-long-enough";
  pb::Ad ad = fixtures::typicalAd(6, "rv", "https://srv");
  ad.mutable_base_info()->set_request_id(bad);
  ad.mutable_base_info()->set_campaign_id(bad);
  ad.mutable_material()->set_title(bad);
  ad.mutable_click_info()->set_deep_link_url(bad);
  ad.mutable_click_info()->set_fallback_url(bad);
  // Only the first required macro of the first URL of the first event is replaced, so the list
  // keeps its length of one.
  ad.mutable_track()->mutable_events(0)->mutable_urls(0)->set_required_macros(0, bad);
  (*ad.mutable_track()->mutable_macros())["__CAMPAIGN__"] = bad;
  auto data = convert(ad);
  EXPECT_EQ(data->baseInfo()->requestId(), "");
  EXPECT_EQ(data->baseInfo()->campaignId(), "");
  EXPECT_EQ(data->material()->title(), "");
  EXPECT_EQ(data->clickInfo()->deepLinkUrl(), "");
  EXPECT_EQ(data->clickInfo()->fallbackUrl(), "");
  // The invalid entry stays in the list as "" instead of being dropped.
  EXPECT_EQ(data->adTracking()->events()[0]->URLs()[0]->requiredMacros(), std::vector<std::string>{""});
  EXPECT_EQ(data->adTracking()->macros().at("__CAMPAIGN__"), "");
  // The valid texts beside them arrive as sent.
  EXPECT_EQ(data->adId(), "rv");
  EXPECT_EQ(data->interactionType(), "browser");
  EXPECT_EQ(data->rewardName(), "金币");
}

// The first arena block of a thread grows after an answer that outgrew it; answers of every size still
// read whole, the large one twice in a row (the second time inside the grown block).
TEST_F(AdResponseConversionTest, AnswersOfEverySizeReadWholeOnOneThread) {
  // Builds an answer of the given number of fixture ads. Each ad has a 200-character path in its
  // origin, so the answer size grows with the count.
  const auto answer = [](int ads) {
    pb::AdResponse response;
    for (int i = 0; i < ads; ++i) {
      *response.mutable_data()->add_ads() =
          fixtures::typicalAd(4, "ad-" + std::to_string(i), "https://t.example/" + std::string(200, 'p'));
    }
    return bytes(response);
  };
  // The sizes grow, repeat, shrink, jump to the largest, then drop to one ad, all on this thread.
  for (const int ads : {1, 60, 60, 2, 400, 1}) {
    auto list = KavrelAdResponseData::responseDataListFromAdResponseData(answer(ads), 5000, nullptr);
    ASSERT_TRUE(list.has_value()) << ads;
    ASSERT_EQ(list->size(), static_cast<size_t>(ads));
    // Checking the last ad's id and a long URL shows that the whole answer was read, down to its
    // final text.
    EXPECT_EQ(list->back()->adId(), "ad-" + std::to_string(ads - 1));
    EXPECT_EQ(list->back()->imageUrl(),
              "https://t.example/" + std::string(200, 'p') + "/media/images/native.jpg")
        << ads;
  }
}

// A conversion that throws (here: reading the receive time) still gives the thread's parse block back, so
// the next answer on this thread is parsed in it again instead of on the heap.
TEST_F(AdResponseConversionTest, AConversionThatThrowsGivesTheThreadsParseBlockBack) {
  namespace dispatch = kavrel::platform::dispatch;
  // nowMs always throws, so any conversion given a receive time of 0 throws while this clock is
  // installed.
  struct FailingClock final : dispatch::Clock {
    int64_t nowMs() const override { throw std::runtime_error("no time"); }
    int64_t monotonicMs() const override { return 0; }
  };
  pb::AdResponse response;
  *response.mutable_data()->add_ads() = fixtures::typicalAd(4, "thrown", "https://t.example");
  const auto answer = bytes(response);

  // Counts parses done in this thread's arena block, so only the difference across this test
  // matters.
  const size_t before = KavrelAdResponseParsesInThreadBlockForTesting();
  const auto installed = dispatch::sharedClock();
  dispatch::setClockForTesting(std::make_shared<FailingClock>());
  // 0: the conversion asks the clock when the answer came.
  EXPECT_THROW(KavrelAdResponseData::responseDataListFromAdResponseData(answer, 0, nullptr),
               std::runtime_error);
  // The original clock is restored before any ASSERT can return early, so later tests never see
  // the throwing clock.
  dispatch::setClockForTesting(installed);
  // One more parse in the block means the throwing conversion had parsed there.
  ASSERT_EQ(KavrelAdResponseParsesInThreadBlockForTesting(), before + 1);

  const auto list = KavrelAdResponseData::responseDataListFromAdResponseData(answer, 0, nullptr);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front()->adId(), "thrown");
  // The next answer was parsed in the block again, so the throw had handed the block back.
  EXPECT_EQ(KavrelAdResponseParsesInThreadBlockForTesting(), before + 2);
}

}  // namespace
