/*
 * Checks KavrelAdResponseData: defaults for absent parts and request-id fallbacks, how
 * creativeType is derived from ad type and material and stored back into the material, expiry
 * counted from the receive time without overflow, the validity rule, the one-time update of the
 * video duration from a player, and the accessors that turn blanks into absent values. makeData
 * builds an ad from an AdShape, whose defaults give an id, adType 3, one-event tracking and a
 * fixed receive time of 1000 ms. Each case overrides only the members it tests, using designated
 * initializers.
 */
#include <KavrelAdSDK/KavrelImage.h>
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Support/Platform/TestEnvironment.h"

// GCC 12 flags the members a designated initializer leaves out, though they are value-initialised as
// meant: the Fields of each case name only what the case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using Material = KavrelAdResponseMaterial::Fields;

// Tracking with one event of type 1 and one URL. Every AdShape uses it by default, so ads pass the
// tracking part of isValid unless a case replaces it.
std::shared_ptr<const KavrelAdTracking> impressionTracking() {
  return KavrelAdTracking::create(
      1, {KavrelTrackingEvent::create(1, {KavrelTrackingURL::create("https://t/i", {})}, false, false)},
      KavrelAdTracking::MacroMap{});
}

// Every member has a default, so cases written with designated initializers name only what they
// change.
struct AdShape {
  std::string adId = "ad-1";
  int64_t adType = 3;
  // Lifetime in ms from the receive time; 0 and negatives never expire, as the expiry table shows.
  int64_t expireTime = 0;
  Material material;
  std::shared_ptr<const KavrelAdTracking> tracking = impressionTracking();
  // Fixed instead of read from the clock, so the expiry rows can use absolute times.
  int64_t receivedAtMs = 1000;
};

// Taken by value so callers can pass a braced AdShape; tracking may be null for the validity
// cases.
std::shared_ptr<const KavrelAdResponseData> makeData(AdShape shape) {
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = shape.adId;
  base.adType = shape.adType;
  base.expireTime = shape.expireTime;
  KavrelAdResponseData::Fields fields;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  fields.material = KavrelAdResponseMaterial::create(shape.material);
  fields.adTracking = shape.tracking;
  fields.responseReceivedAtMs = shape.receivedAtMs;
  return KavrelAdResponseData::create(std::move(fields));
}

class AdResponseDataTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(AdResponseDataTest, AbsentPartsGetDefaultsAndIdsFallBack) {
  KavrelAdResponseData::Fields fields;
  // Empty base fields, so adId is stored as "" and there is no request id of its own.
  fields.baseInfo = KavrelAdResponseBaseInfo::create({});
  fields.ctaInfo = KavrelAdResponseCtaInfo::create("");
  fields.responseRequestId = "answer-req";
  // An empty API version reads as absent.
  fields.responseApiVersion = "";
  auto data = KavrelAdResponseData::create(std::move(fields));

  EXPECT_EQ(data->baseInfo()->adId(), "");
  // The base info keeps "" but the data-level accessor reports no id.
  EXPECT_FALSE(data->adId().has_value());
  EXPECT_EQ(data->requestId(), "answer-req");
  EXPECT_FALSE(data->responseApiVersion().has_value());
  EXPECT_EQ(data->ctaText(), "立即安装");
  // With no receive time given, create stamps the test clock's current time.
  EXPECT_EQ(data->responseReceivedAtMs(), env_.clock()->nowMs());
  // Absent tracking is the shared empty instance, not a new object.
  EXPECT_EQ(data->adTracking().get(), KavrelAdTracking::emptyTracking().get());
  EXPECT_EQ(data->appInfo()->appName(), "");
  EXPECT_EQ(data->advertiserAppInfo()->appName(), "");
  EXPECT_EQ(*data->adConfig(), *KavrelAdConfig::defaultConfig());
  EXPECT_EQ(data->closeDelayMs(), 0);
  EXPECT_EQ(data->splashDurationMs(), 5000);
  EXPECT_EQ(data->creativeType(), 0);  // no material at all
  EXPECT_TRUE(data->imageObjects().empty());
  // The object is shared rather than duplicated: copy() returns the same pointer.
  EXPECT_EQ(data->copy().get(), data.get());

  KavrelAdResponseBaseInfo::Fields base;
  base.requestId = "own-req";
  KavrelAdResponseData::Fields withOwn;
  withOwn.baseInfo = KavrelAdResponseBaseInfo::create(base);
  withOwn.responseRequestId = "answer-req";
  EXPECT_EQ(KavrelAdResponseData::create(std::move(withOwn))->requestId(), "own-req");
}

