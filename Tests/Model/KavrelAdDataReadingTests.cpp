/*
 * Checks KavrelAdDataReader::read, which calls one getter of KavrelAdDataReading through a member
 * pointer and returns the getter's empty value when the ad is null or the getter throws. One test
 * reads a built KavrelAdResponseData through the interface, from both a shared_ptr and a raw
 * pointer. The other passes ThrowingAd and a null pointer and expects nullopt, "", empty vectors,
 * 0, false or nullptr for each kind of getter.
 */
#include <KavrelAdSDK/KavrelImage.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using R = KavrelAdDataReading;
using Reader = KavrelAdDataReader;

// An ad whose every getter throws, as a wrapper might whose ad went bad.
class ThrowingAd final : public KavrelAdDataReading {
 public:
  // [[noreturn]] lets every override below end in this call without a return statement of its
  // type.
  [[noreturn]] static void fail() { throw std::runtime_error("broken ad"); }
  std::optional<std::string> adId() const override { fail(); }
  std::optional<std::string> requestId() const override { fail(); }
  std::optional<int64_t> ecpm() const override { fail(); }
  bool isExpired() const override { fail(); }
  std::optional<std::string> title() const override { fail(); }
  std::optional<std::string> adDescription() const override { fail(); }
  std::optional<std::string> source() const override { fail(); }
  std::string ctaText() const override { fail(); }
  std::optional<std::string> imageUrl() const override { fail(); }
  std::optional<std::string> iconUrl() const override { fail(); }
  std::optional<std::string> videoUrl() const override { fail(); }
  std::optional<std::string> videoCoverUrl() const override { fail(); }
  std::optional<std::string> imageMimeType() const override { fail(); }
  std::string materialType() const override { fail(); }
  std::vector<std::string> imageList() const override { fail(); }
  std::vector<std::shared_ptr<const KavrelImage>> imageObjects() const override { fail(); }
  int64_t imageWidth() const override { fail(); }
  int64_t imageHeight() const override { fail(); }
  int64_t videoWidth() const override { fail(); }
  int64_t videoHeight() const override { fail(); }
  int64_t videoDuration() const override { fail(); }
  std::optional<std::string> templateNumber() const override { fail(); }
  std::optional<std::string> clickUrl() const override { fail(); }
  std::optional<std::string> interactionType() const override { fail(); }
  std::optional<std::string> deepLinkUrl() const override { fail(); }
  std::optional<std::string> packageName() const override { fail(); }
  std::optional<std::string> appStoreUrl() const override { fail(); }
  std::optional<std::string> fallbackUrl() const override { fail(); }
  std::optional<std::string> apkUrl() const override { fail(); }
  std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo() const override { fail(); }
  std::shared_ptr<const KavrelAppInfo> appInfo() const override { fail(); }
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { fail(); }
};

// Builds an ad from base info, material and template info. withClickInfo decides whether a click
// block exists, so a click field that is absent can be told apart from one stored as "".
std::shared_ptr<const KavrelAdResponseData> loadedAd(bool withClickInfo) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "ad-9";
  base.requestId = "req-9";
  base.ecpm = 42;
  // The icon URL lives in the base info, not in the material.
  base.iconUrl = "https://img.kavrel.example/icon.png";
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.title = "Title";
  material.imageUrl = "https://img.kavrel.example/a.png";
  // Carries an empty second entry: read returns both entries and both image objects, so empty
  // entries are not filtered out.
  material.imageList = {"https://img.kavrel.example/a.png", ""};
  material.imageWidth = 640;
  // Stored in milliseconds and read back through videoDuration() unchanged.
  material.videoDurationMs = 15'000;
  fields.material = KavrelAdResponseMaterial::create(material);
  // Only the first template value is used by the test; the second is left absent.
  fields.templateInfo = KavrelAdResponseTemplateInfo::create(std::string("40010"), std::nullopt);
  if (withClickInfo) {
    KavrelAdResponseClickInfo::Fields click;
    click.clickType = "deeplink";
    click.clickUrl = "https://land.kavrel.example";
    click.deepLinkUrl = "";  // the server's "not sent"
    click.appStoreId = "id123";
    fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  }
  // Fields are moved in; the local is not used afterwards.
  return KavrelAdResponseData::create(std::move(fields));
}

