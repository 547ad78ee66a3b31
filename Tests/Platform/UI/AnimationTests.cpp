/*
 * Tests UI animation, text measurement and images under TestEnvironment's fake clock.
 * Animation::animate applies its block's changes at once and records each property change with its
 * from and to values, duration and curve. The completion runs once the delay plus duration has
 * elapsed. Layer animations are kept by key until removed. TextLayout gives the same sizes on
 * every run, and images report point sizes as pixel dimensions divided by scale.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/UI/Accessibility.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/TextLayout.h"
#include "Platform/UI/View.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

class AnimationTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(AnimationTest, BlocksApplyAtOnceAreRecordedAndCompleteOnTheClock) {
  auto view = View::create(Rect(0, 0, 10, 10));
  bool finished = false;
  // The duration is 0.25 s and the delay is 0.1 s, so the completion is due at 350 ms: 349 ms is
  // not enough, and one more millisecond fires it.
  Animation::animate(
      0.25, 0.1, AnimationOptionCurveLinear,
      [&] {
        view->setAlpha(0.5);
        view->setFrame(Rect(5, 5, 10, 10));
      },
      [&](bool done) { finished = done; });
  EXPECT_EQ(view->alpha(), 0.5);
  // Records follow the order of changes in the block: alpha first, then the frame as a Rect.
  const auto records = Animation::recordedAnimationsForTesting();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].property, "alpha");
  EXPECT_EQ(std::get<double>(records[0].from), 1.0);
  EXPECT_EQ(std::get<double>(records[0].to), 0.5);
  EXPECT_EQ(records[0].duration, 0.25);
  EXPECT_EQ(records[0].curve, AnimationCurve::Linear);
  EXPECT_EQ(std::get<Rect>(records[1].to), Rect(5, 5, 10, 10));

  env_.advanceBy(349);
  EXPECT_FALSE(finished);
  env_.advanceBy(1);
  EXPECT_TRUE(finished);

  // Outside a block, or with animations off, nothing is recorded; completions still run.
  Animation::clearRecordedAnimationsForTesting();
  view->setAlpha(1);
  bool ran = false;
  Animation::performWithoutAnimation([&] {
    Animation::animate(
        1, [&] { view->setAlpha(0); }, [&](bool) { ran = true; });
  });
  EXPECT_TRUE(Animation::recordedAnimationsForTesting().empty());
  env_.advanceBy(1000);
  EXPECT_TRUE(ran);
}

TEST_F(AnimationTest, LayerAnimationsStayByKeyUntilRemoved) {
  auto view = View::create();
  auto layer = view->layer();
  auto pulse = LayerAnimation::animationWithKeyPath("transform.scale");
  pulse->fromValue = 1.0;
  pulse->toValue = 1.1;
  // An infinite repeat count means the animation never ends by itself, so it is still present
  // after 60 seconds.
  pulse->repeatCount = std::numeric_limits<float>::infinity();
  int stops = 0;
  pulse->onStop = [&](bool finished) {
    // Removal stops the animation with finished set to false.
    EXPECT_FALSE(finished);
    ++stops;
  };
  layer->addAnimation(pulse, "pulse");
  env_.advanceBy(60'000);
  EXPECT_EQ(layer->animationForKey("pulse"), pulse);
  // An empty key still adds a separate entry, giving two keys.
  layer->addAnimation(LayerAnimation::animationWithKeyPath("opacity"), "");
  EXPECT_EQ(layer->animationKeys().size(), 2u);
  layer->removeAnimationForKey("pulse");
  // Removing the key stops its animation exactly once.
  EXPECT_EQ(stops, 1);
  layer->removeAllAnimations();
  EXPECT_TRUE(layer->animationKeys().empty());

  layer->setOpacity(0.3);
  layer->setMasksToBounds(true);
  // Layer opacity and masksToBounds read back through the view's alpha and clipsToBounds.
  EXPECT_EQ(view->alpha(), 0.3);
  EXPECT_TRUE(view->clipsToBounds());
}

TEST_F(AnimationTest, ReduceMotionIsOffUntilTurnedOn) {
  EXPECT_FALSE(isReduceMotionEnabled());
  setReduceMotionEnabled(true);
  EXPECT_TRUE(isReduceMotionEnabled());
}

TEST(TextLayoutTest, MeasuresDeterministicallyAndWraps) {
  const Font font = Font::systemFont(10);
  EXPECT_EQ(TextLayout::measure("", font).size, (Size{0, 0}));
  // Two wide characters are one em each.
  EXPECT_EQ(TextLayout::measure("广告", font).size, (Size{20, 12}));
  // Two monospaced digits come to 12, six points each.
  EXPECT_EQ(TextLayout::measure("12", Font::monospacedDigitSystemFont(10)).size.width, 12);
  // A maximum width of 30 wraps at the space, which stays at the end of the first line.
  const auto wrapped = TextLayout::measure("aaaa bbbb", font, 30);
  EXPECT_EQ(wrapped.lines, (std::vector<std::string>{"aaaa ", "bbbb"}));
  // Three lines with a limit of 2 keep two lines and set truncated.
  const auto limited = TextLayout::measure("a\nb\nc", font, TextLayout::kUnlimited, 2);
  EXPECT_TRUE(limited.truncated);
  EXPECT_EQ(limited.lines.size(), 2u);
  // Invalid UTF-8 measures as replacement characters instead of failing.
  EXPECT_GT(TextLayout::measure(std::string("\xff\xfe", 2), font).size.width, 0);
}

TEST(ImageTest, KindsAndSizes) {
  test::TestEnvironment env;
  // 30×60 pixels at scale 3 gives 10×20 points.
  EXPECT_EQ(Image::bitmap(30, 60, 3)->size(), (Size{10, 20}));
  // A 15-byte buffer for a 2×2 bitmap gives null, as does a zero width.
  EXPECT_EQ(Image::bitmap(2, 2, 1, std::vector<uint8_t>(15)), nullptr);
  EXPECT_EQ(Image::bitmap(0, 2, 1), nullptr);
  EXPECT_EQ(Image::systemImageNamed("xmark", 10)->size(), (Size{12, 12}));

  // A named PNG's size comes from its header; the variant nearest the screen scale wins.
  const auto dir = env.dataRoot() / "Bundle";
  std::filesystem::create_directories(dir);
  auto writePng = [&](const std::string& file, uint32_t w, uint32_t h) {
    unsigned char header[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) {
      // Width and height are written most significant byte first, at offsets 16 and 20.
      header[16 + i] = static_cast<unsigned char>(w >> (24 - 8 * i));
      header[20 + i] = static_cast<unsigned char>(h >> (24 - 8 * i));
    }
    std::ofstream(dir / file, std::ios::binary).write(reinterpret_cast<char*>(header), sizeof header);
  };
  writePng("icon.png", 20, 20);
  writePng("icon@3x.png", 60, 90);
  auto icon = Image::imageNamed("icon", dir);
  ASSERT_NE(icon, nullptr);
  // The @3x file wins, and its 60×90 pixels divided by 3 give 20×30 points.
  EXPECT_EQ(icon->scale(), 3);
  EXPECT_EQ(icon->size(), (Size{20, 30}));
  EXPECT_EQ(Image::imageNamed("missing", dir), nullptr);
  // A name that climbs out of the directory gives null.
  EXPECT_EQ(Image::imageNamed("../icon", dir), nullptr);
}

}  // namespace
}  // namespace kavrel::platform::ui
