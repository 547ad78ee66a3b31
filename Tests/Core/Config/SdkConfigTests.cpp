/*
 * Exercises the public configuration builder, the process-wide runtime timeout snapshot, the
 * user-info builder and the shared SDK object's state accessors. A configuration is made by
 * chaining with-setters on the builder from builderWithAppId and then calling build, and is read
 * back through accessors. A builder keeps its settings across builds, and each build yields a
 * separate object. The runtime snapshot is an immutable object that applySnapshot and reset swap
 * out whole, so earlier readers keep the values they got.
 */
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelUserInfo.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

class SdkConfigTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(SdkConfigTest, CredentialsAreTrimmedAndEveryOtherFieldHasItsDefault) {
  // The leading tab, trailing newline and U+3000 ideographic space are all trimmed, so trimming
  // covers non-ASCII whitespace as well as ASCII.
  auto config = KavrelSdkConfig::builderWithAppId(" \t app-1\n", "\u3000key-9 ")->build();
  EXPECT_EQ(config->appId(), "app-1");
  EXPECT_EQ(config->appKey(), "key-9");
  EXPECT_FALSE(config->isDebugMode());
  EXPECT_EQ(config->connectTimeoutMs(), 5000);
  EXPECT_EQ(config->readTimeoutMs(), 5000);
  EXPECT_EQ(config->privacyProvider(), nullptr);
  ASSERT_NE(config->userInfo(), nullptr);
  EXPECT_FALSE(config->userInfo()->hasUserId());
  // An unset category still reads 7, which maps to "other" below, so callers must test
  // hasAppCategory rather than the value.
  EXPECT_EQ(config->appCategory(), 7);
  EXPECT_FALSE(config->hasAppCategory());
  EXPECT_EQ(config->channelId(), "");
  EXPECT_TRUE(config->isUseSensor());
  EXPECT_EQ(config->coppaStatus(), 0);
  EXPECT_EQ(config->gdprConsentStatus(), 0);
  EXPECT_EQ(config->ccpaOptOutStatus(), 0);
  EXPECT_EQ(config->limitAdTrackingStatus(), 0);
  EXPECT_TRUE(config->isAllowShowNotify());
  EXPECT_EQ(config->directDownloadNetworkTypes(), std::set<int64_t>{1});
  // copy hands back the same shared object, not a new one.
  EXPECT_EQ(config->copy(), config);

  // Empty credentials are accepted; build neither rejects nor replaces them.
  auto blank = KavrelSdkConfig::builderWithAppId("", "")->build();
  EXPECT_EQ(blank->appId(), "");
  EXPECT_EQ(blank->appKey(), "");
}

TEST_F(SdkConfigTest, TimeoutsAreClampedWhenBuilt) {
  // Each pair is an input and its expected value. Zero and negatives fall back to 5000, values
  // from 1 through 60000 pass unchanged, and anything larger is capped at 60000. The INT64
  // extremes check that clamping does not overflow.
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {0, 5000}, {-5, 5000}, {1, 1}, {60000, 60000}, {60001, 60000}, {INT64_MIN, 5000}, {INT64_MAX, 60000}};
  for (const auto& [given, expected] : cases) {
    auto config = KavrelSdkConfig::builderWithAppId("a", "k")
                      ->withConnectTimeoutMs(given)
                      ->withReadTimeoutMs(given)
                      ->build();
    EXPECT_EQ(config->connectTimeoutMs(), expected) << given;
    EXPECT_EQ(config->readTimeoutMs(), expected) << given;
  }
}

TEST_F(SdkConfigTest, DirectDownloadNetworkTypesKeepOnlyZeroToFive) {
  auto builder = KavrelSdkConfig::builderWithAppId("a", "k");
  // From [0, 5, 6, -1, "2", 3.7, true] the result is {0, 1, 3, 5}: 6 and -1 are out of range, the
  // string is dropped, 3.7 becomes 3 and true becomes 1.
  EXPECT_EQ(builder->withDirectDownloadNetworkTypes(nlohmann::json::parse(R"([0, 5, 6, -1, "2", 3.7, true])"))
                ->build()
                ->directDownloadNetworkTypes(),
            (std::set<int64_t>{0, 1, 3, 5}));
  // An empty set or a JSON null leaves nothing, so the default {1} is used. The same builder is
  // reused, and each call replaces the earlier list rather than adding to it.
  EXPECT_EQ(
      builder->withDirectDownloadNetworkTypes(std::set<int64_t>{})->build()->directDownloadNetworkTypes(),
      std::set<int64_t>{1});
  EXPECT_EQ(builder->withDirectDownloadNetworkTypes(nlohmann::json())->build()->directDownloadNetworkTypes(),
            std::set<int64_t>{1});
  // Here 0 and 5 survive, so the default is not added.
  EXPECT_EQ(builder->withDirectDownloadNetworkTypes(std::set<int64_t>{0, 5, 6, -1})
                ->build()
                ->directDownloadNetworkTypes(),
            (std::set<int64_t>{0, 5}));
}