TEST_F(AdResponseDataTest, CreativeTypeIsDerivedAndWrittenBack) {
  struct Case {
    const char* name;
    int64_t adType;
    Material material;
    int64_t expected;
  };
  const std::vector<std::string> threeImages{"https://i/1", "https://i/2", "https://i/3"};
  // Video beats a group, and whitespace-only URLs count as missing. A group needs at least two
  // non-blank list entries ({1, " ", 2} gives 4; {1, ""} falls back to the image, 1). A snippet
  // alone gives 5 and nothing gives 0. For adType 2 the server's 2 is kept only with an image, and
  // HTML, video or a group override the server's value.
  const std::vector<Case> cases = {
      {"video wins over a group", 3, {.imageList = threeImages, .videoUrl = "https://v"}, 3},
      {"blank video, group of two",
       3,
       {.imageList = {"https://i/1", " ", "https://i/2"}, .videoUrl = "  "},
       4},
      {"one list entry and an image", 3, {.imageUrl = "https://i", .imageList = {"https://i/1", ""}}, 1},
      {"only a snippet", 1, {.htmlSnippet = "<p>hi</p>"}, 5},
      {"nothing", 6, {.imageUrl = " \n"}, 0},
      {"banner keeps server 2 with an image", 2, {.creativeType = 2, .imageUrl = "https://i"}, 2},
      {"banner prefers html to an image",
       2,
       {.creativeType = 1, .imageUrl = "https://i", .htmlUrl = "https://h"},
       5},
      {"banner server 2 without image", 2, {.creativeType = 2, .htmlUrl = "https://h"}, 5},
      {"banner with only video", 2, {.videoUrl = "https://v"}, 3},
      {"banner group beats image",
       2,
       {.creativeType = 1, .imageUrl = "https://i", .imageList = threeImages},
       4},
  };
  for (const auto& c : cases) {
    auto data = makeData({.adType = c.adType, .material = c.material});
    EXPECT_EQ(data->creativeType(), c.expected) << c.name;
    // The derived value is written back into the material.
    EXPECT_EQ(data->material()->creativeType(), c.expected) << c.name;
    // A second read returns the same value as the first.
    EXPECT_EQ(data->creativeType(), c.expected) << c.name << " (second read)";
  }
  // 0 and 7 both map to "unknown"; 1 to 5 have their own names.
  for (auto [type, name] : std::vector<std::pair<int64_t, const char*>>{{0, "unknown"},
                                                                        {1, "image"},
                                                                        {2, "image_text"},
                                                                        {3, "video"},
                                                                        {4, "image_group"},
                                                                        {5, "html5_rich"},
                                                                        {7, "unknown"}}) {
    EXPECT_EQ(KavrelAdResponseData::materialTypeNameForCreativeType(type), name);
  }
  // The snippet yields 5, whose name is "html5_rich".
  EXPECT_EQ(makeData({.material = {.htmlSnippet = "<b/>"}})->materialType(), "html5_rich");
}

