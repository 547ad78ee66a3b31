/*
 * Checks the value types of the ad SDK: parsing an ad type and an orientation out of a template
 * id, exact name checks, the slot id rule, slot builders and copies (including a format's own slot
 * subclass), and the meta, bid result and image records with their description text. Missing
 * optionals are written as '(null)' in descriptions. Copies of these records return the same
 * object.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelAdSlot.h>
#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelBidResult.h>
#include <KavrelAdSDK/KavrelImage.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "Sources/Core/Types/KavrelOrientation.h"
#include "Sources/Model/KavrelClickSource.h"

namespace {
using nlohmann::json;

TEST(KavrelAdTypeTest, TemplateIdsParseToTypeAndOrientation) {
  struct Case {
    const char* templateId;
    std::optional<std::string> adType;
    std::optional<std::string> orientation;
  };
  // A type is found only as an exact lowercase prefix followed by "_", so "reward_video" alone and
  // "Banner_..." give none. An orientation needs the lowercase word right after that prefix,
  // followed by "_" and a final token. The commented cases below show what breaks it.
  const Case cases[] = {
      {"reward_video_portrait_10010", "reward_video", "portrait"},
      {"interstitial_landscape_20110", "interstitial", "landscape"},
      {"splash_landscape_30110", "splash", "landscape"},
      {"native_portrait_1", "native", "portrait"},
      {"endcard_portrait_2", "endcard", "portrait"},
      {"banner_landscape_3", "banner", "landscape"},
      {"reward_video_portrait", "reward_video", std::nullopt},          // no "_" after the orientation
      {"reward_video_portrait_x_10010", "reward_video", std::nullopt},  // extra token before the number
      {"reward_video__10010", "reward_video", std::nullopt},            // "_" at the start of the rest
      {"reward_video_Portrait_1", "reward_video", std::nullopt},
      {"reward_video_", "reward_video", std::nullopt},
      {"rewardvideo_portrait_10010", std::nullopt, std::nullopt},
      {"reward_video", std::nullopt, std::nullopt},
      {"native_template_portrait_1", "native", std::nullopt},
      {"Banner_portrait_1", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateId);
    EXPECT_EQ(KavrelAdType::parseFromTemplateId(c.templateId), c.adType);
    EXPECT_EQ(KavrelOrientation::parseFromTemplateId(c.templateId), c.orientation);
  }
}

TEST(KavrelAdTypeTest, ValidNamesAreExact) {
  // isValid accepts only these exact names, with no change of case or trimming.
  for (const char* name : {KavrelAdTypeRewardVideo, KavrelAdTypeInterstitial, KavrelAdTypeSplash,
                           KavrelAdTypeNative, KavrelAdTypeEndcard, KavrelAdTypeBanner}) {
    EXPECT_TRUE(KavrelAdType::isValid(name)) << name;
  }
  for (const char* name : {"Banner", "native_template", "native_self_render", "", " banner"}) {
    EXPECT_FALSE(KavrelAdType::isValid(name)) << name;
  }
  EXPECT_TRUE(KavrelOrientation::isValid(KavrelOrientationPortrait));
  EXPECT_TRUE(KavrelOrientation::isValid(KavrelOrientationLandscape));
  EXPECT_FALSE(KavrelOrientation::isValid("Portrait"));
  EXPECT_FALSE(KavrelOrientation::isValid(""));
  EXPECT_STREQ(KavrelAdTypeRewardVideo, "reward_video");
  EXPECT_STREQ(KavrelOrientationLandscape, "landscape");
  EXPECT_STREQ(KavrelClickSourceUser, "user");
  EXPECT_STREQ(KavrelClickSourceAuto, "auto");
}

TEST(KavrelAdSlotTest, SlotIdRule) {
  // A valid slot id has 1 to 64 characters, all ASCII letters, digits, "_" or "-". 64 characters
  // pass and 65 fail. The embedded NUL case needs its explicit length of 3 to keep the bytes after
  // the NUL.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"slot_01-A", true},
      {"___---", true},
      {"slot 1", false},
      {"slot.1", false},
      {" slot1", false},  // not trimmed before the test
      {"slot1\n", false},
      {"slotä", false},
      {"槽位", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(KavrelAdSlot::isValidSlotId(id), valid) << id;
}

// A format's slot, built the way the ad formats build theirs.
class TestFormatSlot final : public KavrelAdSlot {
 public:
  // The constructor is private, so make is the only way to build one. It gives a shared pointer to
  // const, like the SDK's own slots.
  static std::shared_ptr<const TestFormatSlot> make(std::string_view id, int extra) {
    return std::shared_ptr<const TestFormatSlot>(new TestFormatSlot(id, extra));
  }
  int extra() const { return extra_; }

 private:
  // The KavrelAdSlot constructor trims the id, as the "  fmt  " case later shows.
  TestFormatSlot(std::string_view id, int extra) : KavrelAdSlot(id), extra_(extra) {}
  int extra_;
};

TEST(KavrelAdSlotTest, BuilderTrimsAndCopyIsTheSameObject) {
  // build trims white space, including tabs, newlines and the ideographic space U+3000. It never
  // validates, so "bad id!" passes through.
  EXPECT_EQ(KavrelAdSlot::builder()->build()->slotId(), "");
  EXPECT_EQ(KavrelAdSlot::builder()->withSlotId(" \t slot_1\n\u3000")->build()->slotId(), "slot_1");
  EXPECT_EQ(KavrelAdSlot::builder()->withSlotId("")->build()->slotId(), "");
  EXPECT_EQ(KavrelAdSlot::builder()->withSlotId("bad id!")->build()->slotId(), "bad id!");  // not validated

  auto builder = KavrelAdSlot::builder();
  // withSlotId returns the same builder, which keeps the raw text. Trimming only happens at build.
  EXPECT_EQ(builder->withSlotId(" raw "), builder);
  EXPECT_EQ(builder->slotId(), " raw ");

  const auto slot = builder->build();
  // copy of an immutable slot returns the same pointer. For a subclass that keeps the dynamic
  // type, as the cast below shows.
  EXPECT_EQ(slot->copy(), slot);

  const auto formatSlot = TestFormatSlot::make("  fmt  ", 7);
  const std::shared_ptr<const KavrelAdSlot> asBase = formatSlot;
  EXPECT_EQ(asBase->slotId(), "fmt");
  EXPECT_EQ(asBase->copy(), asBase);
  EXPECT_NE(std::dynamic_pointer_cast<const TestFormatSlot>(asBase->copy()), nullptr);
}

TEST(KavrelAdMetaTest, HoldsValuesAndDescribesThem) {
  // ecpm is optional and left out below. Whole values print without a fraction, so 300.0 prints as
  // 300.
  const auto meta = KavrelAdMeta::create("req", "load", "ad", "slot", 12.5);
  EXPECT_EQ(meta->requestId(), "req");
  EXPECT_EQ(meta->loadId(), "load");
  EXPECT_EQ(meta->adId(), "ad");
  EXPECT_EQ(meta->slotId(), "slot");
  EXPECT_EQ(meta->ecpm(), 12.5);
  EXPECT_EQ(meta->copy(), meta);
  EXPECT_EQ(meta->description(),
            "AdMeta{requestId='req', loadId='load', adId='ad', slotId='slot', ecpm=12.5}");

  const auto sparse = KavrelAdMeta::create(std::nullopt, "load", std::nullopt, "slot");
  EXPECT_EQ(sparse->ecpm(), std::nullopt);
  EXPECT_EQ(sparse->description(),
            "AdMeta{requestId='(null)', loadId='load', adId='(null)', slotId='slot', ecpm=(null)}");
  EXPECT_EQ(KavrelAdMeta::create("r", "l", "a", "s", 300.0)->description(),
            "AdMeta{requestId='r', loadId='l', adId='a', slotId='s', ecpm=300}");
}

TEST(KavrelBidResultTest, KeepsStringsAsGivenAndDefaultsUserInfo) {
  // Strings are kept untrimmed (" slot "), and a null userInfo becomes an empty JSON object.
  const auto result =
      KavrelBidResult::create("splash", " slot ", std::nullopt, true, "1.50", "0.9", std::nullopt, nullptr);
  EXPECT_TRUE(result->isWin());
  EXPECT_EQ(result->adType(), "splash");
  EXPECT_EQ(result->slotId(), " slot ");
  EXPECT_EQ(result->loadId(), std::nullopt);
  EXPECT_EQ(result->winPrice(), "1.50");
  EXPECT_EQ(result->secondPrice(), "0.9");
  EXPECT_EQ(result->lossReason(), std::nullopt);
  EXPECT_EQ(result->userInfo(), json::object());
  EXPECT_EQ(result->copy(), result);

  json info = {{"bidder", "x"}, {"round", 2}};
  const auto loss =
      KavrelBidResult::create(std::nullopt, "s", "l", false, std::nullopt, std::nullopt, "outbid", info);
  // Changing the caller's json afterwards leaves the record's userInfo as it was.
  info["bidder"] = "changed";  // the record keeps its own copy
  EXPECT_FALSE(loss->isWin());
  EXPECT_EQ(loss->lossReason(), "outbid");
  EXPECT_EQ(loss->userInfo(), (json{{"bidder", "x"}, {"round", 2}}));
  // A userInfo that is not an object, here an array, is replaced by an empty object.
  EXPECT_EQ(KavrelBidResult::create("a", "b", "c", false, "", "", "", json::array({1}))->userInfo(),
            json::object());
}

TEST(KavrelImageTest, StoresWhatItIsGiven) {
  const auto image = KavrelImage::create("https://img.example/a.png", 640, 360, "image/png");
  EXPECT_EQ(image->url(), "https://img.example/a.png");
  EXPECT_EQ(image->width(), 640);
  EXPECT_EQ(image->height(), 360);
  EXPECT_EQ(image->mimeType(), "image/png");
  EXPECT_EQ(image->copy(), image);

  // Width and height are stored without any range check.
  const auto bare = KavrelImage::create(std::nullopt, 0, -1, std::nullopt);
  EXPECT_EQ(bare->url(), std::nullopt);
  EXPECT_EQ(bare->height(), -1);  // unchecked
  EXPECT_EQ(bare->mimeType(), std::nullopt);
}

TEST(KavrelImageTest, DescribesEveryField) {
  EXPECT_EQ(KavrelImage::create("https://img.example/a.png", 640, 360, "image/png")->description(),
            "KavrelImage{url='https://img.example/a.png', width=640, height=360, mimeType='image/png'}");
  // An entry of an ad's image list: URL only.
  EXPECT_EQ(KavrelImage::create("https://img.example/b.jpg", 0, 0, std::nullopt)->description(),
            "KavrelImage{url='https://img.example/b.jpg', width=0, height=0, mimeType='(null)'}");
  // An empty mime type prints as '' and a missing one as '(null)', so the two stay
  // distinguishable.
  EXPECT_EQ(KavrelImage::create(std::nullopt, -1, 5, "")->description(),
            "KavrelImage{url='(null)', width=-1, height=5, mimeType=''}");
}

}  // namespace