TEST_F(SdkConfigTest, AppCategoryWireNames) {
  // Categories 0 to 7 have their own names; 9 and -1 fall outside that range and map to "other",
  // as 7 does.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "game"},          {1, "social"},   {2, "tool"},  {3, "news"},  {4, "education"},
      {5, "entertainment"}, {6, "shopping"}, {7, "other"}, {9, "other"}, {-1, "other"}};
  for (const auto& [category, name] : cases)
    EXPECT_EQ(KavrelAppCategoryWireValue(category), name) << category;

  auto builder = KavrelSdkConfig::builderWithAppId("a", "k");
  EXPECT_FALSE(builder->build()->hasAppCategory());
  auto news = builder->withAppCategory(3)->build();
  EXPECT_TRUE(news->hasAppCategory());
  EXPECT_EQ(KavrelAppCategoryWireValue(news->appCategory()), std::string("news"));
}

TEST_F(SdkConfigTest, BuilderIsReusableAndEachBuildIsIndependent) {
  auto builder = KavrelSdkConfig::builderWithAppId("a", "k")->withChannelId("  ch-1 ");
  auto first = builder->build();
  // Changing the builder after the first build leaves first untouched, and withChannelId("")
  // clears the trimmed "ch-1" for later builds.
  auto second = builder->withDebugMode(true)->withChannelId("")->build();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->channelId(), "ch-1");
  EXPECT_FALSE(first->isDebugMode());
  EXPECT_EQ(second->channelId(), "");
  EXPECT_TRUE(second->isDebugMode());
}

TEST_F(SdkConfigTest, DescriptionShowsFlagsButNeverTheAppKey) {
  struct Provider : KavrelPrivacyProvider {};
  auto config = KavrelSdkConfig::builderWithAppId("app-1", "s3cr3t-key")
                    ->withPrivacyProvider(std::make_shared<Provider>())
                    ->withAppCategory(3)
                    ->withChannelId("c")
                    ->withCoppaStatus(2)
                    ->withDirectDownloadNetworkTypes(std::set<int64_t>{0, 5})
                    ->build();
  // The description prints YES/NO for flags and (null) for unset values, and shows the channel
  // only as hasChannelId.
  const std::string text = config->description();
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
  // rfind from position 0 can match only at the start, so comparing it to 0 is a starts-with
  // check; the text after "privacyProvider=<" is not compared.
  EXPECT_EQ(
      text.rfind("KavrelSdkConfig{appId='app-1', debugMode=NO, connectTimeoutMs=5000, readTimeoutMs=5000, "
                 "privacyProvider=<",
                 0),
      0u)
      << text;
  // Network types print as a parenthesised list with one value per line, indented four spaces,
  // inside braces.
  EXPECT_NE(
      text.find("appCategory=news, hasChannelId=YES, useSensor=YES, coppaStatus=2, gdprConsentStatus=0, "
                "ccpaOptOutStatus=0, limitAdTrackingStatus=0, allowShowNotify=YES, "
                "directDownloadNetworkTypes={(\n    0,\n    5\n)}}"),
      std::string::npos)
      << text;
  // A missing provider prints as (null), and user info is nested as its own description, which
  // gives presence flags only.
  EXPECT_NE(KavrelSdkConfig::builderWithAppId("a", "k")->build()->description().find(
                "privacyProvider=(null), userInfo=KavrelUserInfo{hasUserId=NO"),
            std::string::npos);
  EXPECT_NE(KavrelSdkConfig::builderWithAppId("a", "k")->build()->description().find("appCategory=(null)"),
            std::string::npos);
}

TEST_F(SdkConfigTest, RuntimeSnapshotClampsAndIsReplacedWholesale) {
  auto initial = KavrelSdkRuntimeConfig::snapshot();
  EXPECT_EQ(initial->connectTimeoutMs(), 5000);
  EXPECT_EQ(initial->readTimeoutMs(), 5000);
  EXPECT_TRUE(initial->isUseSensor());
  EXPECT_TRUE(initial->isAllowShowNotify());
  // While nothing is applied, snapshot keeps returning the same object.
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot(), initial);

  // create clamps like the builder: 60000 is kept, the read timeout 0 becomes 5000, and the 70000
  // below is capped at 60000.
  auto applied = KavrelSdkRuntimeConfigSnapshot::create(60000, 0, false, false);
  EXPECT_EQ(applied->connectTimeoutMs(), 60000);
  EXPECT_EQ(applied->readTimeoutMs(), 5000);
  EXPECT_EQ(KavrelSdkRuntimeConfigSnapshot::create(70000, -3, true, true)->connectTimeoutMs(), 60000);
  KavrelSdkRuntimeConfig::applySnapshot(applied);
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot(), applied);  // the object itself, not a copy

  // A reader keeps what it got; null applies a fresh default, as reset does.
  KavrelSdkRuntimeConfig::applySnapshot(nullptr);
  // applied was made with sensors off and keeps that value after being replaced, while the fresh
  // default that null installs has sensors on.
  EXPECT_FALSE(applied->isUseSensor());
  auto afterNull = KavrelSdkRuntimeConfig::snapshot();
  EXPECT_TRUE(afterNull->isUseSensor());
  KavrelSdkRuntimeConfig::reset();
  // reset installs a new object even though its values equal afterNull's, so identity, not
  // content, shows that it ran.
  EXPECT_NE(KavrelSdkRuntimeConfig::snapshot(), afterNull);
  EXPECT_EQ(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs(), 5000);
}