TEST_F(AdResponseDataTest, ExpiryCountsFromTheReceiveTimeAndNeverOverflows) {
  const int64_t max = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t received, lifetime, now;
    bool expired;
  } cases[] = {
      {1000, 0, max, false},   {1000, -5, max, false},      {1000, 500, 1500, false},
      {1000, 500, 1501, true}, {max - 10, 500, max, false}, {max - 500, 500, max, false},
      {1, max, max, false},
  };
  for (const auto& c : cases) {
    auto data = makeData({.expireTime = c.lifetime, .receivedAtMs = c.received});
    EXPECT_EQ(data->isExpiredAtTimeMs(c.now), c.expired)
        << c.received << " + " << c.lifetime << " at " << c.now;
  }
  // Receive time taken from the test clock, so advancing that clock ages the ad.
  auto live = makeData({.expireTime = 60'000, .receivedAtMs = env_.clock()->nowMs()});
  EXPECT_FALSE(live->isExpired());
  env_.clock()->advance(60'001);
  // 60,001 ms is one past the 60,000 ms lifetime, so the ad is expired.
  EXPECT_TRUE(live->isExpired());
}

TEST_F(AdResponseDataTest, ValidityNeedsIdMaterialAndImpression) {
  EXPECT_TRUE(makeData({.material = {.imageUrl = "https://i"}})->isValid());
  // An empty id alone makes the ad invalid.
  EXPECT_FALSE(makeData({.adId = "", .material = {.imageUrl = "https://i"}})->isValid());
  EXPECT_FALSE(makeData({.material = {.imageUrl = "https://i"}, .tracking = nullptr})->isValid());
  // Whitespace-only image and video URLs don't count as material.
  EXPECT_FALSE(makeData({.material = {.imageUrl = "  ", .videoUrl = "\t"}})->isValid());
  // Any list entry counts as material, even a blank one.
  EXPECT_TRUE(makeData({.material = {.imageList = {" "}}})->isValid());
  auto clickOnly = KavrelAdTracking::create(
      0, {KavrelTrackingEvent::create(2, {KavrelTrackingURL::create("https://c", {})}, false, false)},
      KavrelAdTracking::MacroMap{});
  // A tracking block with only a type-2 event fails validity, so isValid needs more than some
  // tracking being present.
  EXPECT_FALSE(makeData({.material = {.imageUrl = "https://i"}, .tracking = clickOnly})->isValid());
}

TEST_F(AdResponseDataTest, FirstPositivePlayerDurationWins) {
  auto data = makeData({.material = {.videoUrl = "https://v"}});
  // Zero and negative durations are refused and do not use up the one allowed update.
  EXPECT_FALSE(data->updateVideoDurationFromPlayer(0));
  EXPECT_FALSE(data->updateVideoDurationFromPlayer(-3));
  EXPECT_TRUE(data->updateVideoDurationFromPlayer(15'000));
  // Only the first positive value is stored; later ones return false and leave 15,000.
  EXPECT_FALSE(data->updateVideoDurationFromPlayer(16'000));
  EXPECT_EQ(data->videoDuration(), 15'000);
  // A duration from the server counts as known, so the player's value is refused.
  EXPECT_FALSE(makeData({.material = {.videoDurationMs = 9000}})->updateVideoDurationFromPlayer(15'000));

  // Players on several threads race for an unknown duration: exactly one stores.
  auto raced = makeData({.material = {.videoUrl = "https://v"}});
  std::atomic<int> stored{0};
  std::vector<std::thread> threads;
  for (int i = 1; i <= 8; ++i) {
    // Each thread offers a different duration (1000 to 8000 ms) and also reads creativeType, so
    // deriving the type races with the update.
    threads.emplace_back([&, i] {
      if (raced->updateVideoDurationFromPlayer(i * 1000)) stored.fetch_add(1);
      raced->creativeType();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored.load(), 1);
  EXPECT_GT(raced->videoDuration(), 0);
  // The video URL still yields creativeType 3 after the race.
  EXPECT_EQ(raced->material()->creativeType(), 3);
}

TEST_F(AdResponseDataTest, ConvenienceAccessorsNormaliseAsDocumented) {
  KavrelAdResponseClickInfo::Fields click;
  click.clickType = "";
  click.clickUrl = "https://land";
  click.deepLinkUrl = "";
  click.downloadUrl = "https://apk";
  KavrelAdResponseData::Fields fields;
  fields.baseInfo = KavrelAdResponseBaseInfo::create({.adId = "a", .iconUrl = ""});
  fields.material = KavrelAdResponseMaterial::create({.imageUrl = "",
                                                      .imageList = {"https://g/1", " "},
                                                      .title = "T",
                                                      .imageWidth = 640,
                                                      .imageMimeType = ""});
  fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  fields.rewardInfo = KavrelAdResponseRewardInfo::create("", 5, "tx");
  fields.templateInfo = KavrelAdResponseTemplateInfo::create("10010", "");
  auto data = KavrelAdResponseData::create(std::move(fields));

  EXPECT_FALSE(data->imageUrl().has_value());
  EXPECT_FALSE(data->iconUrl().has_value());
  EXPECT_EQ(data->title(), "T");
  // An empty clickType gives no interaction type, while the empty deepLinkUrl is returned as
  // stored.
  EXPECT_FALSE(data->interactionType().has_value());
  EXPECT_EQ(data->clickUrl(), "https://land");
  EXPECT_EQ(data->deepLinkUrl(), "");  // as stored, not normalised
  EXPECT_EQ(data->apkUrl(), "https://apk");
  EXPECT_EQ(data->imageMimeType(), "");
  // An empty reward name reads as absent; the amount and transaction id pass through.
  EXPECT_FALSE(data->rewardName().has_value());
  EXPECT_EQ(data->transId(), "tx");
  EXPECT_EQ(data->rewardAmount(), 5);
  EXPECT_EQ(data->templateNumber(), "10010");
  EXPECT_FALSE(data->endCardTemplateId().has_value());
  EXPECT_EQ(data->imageWidth(), 640);
  // Never set, so 0.
  EXPECT_EQ(data->imageHeight(), 0);
  // One object per list entry, blank ones included. The objects don't take the material's
  // imageWidth, so width is 0 and mimeType is absent.
  auto images = data->imageObjects();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1]->url(), " ");
  EXPECT_EQ(images[0]->width(), 0);
  EXPECT_FALSE(images[0]->mimeType().has_value());
  // A missing request id prints as '(null)'. hasImage is true from the list, yet creativeType is 0
  // for this adType-0 ad with a blank imageUrl and one non-blank list entry.
  EXPECT_EQ(
      data->description(),
      "AdResponseData{adId='a', requestId='(null)', adType=0, creativeType=0, hasVideo=false, hasImage=true, "
      "trackEvents=0}");

  // The rate is clamped to 0..10,000 basis points: 12,000 becomes 10,000 and -5 becomes 0.
  EXPECT_EQ(KavrelAdResponseAutoInteractionInfo::create(true, 12'000, "", {})->rateBasisPoints(), 10'000);
  EXPECT_EQ(KavrelAdResponseAutoInteractionInfo::create(true, -5, "", {})->rateBasisPoints(), 0);
}

}  // namespace
