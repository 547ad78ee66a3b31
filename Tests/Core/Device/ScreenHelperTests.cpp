/*
 * Checks the screen helper's point and pixel conversions, how a size maps to an orientation, and
 * the main-screen facts, which in the test environment are 1170 by 2532 pixels at density 3 in
 * portrait.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/UI/Screen.h"
#include "Sources/Core/Device/KavrelScreenHelper.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace ui = kavrel::platform::ui;

TEST(ScreenHelperTest, PointsToPixelsRoundsHalfUpAndSaturates) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Products round half up (100.2 × 3 = 300.6 gives 301, 0.5 × 3 = 1.5 gives 2); a scale that is
  // zero, negative or not finite, or points that are not finite, give 0, and overflow saturates at
  // the int64 limits.
  const std::vector<std::tuple<double, double, int64_t>> cases = {
      {100.2, 3, 301},
      {0.5, 3, 2},
      {390, 3, 1170},
      {10, 0, 0},
      {10, -2, 0},
      {10, inf, 0},
      {10, nan, 0},
      {inf, 3, 0},
      {nan, 3, 0},
      {1e300, 1e10, INT64_MAX},
      {-1e300, 1e10, INT64_MIN},
      {-1, 3, -2},
  };
  for (const auto& [points, scale, pixels] : cases) {
    EXPECT_EQ(KavrelScreenHelper::pointsToPixels(points, scale), pixels) << points << " @" << scale;
  }
  // Divides pixels by the scale, giving 0 for infinite pixels or a zero scale.
  EXPECT_EQ(KavrelScreenHelper::pixelsToPoints(300, 3), 100.0);
  EXPECT_EQ(KavrelScreenHelper::pixelsToPoints(inf, 3), 0.0);
  EXPECT_EQ(KavrelScreenHelper::pixelsToPoints(300, 0), 0.0);
}

TEST(ScreenHelperTest, OrientationOfASize) {
  const double inf = std::numeric_limits<double>::infinity();
  using Opt = std::optional<std::string>;
  // Wider than tall is landscape, a square counts as portrait, and any side that is not positive
  // and finite gives no orientation.
  const std::vector<std::pair<ui::Size, Opt>> cases = {
      {{390, 844}, "portrait"}, {{844, 390}, "landscape"}, {{500, 500}, "portrait"},
      {{0, 500}, std::nullopt}, {{-1, 5}, std::nullopt},   {{inf, 5}, std::nullopt},
  };
  for (const auto& [size, expected] : cases) {
    EXPECT_EQ(KavrelScreenHelper::orientationForSize(size), expected) << size.width << "x" << size.height;
  }
}

TEST(ScreenHelperTest, MainScreenFactsFollowTheOrientation) {
  kavrel::test::TestEnvironment env;
  // A null screen gives 0 or nullopt.
  EXPECT_EQ(KavrelScreenHelper::screenWidthPixelsForScreen(nullptr), 0);
  EXPECT_EQ(KavrelScreenHelper::densityForScreen(nullptr), 0);
  EXPECT_EQ(KavrelScreenHelper::orientationForScreen(nullptr), std::nullopt);
  EXPECT_EQ(KavrelScreenHelper::screenWidthPixels(), 1170);
  EXPECT_EQ(KavrelScreenHelper::screenHeightPixels(), 2532);
  EXPECT_EQ(KavrelScreenHelper::density(), 3);
  EXPECT_EQ(KavrelScreenHelper::orientation(), "portrait");
  // Turning the main screen swaps its pixel width and height.
  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeRight);
  EXPECT_EQ(KavrelScreenHelper::screenWidthPixels(), 2532);
  EXPECT_EQ(KavrelScreenHelper::orientation(), "landscape");
}

}  // namespace