TEST_F(SdkConfigTest, UserInfoNormalisesAndDescribesPresenceOnly) {
  auto empty = KavrelUserInfo::empty();
  EXPECT_EQ(empty->userId(), "");
  EXPECT_EQ(empty->age(), 0);
  EXPECT_EQ(empty->gender(), 0);
  EXPECT_TRUE(empty->isPersonalizedAdEnabled());
  EXPECT_EQ(empty->interests(), "");
  EXPECT_FALSE(empty->hasPaidUser() || empty->hasNewUser() || empty->hasLoggedIn() || empty->hasUserId() ||
               empty->hasCountry() || empty->hasProvince() || empty->hasCity());

  // The builder trims strings and treats whitespace-only ones as unset, so city "   " leaves
  // hasCity false. Interests are trimmed, blank ones are dropped, duplicates are kept, and the
  // rest are joined with ';', giving "games;music;games".
  auto info = KavrelUserInfo::builder()
                  ->withUserId("  user-42 ")
                  ->withAge(30)
                  ->withGender(1)
                  ->withPaidUser(false)
                  ->withCountry(" CN ")
                  ->withCity("   ")
                  ->addInterest("  games ")
                  ->addInterest(" ")
                  ->addInterest("music")
                  ->addInterest("games")
                  ->build();
  EXPECT_EQ(info->userId(), "user-42");
  EXPECT_EQ(info->interests(), "games;music;games");
  // withPaidUser(false) records presence apart from the value: hasPaidUser is true while
  // isPaidUser is false.
  EXPECT_TRUE(info->hasPaidUser());
  EXPECT_FALSE(info->isPaidUser());
  EXPECT_FALSE(info->hasNewUser());
  EXPECT_EQ(info->country(), "CN");
  EXPECT_FALSE(info->hasCity());
  EXPECT_EQ(
      info->description(),
      "KavrelUserInfo{hasUserId=YES, hasAge=YES, hasGender=YES, personalizedAdEnabled=YES, hasInterests=YES, "
      "hasPaidUser=YES, hasNewUser=NO, hasLoggedIn=NO, hasCountry=YES, hasProvince=NO, hasCity=NO}");
  EXPECT_FALSE(KavrelUserInfo::builder()->withUserId("   ")->build()->hasUserId());
}

TEST_F(SdkConfigTest, SdkAccessorsFollowTheState) {
  auto sdk = KavrelSdk::sharedInstance();
  EXPECT_EQ(KavrelSdk::sharedInstance(), sdk);
  EXPECT_EQ(sdk->state(), KavrelSdkStateNotInitialized);
  EXPECT_FALSE(sdk->isInitialized());
  EXPECT_FALSE(sdk->isStarted());
  EXPECT_EQ(sdk->config(), nullptr);
  EXPECT_EQ(sdk->privacyProvider(), nullptr);

  struct Provider : KavrelPrivacyProvider {};
  auto provider = std::make_shared<Provider>();
  auto config = KavrelSdkConfig::builderWithAppId("a", "k")->withPrivacyProvider(provider)->build();
  struct Expect {
    int64_t state;
    bool initialized;
    bool started;
    const char* name;
  };
  // States 1 to 3 count as initialized, and only 3 counts as started; 4 is neither, even though it
  // follows 3.
  for (const Expect& e : {Expect{0, false, false, "NOT_INITIALIZED"}, Expect{1, true, false, "INITIALIZED"},
                          Expect{2, true, false, "STARTING"}, Expect{3, true, true, "STARTED"},
                          Expect{4, false, false, "ERROR"}}) {
    // setStateForTesting installs the config along with the state; the privacy provider is then
    // read from that config.
    KavrelSdkInternal::setStateForTesting(*sdk, e.state, config);
    EXPECT_EQ(sdk->isInitialized(), e.initialized) << e.state;
    EXPECT_EQ(sdk->isStarted(), e.started) << e.state;
    EXPECT_EQ(sdk->version(), "2.1.0");
    EXPECT_STREQ(KavrelSdk::stateName(e.state), e.name);
  }
  // The loop ended in state 4, yet the installed config's provider is still returned.
  EXPECT_EQ(sdk->privacyProvider(), provider);
  // A number with no state name gives an empty string.
  EXPECT_STREQ(KavrelSdk::stateName(5), "");
}

}  // namespace