TEST(AdDataReadingTest, TheLoadedAdAnswersThroughTheInterface) {
  kavrel::test::TestEnvironment env;
  // Held as the interface type, so every read goes through the virtual getters and not
  // KavrelAdResponseData's own methods.
  const std::shared_ptr<const KavrelAdDataReading> ad = loadedAd(true);
  EXPECT_EQ(Reader::read(ad, &R::adId), "ad-9");
  EXPECT_EQ(Reader::read(ad, &R::requestId), "req-9");
  EXPECT_EQ(Reader::read(ad, &R::ecpm), 42);
  EXPECT_EQ(Reader::read(ad, &R::title), "Title");
  // The material was given no description, so the optional comes back empty.
  EXPECT_EQ(Reader::read(ad, &R::adDescription), std::nullopt);
  // No CTA info was set, so the getter gives the library's default CTA text.
  EXPECT_EQ(Reader::read(ad, &R::ctaText), KavrelAdResponseDefaultCTAText);
  EXPECT_EQ(Reader::read(ad, &R::iconUrl), "https://img.kavrel.example/icon.png");
  EXPECT_EQ(Reader::read(ad, &R::imageList).size(), 2u);
  EXPECT_EQ(Reader::read(ad, &R::imageObjects).size(), 2u);
  EXPECT_EQ(Reader::read(ad, &R::imageWidth), 640);
  EXPECT_EQ(Reader::read(ad, &R::videoDuration), 15'000);
  EXPECT_EQ(Reader::read(ad, &R::templateNumber), "40010");
  // interactionType reports the click block's clickType.
  EXPECT_EQ(Reader::read(ad, &R::interactionType), "deeplink");
  EXPECT_EQ(Reader::read(ad, &R::clickInfo)->appStoreId(), "id123");
  // appInfo and adConfig were never supplied, yet both are non-null: the data object fills in
  // defaults.
  EXPECT_NE(Reader::read(ad, &R::appInfo), nullptr);
  EXPECT_NE(Reader::read(ad, &R::adConfig), nullptr);

  // Click fields keep their stored form: "" where the server sent nothing, absent without a click block.
  EXPECT_EQ(Reader::read(ad, &R::deepLinkUrl), "");
  EXPECT_EQ(Reader::read(loadedAd(false).get(), &R::deepLinkUrl), std::nullopt);
}

TEST(AdDataReadingTest, AThrowingGetterOrNoAdReadsAsAbsent) {
  const ThrowingAd broken;
  // The same checks run for a getter that throws and for no ad at all, since read treats both
  // alike.
  for (const KavrelAdDataReading* ad :
       {static_cast<const KavrelAdDataReading*>(&broken), static_cast<const KavrelAdDataReading*>(nullptr)}) {
    SCOPED_TRACE(ad ? "throwing" : "null");
    EXPECT_EQ(Reader::read(ad, &R::title), std::nullopt);
    EXPECT_EQ(Reader::read(ad, &R::ecpm), std::nullopt);
    EXPECT_EQ(Reader::read(ad, &R::ctaText), "");
    EXPECT_EQ(Reader::read(ad, &R::materialType), "");
    EXPECT_TRUE(Reader::read(ad, &R::imageList).empty());
    EXPECT_TRUE(Reader::read(ad, &R::imageObjects).empty());
    EXPECT_EQ(Reader::read(ad, &R::videoDuration), 0);
    // A failed or missing read counts as not expired.
    EXPECT_FALSE(Reader::read(ad, &R::isExpired));
    EXPECT_EQ(Reader::read(ad, &R::appInfo), nullptr);
    EXPECT_EQ(Reader::read(ad, &R::clickInfo), nullptr);
  }
}

}  // namespace
