/*
 * Checks how click contexts are built and reported. The builder fills defaults and normalises
 * interaction type and click area against fixed value sets, while any given click source is kept;
 * the context then builds audit parameters from its present fields. KavrelAdClickContextFactory
 * copies an ad response's base, click and app info into a builder. It treats empty ad strings as
 * absent and lets an explicitly passed request id override the ad's. Click results and download
 * progress are checked as small value types.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using json = nlohmann::json;
using OptString = std::optional<std::string>;

class ClickContextTest : public ::testing::Test {
 protected:
  // Supplies the clock that builders read, so build times can be compared with nowMs().
  kavrel::test::TestEnvironment env_;
};

TEST_F(ClickContextTest, BuilderNormalisesTypeAreaAndSource) {
  struct Case {
    OptString given;
    const char* expected;
  };
  // Values outside the known set fall back to browser, and matching is exact: "Browser" and
  // "download" are not accepted.
  const Case types[] = {{std::nullopt, "browser"},
                        {"", "browser"},
                        {"Browser", "browser"},
                        {"download", "browser"},
                        {"apk_download", "apk_download"},
                        {"webview", "webview"},
                        {"wechat_mini_program", "wechat_mini_program"}};
  for (const auto& c : types) {
    SCOPED_TRACE(c.given.value_or("<absent>"));
    EXPECT_EQ(KavrelClickContext::builder()->withInteractionType(c.given)->build()->interactionType(),
              c.expected);
  }
  // Areas follow the same rule with cta as the default, so the capitalised "Card" falls back while
  // cover and custom are kept.
  const Case areas[] = {
      {std::nullopt, "cta"}, {"", "cta"}, {"Card", "cta"}, {"cover", "cover"}, {"custom", "custom"}};
  for (const auto& c : areas) {
    SCOPED_TRACE(c.given.value_or("<absent>"));
    EXPECT_EQ(KavrelClickContext::builder()->withClickArea(c.given)->build()->clickArea(), c.expected);
  }
  // Sources are not checked against a set: only an absent source becomes user, and "robot" or even
  // an empty string is kept as given.
  const Case sources[] = {{std::nullopt, "user"}, {"auto", "auto"}, {"robot", "robot"}, {"", ""}};
  for (const auto& c : sources) {
    SCOPED_TRACE(c.given.value_or("<absent>"));
    EXPECT_EQ(KavrelClickContext::builder()->withClickSource(c.given)->build()->clickSource(), c.expected);
  }
  // Passing std::nullopt after a list clears it, so the last call wins and lists do not
  // accumulate.
  EXPECT_TRUE(KavrelClickContext::builder()
                  ->withClickTrackingUrls(std::vector<std::string>{"https://t/1"})
                  ->withClickTrackingUrls(std::nullopt)
                  ->build()
                  ->clickTrackingUrls()
                  .empty());
  EXPECT_EQ(KavrelInteractionType::allValues().size(), 6u);
  EXPECT_FALSE(KavrelClickArea::isValid(std::nullopt));
}

TEST_F(ClickContextTest, EmptyBuilderGivesDefaultsAndTheBuildTime) {
  auto context = KavrelClickContext::builder()->build();
  EXPECT_EQ(context->interactionType(), "browser");
  EXPECT_EQ(context->clickArea(), "cta");
  EXPECT_EQ(context->clickSource(), "user");
  EXPECT_TRUE(context->clickTrackingUrls().empty());
  // The build time is read from the test clock in build(); the clock is not advanced here, so it
  // equals nowMs().
  EXPECT_EQ(context->clickTimestamp(), env_.clock()->nowMs());
  // Optional text fields with no matching with-call stay absent rather than empty.
  for (const auto* field :
       {&context->adId(), &context->clickUrl(), &context->deeplinkUrl(), &context->appStoreId(),
        &context->miniProgramEnvVersion(), &context->appIconUrl()}) {
    EXPECT_FALSE(field->has_value());
  }
  EXPECT_EQ(context->appInfo(), nullptr);
  // copy() hands back the same instance, not a new object.
  EXPECT_EQ(context->copy().get(), context.get());

  // An explicit timestamp replaces the build time and is not range-checked, so -5 is kept.
  EXPECT_EQ(KavrelClickContext::builder()->withClickTimestamp(-5)->build()->clickTimestamp(), -5);
  EXPECT_EQ(KavrelClickContext::builder()->withClickTimestamp(42)->build()->clickTimestamp(), 42);
}

TEST_F(ClickContextTest, AuditParamsHoldPresentIdsAndLetExtrasWin) {
  auto context = KavrelClickContext::builder()
                     ->withAdType("banner")
                     ->withSlotId("slot")
                     ->withRequestId("")
                     ->withClickSource("auto")
                     ->build();
  // Only set fields appear: request_id is present though empty, while load_id and ad_id were never
  // set and are left out.
  EXPECT_EQ(context->auditParams(),
            (json{{"ad_type", "banner"}, {"slot_id", "slot"}, {"request_id", ""}, {"click_source", "auto"}}));
  // Extras are merged over the base parameters, so click_source becomes click_url instead of auto.
  auto params = context->auditParamsByAdding({{"click_source", "click_url"}, {"phase", "attempt"}});
  EXPECT_EQ(params["click_source"], "click_url");
  EXPECT_EQ(params["phase"], "attempt");
  EXPECT_FALSE(params.contains("load_id"));
  EXPECT_FALSE(params.contains("ad_id"));
}

TEST_F(ClickContextTest, ResultsAndDownloadProgress) {
  // success() hands back one shared instance, so the pointer comparison holds.
  EXPECT_EQ(KavrelClickResult::success().get(), KavrelClickResult::success().get());
  EXPECT_TRUE(KavrelClickResult::success()->isSuccess());
  EXPECT_TRUE(KavrelClickResult::pending()->isPending());
  EXPECT_FALSE(KavrelClickResult::pending()->message().has_value());
  auto failure = KavrelClickResult::failureWithMessage(std::nullopt);
  EXPECT_TRUE(failure->isFailure());
  EXPECT_FALSE(failure->message().has_value());
  // A status outside the three known ones (3 here) satisfies none of the predicates.
  auto odd = KavrelClickResult::initWithStatus(3, "x");
  EXPECT_FALSE(odd->isSuccess() || odd->isFailure() || odd->isPending());

  // percent is clamped to 0..100, so 140 gives 100 and -2 gives 0; the byte counts are not checked
  // against each other, as the description with -1 and 3 shows.
  EXPECT_EQ(KavrelDownloadProgress(10, 20, 140).percent(), 100);
  EXPECT_EQ(KavrelDownloadProgress(10, 20, -2).percent(), 0);
  EXPECT_EQ(KavrelDownloadProgress(-1, 3, 50).description(),
            "KavrelDownloadProgress{totalBytes=-1, currentBytes=3, percent=50}");
}

// --- factory ---

std::shared_ptr<const KavrelAdResponseData> adWithClick(KavrelAdResponseClickInfo::Fields click,
                                                        std::string requestId = "ad-req") {
  // Base info supplies the adId, requestId and iconUrl the factory copies; requestId defaults to
  // ad-req so a test can tell the ad's id from one passed in.
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = "ad-7";
  base.requestId = std::move(requestId);
  base.iconUrl = "https://cdn/icon.png";
  KavrelAdResponseData::Fields fields;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  fields.clickInfo = KavrelAdResponseClickInfo::create(std::move(click));
  fields.appInfo = KavrelAppInfo::infoWithAppName("App", "Dev", "1.0", "", "", "");
  return KavrelAdResponseData::create(std::move(fields));
}

TEST_F(ClickContextTest, FactoryCopiesEveryClickTargetOfTheAd) {
  KavrelAdResponseClickInfo::Fields click;
  // Ad names differ from context names: clickType becomes interactionType, deepLinkUrl becomes
  // deeplinkUrl, downloadUrl becomes apkUrl, and the base iconUrl becomes appIconUrl.
  click.clickType = "deeplink";
  click.clickUrl = "https://landing/7";
  click.deepLinkUrl = "myapp://item/7";
  click.packageName = "com.example.app";
  click.appStoreUrl = "itms-apps://apps.apple.com/app/id123";
  click.downloadUrl = "https://dl/app.apk";
  click.universalLink = "https://ul.example/7";
  click.appStoreId = "id123";
  click.fallbackUrl = "https://fallback/7";
  click.miniProgramAppId = "gh_1";
  click.miniProgramPath = "pages/a";
  click.miniProgramQuery = "x=1";
  click.miniProgramEnvVersion = "trial";
  auto ad = adWithClick(click);

  // After the ad come ad type, slot id, load id, request id, click area and click source; an
  // absent request id takes the ad's, and an absent source becomes user.
  auto context = KavrelAdClickContextFactory::contextFromAdResponse(ad, "interstitial", "slot-1", "load-1",
                                                                    std::nullopt, "card", std::nullopt);
  EXPECT_EQ(context->adId(), "ad-7");
  EXPECT_EQ(context->requestId(), "ad-req");
  EXPECT_EQ(context->adType(), "interstitial");
  EXPECT_EQ(context->slotId(), "slot-1");
  EXPECT_EQ(context->loadId(), "load-1");
  EXPECT_EQ(context->clickArea(), "card");
  EXPECT_EQ(context->clickSource(), "user");
  EXPECT_EQ(context->interactionType(), "deeplink");
  EXPECT_EQ(context->clickUrl(), "https://landing/7");
  EXPECT_EQ(context->deeplinkUrl(), "myapp://item/7");
  EXPECT_EQ(context->packageName(), "com.example.app");
  EXPECT_EQ(context->appStoreUrl(), "itms-apps://apps.apple.com/app/id123");
  EXPECT_EQ(context->apkUrl(), "https://dl/app.apk");
  EXPECT_EQ(context->universalLink(), "https://ul.example/7");
  EXPECT_EQ(context->appStoreId(), "id123");
  EXPECT_EQ(context->fallbackUrl(), "https://fallback/7");
  EXPECT_EQ(context->miniProgramAppId(), "gh_1");
  EXPECT_EQ(context->miniProgramPath(), "pages/a");
  EXPECT_EQ(context->miniProgramQuery(), "x=1");
  EXPECT_EQ(context->miniProgramEnvVersion(), "trial");
  EXPECT_EQ(context->appIconUrl(), "https://cdn/icon.png");
  // The app info pointer is shared with the ad, not copied.
  EXPECT_EQ(context->appInfo(), ad->appInfo());
  EXPECT_EQ(context->clickTimestamp(), env_.clock()->nowMs());
  // Tracking URLs are not taken from the ad, so the list stays empty.
  EXPECT_TRUE(context->clickTrackingUrls().empty());
}

TEST_F(ClickContextTest, FactoryTreatsEmptyAdFieldsAsAbsentAndKeepsAGivenRequestId) {
  KavrelAdResponseClickInfo::Fields click;  // every text field "" as the model stores "not sent"
  click.universalLink = "";
  click.fallbackUrl = "";
  auto ad = adWithClick(click, "");

  auto context =
      KavrelAdClickContextFactory::contextFromAdResponse(ad, "banner", "s", "l", "", "cta", "auto");
  // A request id passed in, even "", wins over the ad's.
  EXPECT_EQ(context->requestId(), "");  // given, even empty
  // An empty clickType counts as unset and gives the browser default.
  EXPECT_EQ(context->interactionType(), "browser");
  EXPECT_EQ(context->clickSource(), "auto");
  for (const auto* field :
       {&context->clickUrl(), &context->deeplinkUrl(), &context->packageName(), &context->appStoreUrl(),
        &context->apkUrl(), &context->universalLink(), &context->fallbackUrl()}) {
    EXPECT_FALSE(field->has_value());
  }
  // With std::nullopt the ad's request id is used, but it is "" here, so the field ends up absent.
  EXPECT_FALSE(KavrelAdClickContextFactory::contextFromAdResponse(ad, "banner", "s", "l", std::nullopt, "cta",
                                                                  std::nullopt)
                   ->requestId()
                   .has_value());

  // A null ad still yields a context from the explicit arguments, with every ad-derived field
  // absent.
  auto bare = KavrelAdClickContextFactory::contextFromAdResponse(nullptr, "splash", "s", "l", std::nullopt,
                                                                 "cover", "auto");
  EXPECT_EQ(bare->slotId(), "s");
  EXPECT_EQ(bare->clickArea(), "cover");
  EXPECT_FALSE(bare->adId().has_value());
  EXPECT_FALSE(bare->requestId().has_value());
  EXPECT_FALSE(bare->clickUrl().has_value());
  EXPECT_EQ(bare->interactionType(), "browser");

  auto builder = KavrelClickContext::builder()->withClickUrl("https://kept");
  // A null ad leaves the builder untouched and returns that same builder, so fields set earlier
  // survive.
  EXPECT_EQ(KavrelAdClickContextFactory::applyAdResponseFieldsToBuilder(builder, nullptr), builder);
  EXPECT_EQ(builder->build()->clickUrl(), "https://kept");
}

}  // namespace
