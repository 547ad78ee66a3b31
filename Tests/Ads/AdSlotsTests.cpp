/*
 * Checks the builders of the six ad slot types. Slot ids are trimmed, unset fields take their
 * defaults, interstitial ratios and native ad counts are clamped or reset, and banner and express
 * sizes are stored as given. Each slot comes from builder()->with…()->build(), and one builder may
 * be reused for several builds.
 */
#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(AdSlotsTest, EverySlotTrimsItsIdAndStartsFromItsDefaults) {
  EXPECT_EQ(KavrelRewardVideoAdSlot::builder()->build()->slotId(), "");
  // Leading spaces and a trailing newline are both trimmed.
  auto reward = KavrelRewardVideoAdSlot::builder()->withSlotId(" rv_1\n")->build();
  EXPECT_EQ(reward->slotId(), "rv_1");
  // copy() is expected to hand back the same object, compared by pointer.
  EXPECT_EQ(reward->copy(), reward);

  auto interstitial = KavrelInterstitialAdSlot::builder()->withSlotId(" i ")->build();
  EXPECT_EQ(interstitial->slotId(), "i");
  EXPECT_EQ(interstitial->displayMode(), "fullscreen");
  EXPECT_EQ(interstitial->widthRatio(), 0.9);
  EXPECT_EQ(interstitial->heightRatio(), 0.65);

  auto splash = KavrelSplashAdSlot::builder()->withSlotId("s")->build();
  EXPECT_EQ(splash->expressWidth(), 0);
  EXPECT_EQ(splash->expressHeight(), 0);
  EXPECT_EQ(splash->adLoadType(), 0);

  auto banner = KavrelBannerAdSlot::builder()->build();
  EXPECT_EQ(banner->sizeType(), 1);
  EXPECT_TRUE(banner->isAutoRefreshEnabled());
  EXPECT_EQ(banner->refreshIntervalSec(), 0);

  auto native = KavrelNativeTemplateAdSlot::builder()->build();
  EXPECT_EQ(native->adCount(), 1);
  EXPECT_EQ(native->expressWidth(), 0);
  EXPECT_EQ(native->adLoadType(), 0);
  EXPECT_EQ(KavrelNativeSelfRenderAdSlot::builder()->build()->adCount(), 1);
}

TEST(AdSlotsTest, InterstitialDisplayModeAndRatios) {
  auto builder = KavrelInterstitialAdSlot::builder();
  EXPECT_EQ(builder->withDisplayMode("dialog")->build()->displayMode(), "dialog");
  // Case is kept: "Dialog" is not folded to "dialog", while an empty mode falls back to
  // fullscreen.
  EXPECT_EQ(builder->withDisplayMode("Dialog")->build()->displayMode(), "Dialog");
  EXPECT_EQ(builder->withDisplayMode("")->build()->displayMode(), "fullscreen");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Out-of-range values reset rather than clamp: width 0.1 stores 0.5 and height 0.1 stores 0.3,
  // values above 1 and NaN store 1.0, and negative infinity stores 0.5.
  const std::vector<std::tuple<double, double, double, double>> ratios = {
      // width given, width stored, height given, height stored
      {0.1, 0.5, 0.1, 0.3},
      {0.7, 0.7, 0.5, 0.5},
      {2.0, 1.0, 1.5, 1.0},
      {nan, 1.0, nan, 1.0},
      {-INFINITY, 0.5, INFINITY, 1.0},
  };
  for (const auto& [w, wStored, h, hStored] : ratios) {
    // The same builder serves every row, so each build reflects only the ratios set just before
    // it.
    auto slot = builder->withWidthRatio(w)->withHeightRatio(h)->build();
    EXPECT_EQ(slot->widthRatio(), wStored) << w;
    EXPECT_EQ(slot->heightRatio(), hStored) << h;
  }
}

TEST(AdSlotsTest, BannerSizesAndRefreshValuesAreStoredUnchanged) {
  // Types 1 to 5 have their own heights, while 0, 9 and -2 get type 1's height; the width is the
  // same for every type and the type value comes back unchanged.
  const std::vector<std::pair<int64_t, int64_t>> heights = {{1, 100}, {2, 150}, {3, 260}, {4, 388},
                                                            {5, 500}, {0, 100}, {9, 100}, {-2, 100}};
  for (const auto& [type, height] : heights) {
    EXPECT_EQ(KavrelBannerAdSlot::widthForSizeType(type), 640);
    EXPECT_EQ(KavrelBannerAdSlot::heightForSizeType(type), height) << type;
    EXPECT_EQ(KavrelBannerAdSlot::typeValueForSizeType(type), type);
  }
  auto banner = KavrelBannerAdSlot::builder()
                    ->withSizeType(7)
                    ->withAutoRefreshEnabled(false)
                    ->withRefreshIntervalSec(3)
                    ->build();
  // Type 7 lies outside the height table yet is stored as given, as are the disabled auto refresh
  // and the 3-second interval.
  EXPECT_EQ(banner->sizeType(), 7);
  EXPECT_FALSE(banner->isAutoRefreshEnabled());
  EXPECT_EQ(banner->refreshIntervalSec(), 3);
}

TEST(AdSlotsTest, NativeCountsAreClampedAndSizesKept) {
  // Counts below 1 become 1 and counts above 3 become 3, for both native slot types.
  const std::vector<std::pair<int64_t, int64_t>> counts = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
  for (const auto& [given, stored] : counts) {
    EXPECT_EQ(KavrelNativeTemplateAdSlot::builder()->withAdCount(given)->build()->adCount(), stored) << given;
    EXPECT_EQ(KavrelNativeSelfRenderAdSlot::builder()->withAdCount(given)->build()->adCount(), stored)
        << given;
  }
  auto native = KavrelNativeTemplateAdSlot::builder()
                    ->withExpressWidth(320.5)
                    ->withExpressHeight(-1)
                    ->withAdLoadType(2)
                    ->withSlotId("n")
                    ->build();
  // Express sizes keep fractions and negatives without clamping.
  EXPECT_EQ(native->expressWidth(), 320.5);
  EXPECT_EQ(native->expressHeight(), -1);
  EXPECT_EQ(native->adLoadType(), 2);
  auto selfRender = KavrelNativeSelfRenderAdSlot::builder()->withExpressViewAcceptedWidth(300, 250)->build();
  // withExpressViewAcceptedWidth sets both the width and the height.
  EXPECT_EQ(selfRender->expressWidth(), 300);
  EXPECT_EQ(selfRender->expressHeight(), 250);
  auto splash =
      KavrelSplashAdSlot::builder()->withExpressViewAcceptedWidth(390, 844)->withAdLoadType(1)->build();
  EXPECT_EQ(splash->expressWidth(), 390);
  EXPECT_EQ(splash->expressHeight(), 844);
  EXPECT_EQ(splash->adLoadType(), 1);
}

}  // namespace
