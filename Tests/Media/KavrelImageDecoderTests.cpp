/*
 * Tests the image decoder's sample-size rule, its decode and downsample paths, and the
 * round-corner and circle-crop transformations by reading pixels back from the bitmaps they
 * return. The fixture turns on debug logging and routes every message at warning level or above
 * into warnings_, so a test can clear the list, make one call and then check how many warnings it
 * produced and what they say. Sources are solid-colour PNGs, hand-built RGBA buffers,
 * pseudo-random fills checked against a brute-force area-average reference, and a bundled JPEG
 * compared byte for byte with stb_image's own decode.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Image.h"
#include "Sources/Media/KavrelCircleCropTransformation.h"
#include "Sources/Media/KavrelImageDecoder.h"
#include "Sources/Media/KavrelRoundCornerTransformation.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/ImageFixtures.h"

namespace {

namespace images = kavrel::tools::images;
namespace ui = kavrel::platform::ui;

// Channels are held as int rather than uint8_t so that they print as numbers in failure messages
// and compare without casts.
struct Rgba {
  int r, g, b, a;
};

// Assumes a tightly packed, row-major RGBA buffer with four bytes per pixel and no row padding,
// and does no bounds check. In a 4-pixel-wide image, (1, 1) starts at byte (1 × 4 + 1) × 4 = 20.
Rgba pixelAt(const ui::Image& image, int x, int y) {
  const size_t i = (static_cast<size_t>(y) * image.pixelWidth() + x) * 4;
  const auto& p = image.rgba();
  return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Encodes a w × h, four-channel PNG whose pixels are all the given colour, so the decode tests go
// through the real decode path.
std::vector<uint8_t> solidPng(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  return images::encodePng(w, h, 4, images::pixels(w, h, 4, r, g, b, false));
}

// Builds the bitmap directly, with no encoding step. A scale other than 1 lets the transformation
// tests check how points turn into pixels.
std::shared_ptr<const ui::Image> solidImage(int w, int h, uint8_t r, uint8_t g, uint8_t b, double scale = 1) {
  return ui::Image::bitmap(w, h, scale, images::pixels(w, h, 4, r, g, b, false));
}

class KavrelImageDecoderTest : public ::testing::Test {
 protected:
  KavrelImageDecoderTest() {
    KavrelLogger::setDebugMode(true);
    // The handler captures this, so warnings_ belongs to the test that is running. Messages below
    // kLevelWarn are dropped.
    KavrelLogger::setOutputHandler([this](int64_t level, const std::string&, const std::string& message) {
      if (level >= KavrelLogger::kLevelWarn) warnings_.push_back(message);
    });
  }

  kavrel::test::TestEnvironment env_;
  std::vector<std::string> warnings_;
};

// The expected values follow one rule: the sample doubles while both halved sides, divided by the
// current sample, still reach the target. For 1000 → 200, the halved side is 500: 500 / 1 and 500
// / 2 = 250 both reach 200, but 500 / 4 = 125 does not, so the result is 4. A zero, negative or
// larger target never passes the first check and gives 1.
TEST_F(KavrelImageDecoderTest, SampleSizeIsThePowerOfTwoThatKeepsTheTargetCovered) {
  struct Case {
    int64_t ow, oh, tw, th, expected;
  };
  // With the maximum int64 side, the halved side is 2^62 − 1. Divided by 2^61 that is 1, which
  // still covers a target of 1, so the sample reaches 2^62. The next quotient is 0, so the loop
  // stops there without overflowing.
  const int64_t huge = std::numeric_limits<int64_t>::max();
  const Case cases[] = {
      {1000, 1000, 200, 200, 4},  // 250 × 250
      {1000, 1000, 300, 300, 2},  // 500 × 500
      {1000, 1000, 600, 100, 1},  // the width condition fails at once
      {4000, 3000, 500, 500, 4},  // 1000 × 750
      {1000, 1000, 0, 0, 1},      // no resize requested
      {1000, 1000, 1000, 1000, 1},
      {800, 600, 1600, 1200, 1},  // target larger both ways
      {0, 600, 100, 100, 1},
      {800, -1, 100, 100, 1},
      {800, 600, -100, 100, 1},
      {1080, 1920, 540, 960, 2},
      {1080, 1920, 539, 959, 2},  // halves, not the originals, decide: 540/2 < 539
      {huge, huge, 1, 1, int64_t{1} << 62},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KavrelImageDecoder::sampleSizeForOriginalWidth(c.ow, c.oh, c.tw, c.th), c.expected)
        << c.ow << "x" << c.oh << " -> " << c.tw << "x" << c.th;
  }
}

// The output side is the original side divided by the chosen sample and floored. For 301 × 201 →
// 120 × 80, the halves 150 and 100 allow a sample of 2 but not 4, giving 150 × 100. For 400 × 300
// → 50 × 50 the sample is 4, giving 100 × 75.
TEST_F(KavrelImageDecoderTest, DecodingDownsamplesToTheFlooredSampledSizeAndKeepsTheColour) {
  struct Case {
    int w, h;
    int64_t tw, th;
    int expectedW, expectedH;
  };
  const Case cases[] = {
      {1000, 1000, 200, 200, 250, 250}, {400, 300, 50, 50, 100, 75},    {301, 201, 120, 80, 150, 100},
      {301, 201, 0, 0, 301, 201},       {301, 201, 400, 400, 301, 201},
  };
  for (const auto& c : cases) {
    const auto image =
        KavrelImageDecoder::decodeData(solidPng(c.w, c.h, 30, 160, 220), c.tw, c.th, "ARGB_8888");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelWidth(), c.expectedW) << c.w << "x" << c.h;
    EXPECT_EQ(image->pixelHeight(), c.expectedH) << c.w << "x" << c.h;
    EXPECT_EQ(image->scale(), 1);
    // The centre pixel is checked with a tolerance of 1 to allow for rounding in the averaging.
    // Alpha must stay exactly opaque.
    const Rgba centre = pixelAt(*image, c.expectedW / 2, c.expectedH / 2);
    EXPECT_NEAR(centre.r, 30, 1);
    EXPECT_NEAR(centre.g, 160, 1);
    EXPECT_NEAR(centre.b, 220, 1);
    EXPECT_EQ(centre.a, 255);
  }
}

// Each no-op case must return the very same shared_ptr, not a copy: sample 1 or 0, a sample that
// would floor 3 × 3 to 0 × 0, and a bitmap made without a pixel buffer.
TEST_F(KavrelImageDecoderTest, DownsamplingLeavesTheImageAloneWhenThereIsNothingToReduce) {
  const auto image = solidImage(3, 3, 1, 2, 3);
  EXPECT_EQ(KavrelImageDecoder::imageByDownsamplingImage(image, 1), image);
  EXPECT_EQ(KavrelImageDecoder::imageByDownsamplingImage(image, 0), image);
  EXPECT_EQ(KavrelImageDecoder::imageByDownsamplingImage(image, 4), image);  // 0 × 0 would be left
  const auto withoutPixels = ui::Image::bitmap(100, 100, 1);
  EXPECT_EQ(KavrelImageDecoder::imageByDownsamplingImage(withoutPixels, 2), withoutPixels);
  // 3 / 2 floors to 1, so one output pixel covers the whole 3 × 3 source.
  const auto halved = KavrelImageDecoder::imageByDownsamplingImage(image, 2);
  EXPECT_EQ(halved->pixelWidth(), 1);
  EXPECT_EQ(halved->pixelHeight(), 1);
}

// The image keeps what stb_image decoded, pixel for pixel, and a target of 0 × 0 leaves it whole.
TEST_F(KavrelImageDecoderTest, AFullDecodeIsExactlyWhatStbImageDecodes) {
  const auto& jpeg = images::fixtureImageBytes(*images::fixtureImageNamed("splash.jpg"));
  int w = 0, h = 0, components = 0;
  // The unique_ptr frees stb's buffer on every early return from a failed ASSERT. Asking for 4
  // channels makes stb return RGBA whatever the JPEG's own component count.
  std::unique_ptr<stbi_uc, void (*)(void*)> raw(
      stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &components, 4),
      stbi_image_free);
  ASSERT_NE(raw, nullptr);
  const auto image = KavrelImageDecoder::decodeData(jpeg, 0, 0, "");
  ASSERT_NE(image, nullptr);
  // These sides are the fixture's known size. The size check on rgba() below keeps std::equal from
  // reading past stb's buffer.
  ASSERT_EQ(image->pixelWidth(), 1080);
  ASSERT_EQ(image->pixelHeight(), 1920);
  ASSERT_EQ(image->rgba().size(), size_t{1080} * 1920 * 4);
  EXPECT_TRUE(std::equal(image->rgba().begin(), image->rgba().end(), raw.get()));
}

// Downsampling draws the whole bitmap into the floored size with a box filter: each pixel the mean of the
// area it covers, colours weighted by alpha.
TEST_F(KavrelImageDecoderTest, DownsamplingAveragesTheAreaEachPixelCovers) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<Rgba> source;  // rows top down
    std::vector<Rgba> expected;
  };
  // In "areas", the left output pixel's red is (0 + 40 + 0.5 × 80) / 2.5 = 32 and the right one's
  // is (0.5 × 80 + 120 + 160) / 2.5 = 128. Green is 30 in both, because each output pixel spans
  // all three rows, whose greens average (0 + 30 + 60) / 3.
  const Case cases[] = {
      // Two 2 × 2 blocks: an opaque one (25.25 rounds to 25) and a half-transparent one whose clear
      // pixels' colours don't count (alpha 127.5 rounds up).
      {"blocks",
       4,
       2,
       {{10, 20, 30, 255},
        {20, 30, 40, 255},
        {200, 0, 0, 255},
        {0, 0, 255, 0},
        {30, 40, 50, 255},
        {41, 50, 60, 255},
        {100, 0, 0, 255},
        {0, 255, 0, 0}},
       {{25, 35, 45, 255}, {150, 0, 0, 128}}},
      // Two opaque blocks side by side (halves round up, quarters down).
      {"opaque",
       4,
       2,
       {{1, 2, 3, 255},
        {4, 5, 6, 255},
        {250, 251, 252, 255},
        {7, 8, 9, 255},
        {10, 11, 12, 255},
        {13, 14, 16, 255},
        {0, 0, 0, 255},
        {1, 1, 1, 255}},
       {{7, 8, 9, 255}, {65, 65, 66, 255}}},
      // A block that ends fully transparent is (0, 0, 0, 0); one barely visible pixel rounds away.
      {"clear", 2, 2, {{9, 9, 9, 0}, {9, 9, 9, 1}, {9, 9, 9, 0}, {9, 9, 9, 0}}, {{0, 0, 0, 0}}},
      // 5 × 3 into 2 × 1: each pixel covers 2.5 columns (the middle one shared half and half) and all
      // three rows; nothing of the image is cut off.
      {"areas",
       5,
       3,
       {{0, 0, 0, 255},
        {40, 0, 0, 255},
        {80, 0, 0, 255},
        {120, 0, 0, 255},
        {160, 0, 0, 255},
        {0, 30, 0, 255},
        {40, 30, 0, 255},
        {80, 30, 0, 255},
        {120, 30, 0, 255},
        {160, 30, 0, 255},
        {0, 60, 0, 255},
        {40, 60, 0, 255},
        {80, 60, 0, 255},
        {120, 60, 0, 255},
        {160, 60, 0, 255}},
       {{32, 30, 0, 255}, {128, 30, 0, 255}}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rgba;
    for (const Rgba& p : c.source) {
      // Packs each case's Rgba rows into the flat RGBA byte layout that ui::Image::bitmap takes.
      rgba.insert(rgba.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                               static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.a)});
    }
    const auto reduced =
        KavrelImageDecoder::imageByDownsamplingImage(ui::Image::bitmap(c.width, c.height, 1, rgba), 2);
    ASSERT_NE(reduced, nullptr) << c.name;
    // Checking the count first keeps the loop below from indexing past the reduced buffer.
    ASSERT_EQ(reduced->pixelWidth() * reduced->pixelHeight(), static_cast<int>(c.expected.size())) << c.name;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // The expected list is row-major, so index i maps to x = i % width and y = i / width.
      const Rgba p = pixelAt(*reduced, static_cast<int>(i) % reduced->pixelWidth(),
                             static_cast<int>(i) / reduced->pixelWidth());
      const Rgba& e = c.expected[i];
      EXPECT_TRUE(p.r == e.r && p.g == e.g && p.b == e.b && p.a == e.a)
          << c.name << " pixel " << i << ": " << p.r << "," << p.g << "," << p.b << "," << p.a;
    }
  }

  // A larger sample size averages its whole block.
  std::vector<uint8_t> ramp;
  for (int y = 0; y < 8; ++y) {
    // Red depends only on the column, so the mean of each 8 × 8 block is the mean of its eight
    // column values.
    for (int x = 0; x < 16; ++x) ramp.insert(ramp.end(), {static_cast<uint8_t>(x * 16), 0, 0, 255});
  }
  const auto eighth = KavrelImageDecoder::imageByDownsamplingImage(ui::Image::bitmap(16, 8, 1, ramp), 8);
  ASSERT_EQ(eighth->pixelWidth(), 2);
  EXPECT_EQ(pixelAt(*eighth, 0, 0).r, 56);   // mean of 0, 16, …, 112
  EXPECT_EQ(pixelAt(*eighth, 1, 0).r, 184);  // mean of 128, …, 240
}

// Every sample size averages exactly, whether its blocks tile the image or the sides leave a remainder
// (then each output pixel covers a wider area sharing its border pixels). The reference weighs every source
// pixel by the area it shares with the output pixel (units of 1 / output side), colours by alpha too, and
// rounds to the nearest value, halves up.
TEST_F(KavrelImageDecoderTest, DownsamplingByAnySampleSizeMatchesAnAreaAverage) {
  const auto reference = [](const std::vector<uint8_t>& source, int sourceWidth, int sourceHeight,
                            int sampleSize) {
    // Output sides are floored, like the decoder's. Any remainder is spread across the output
    // pixels rather than dropped.
    const int width = sourceWidth / sampleSize, height = sourceHeight / sampleSize;
    // Both axes are scaled to integers by multiplying source positions by the output side and
    // output positions by the source side. With 5 source pixels into 2, source pixel 2 spans [4,
    // 6) and output pixels span [0, 5) and [5, 10), so each output pixel gets an overlap of 1 from
    // it: half and half.
    const auto overlap = [](int64_t pixel, int64_t outputPixel, int64_t sourceLength, int64_t length) {
      return std::max<int64_t>(0, std::min((pixel + 1) * length, (outputPixel + 1) * sourceLength) -
                                      std::max(pixel * length, outputPixel * sourceLength));
    };
    std::vector<Rgba> out;
    for (int v = 0; v < height; ++v) {
      for (int u = 0; u < width; ++u) {
        uint64_t red = 0, green = 0, blue = 0, alpha = 0, area = 0;
        for (int y = 0; y < sourceHeight; ++y) {
          for (int x = 0; x < sourceWidth; ++x) {
            // A pixel's weight is the product of its horizontal and vertical overlaps, so pixels
            // outside the output pixel's area add nothing.
            const uint64_t share = static_cast<uint64_t>(overlap(x, u, sourceWidth, width) *
                                                         overlap(y, v, sourceHeight, height));
            const uint8_t* p = &source[(static_cast<size_t>(y) * sourceWidth + x) * 4];
            area += share;
            // Colours are weighted by share × alpha, so a fully clear pixel adds nothing to any
            // colour sum.
            alpha += share * p[3];
            red += share * p[3] * p[0];
            green += share * p[3] * p[1];
            blue += share * p[3] * p[2];
          }
        }
        const auto nearest = [](uint64_t sum, uint64_t divisor) {
          // (2s + d) / (2d) is floor(s / d + 1/2), which rounds halves up. An alpha sum of 510
          // over an area of 4 gives 1024 / 8 = 128.
          return static_cast<int>((2 * sum + divisor) / (2 * divisor));
        };
        const int meanAlpha = nearest(alpha, area);
        // Colours are divided by the alpha sum, not the area. The zero check also avoids dividing
        // by zero when every pixel is clear. It catches barely visible blocks too: an alpha sum of
        // 1 over an area of 4 gives (2 + 4) / 8 = 0.
        out.push_back(meanAlpha == 0 ? Rgba{0, 0, 0, 0}
                                     : Rgba{nearest(red, alpha), nearest(green, alpha), nearest(blue, alpha),
                                            meanAlpha});
      }
    }
    return out;
  };

  // A fixed seed makes the linear congruential fills repeat identically on every run. Its top byte
  // is taken as the random channel value.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<uint8_t>(seed >> 24);
  };
  enum class Fill { kSolid, kOpaque, kMixedAlpha };
  // Covers every sample size from 2 to 8, each on four pairs of sides and three kinds of fill.
  for (int size = 2; size <= 8; ++size) {
    // Sides that are multiples of the size, odd ones, and ones leaving a remainder of almost a block.
    const std::pair<int, int> sides[] = {{3 * size, 2 * size},
                                         {3 * size + 1, 2 * size},
                                         {2 * size + size - 1, 2 * size + 1},
                                         {size, 3 * size}};
    for (const auto& [sourceWidth, sourceHeight] : sides) {
      for (const Fill fill : {Fill::kSolid, Fill::kOpaque, Fill::kMixedAlpha}) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < sourceWidth * sourceHeight; ++i) {
          if (fill == Fill::kSolid) {
            rgba.insert(rgba.end(), {100, 150, 200, 255});
            continue;
          }
          const uint8_t r = next(), g = next(), b = next();
          // Mixed: the first column of blocks opaque, the rest clear and partly transparent pixels.
          const uint8_t a = fill == Fill::kOpaque || i % sourceWidth < size ? 255 : i % 4 == 0 ? 0 : next();
          rgba.insert(rgba.end(), {r, g, b, a});
        }
        const auto expected = reference(rgba, sourceWidth, sourceHeight, size);
        const auto reduced = KavrelImageDecoder::imageByDownsamplingImage(
            ui::Image::bitmap(sourceWidth, sourceHeight, 1, rgba), size);
        const std::string name = std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) + " by " +
                                 std::to_string(size) + " fill " + std::to_string(static_cast<int>(fill));
        ASSERT_NE(reduced, nullptr) << name;
        ASSERT_EQ(reduced->pixelWidth(), sourceWidth / size) << name;
        ASSERT_EQ(reduced->pixelHeight(), sourceHeight / size) << name;
        ASSERT_EQ(expected.size(), static_cast<size_t>(reduced->pixelWidth() * reduced->pixelHeight()));
        // Reports at most three wrong pixels per case, so a systematic error does not flood the
        // output.
        int wrong = 0;
        for (size_t i = 0; i < expected.size() && wrong < 3; ++i) {
          const Rgba p = pixelAt(*reduced, static_cast<int>(i) % reduced->pixelWidth(),
                                 static_cast<int>(i) / reduced->pixelWidth());
          const Rgba& e = expected[i];
          if (p.r == e.r && p.g == e.g && p.b == e.b && p.a == e.a) continue;
          ++wrong;
          ADD_FAILURE() << name << " pixel " << i << ": " << p.r << "," << p.g << "," << p.b << "," << p.a
                        << " instead of " << e.r << "," << e.g << "," << e.b << "," << e.a;
        }
      }
    }
  }
}

TEST_F(KavrelImageDecoderTest, BytesThatAreNoImageDecodeToNothingWithAWarning) {
  const std::string html = "<html>no image</html>";
  const std::vector<uint8_t> notImage(html.begin(), html.end());
  auto truncated = solidPng(64, 64, 9, 9, 9);
  // Cutting the PNG in half keeps its signature but loses the rest of the data, so it fails later
  // in decoding than the other two inputs.
  truncated.resize(truncated.size() / 2);
  for (const auto& bytes : {std::vector<uint8_t>{}, notImage, truncated}) {
    warnings_.clear();
    EXPECT_EQ(KavrelImageDecoder::decodeData(bytes, 0, 0, ""), nullptr);
    // Each failing input must produce exactly one warning, never zero and never several.
    ASSERT_EQ(warnings_.size(), 1u);
  }
  EXPECT_EQ(KavrelImageDecoder::decodeData(std::vector<uint8_t>{}, 0, 0, ""), nullptr);
  EXPECT_EQ(warnings_.back(), "Decode failed: data is null or empty");
  EXPECT_EQ(KavrelImageDecoder::decodeData(notImage, 0, 0, ""), nullptr);
  // rfind with position 0 only matches at the start, so this checks that the warning begins with
  // the given text.
  EXPECT_EQ(warnings_.back().rfind("UIImage imageWithData returned nil", 0), 0u) << warnings_.back();
}

// The files below state their size and end: had the decoder gone past the header, it would have failed
// for want of pixel data, not for the size.
TEST_F(KavrelImageDecoderTest, ThePixelCapRefusesAnOversizedHeaderBeforeDecoding) {
  const std::vector<std::pair<uint32_t, uint32_t>> oversized = {
      {16400, 16000}, {16385, 1}, {1, 16385}, {7000, 6000}};  // the last is 42 megapixels
  for (const auto& [w, h] : oversized) {
    warnings_.clear();
    EXPECT_EQ(KavrelImageDecoder::decodeData(images::pngHeaderOnly(w, h), 100, 100, ""), nullptr);
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("beyond the decode limit"), std::string::npos) << warnings_[0];
  }
  // Past stb_image's own limit the header is not even read.
  EXPECT_EQ(KavrelImageDecoder::decodeData(images::pngHeaderOnly(20000, 20000), 0, 0, ""), nullptr);
  warnings_.clear();
  // 16384 on a side passes the cap, so this header reaches decoding. The one warning it produces
  // is some other failure and must not mention the limit.
  EXPECT_EQ(KavrelImageDecoder::decodeData(images::pngHeaderOnly(16384, 2000), 0, 0, ""), nullptr);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0].find("beyond the decode limit"), std::string::npos) << warnings_[0];
}

TEST_F(KavrelImageDecoderTest, RoundCornersClearTheCornersKeepTheCentreAndSoftenTheEdge) {
  // Scale 2 makes the 20-point radius cover 40 pixels.
  const auto source = solidImage(100, 60, 200, 30, 30, 2);
  const auto rounded = KavrelRoundCornerTransformation(20).transformImage(source);
  ASSERT_NE(rounded, source);
  EXPECT_EQ(rounded->pixelWidth(), 100);
  EXPECT_EQ(rounded->pixelHeight(), 60);
  EXPECT_EQ(rounded->scale(), 2);
  // 20 points at scale 2 are 40 pixels: every corner pixel is outside the curve.
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}, {5, 5}}) {
    EXPECT_EQ(pixelAt(*rounded, x, y).a, 0) << x << "," << y;
  }
  const Rgba centre = pixelAt(*rounded, 50, 30);
  EXPECT_EQ(centre.r, 200);
  EXPECT_EQ(centre.g, 30);
  EXPECT_EQ(centre.a, 255);
  EXPECT_EQ(pixelAt(*rounded, 50, 0).a, 255);  // a straight edge stays whole
  int softened = 0;
  // The diagonal crosses the curve near 40 − 40 / √2 ≈ 11.7, so some pixel in 0 … 29 is only
  // partly covered and gets a fractional alpha.
  for (int d = 0; d < 30; ++d) {
    const Rgba p = pixelAt(*rounded, d, d);
    if (p.a > 0 && p.a < 255) {
      ++softened;
      EXPECT_EQ(p.r, 200);  // colour kept, alpha takes the coverage
    }
  }
  EXPECT_GE(softened, 1);
}

TEST_F(KavrelImageDecoderTest, RoundCornerKeysAndNoOpRadii) {
  EXPECT_EQ(KavrelRoundCornerTransformation(8).key(), "round_8.0");
  EXPECT_EQ(KavrelRoundCornerTransformation(8.5).key(), "round_8.5");
  EXPECT_EQ(KavrelRoundCornerTransformation(0).key(), "round_0.0");
  EXPECT_EQ(KavrelRoundCornerTransformation(1e20).key(), "round_1e+20");
  const auto image = solidImage(10, 10, 1, 2, 3);
  // Zero, negative and NaN radii, a bitmap without pixels, and null each come back unchanged, as
  // the same pointer.
  EXPECT_EQ(KavrelRoundCornerTransformation(0).transformImage(image), image);
  EXPECT_EQ(KavrelRoundCornerTransformation(-3).transformImage(image), image);
  EXPECT_EQ(KavrelRoundCornerTransformation(std::numeric_limits<double>::quiet_NaN()).transformImage(image),
            image);
  const auto withoutPixels = ui::Image::bitmap(10, 10, 1);
  EXPECT_EQ(KavrelRoundCornerTransformation(4).transformImage(withoutPixels), withoutPixels);
  EXPECT_EQ(KavrelRoundCornerTransformation(4).transformImage(nullptr), nullptr);
}

TEST_F(KavrelImageDecoderTest, CircleCropCentresTheShorterSideAndCutsTheLongerEqually) {
  // 300 × 200: 50 blue columns, 200 green, 50 red. The crop keeps exactly the green square.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool blue = x < 50, red = x >= 250;
      rgba.insert(rgba.end(),
                  {static_cast<uint8_t>(red ? 255 : 0), static_cast<uint8_t>(blue || red ? 0 : 255),
                   static_cast<uint8_t>(blue ? 255 : 0), 255});
    }
  }
  const auto source = ui::Image::bitmap(300, 200, 1, rgba);
  const auto circle = KavrelCircleCropTransformation().transformImage(source);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->pixelWidth(), 200);
  EXPECT_EQ(circle->pixelHeight(), 200);
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}}) {
    EXPECT_EQ(pixelAt(*circle, x, y).a, 0) << x << "," << y;
  }
  // Points two pixels inside the left, right and top edges of the middle line are still pure green
  // and opaque, so the square is exactly centred and nothing from the side bands is kept.
  for (auto [x, y] : {std::pair{100, 100}, {2, 100}, {197, 100}, {100, 2}}) {
    const Rgba p = pixelAt(*circle, x, y);
    EXPECT_EQ(p.r, 0) << x << "," << y;
    EXPECT_EQ(p.g, 255) << x << "," << y;
    EXPECT_EQ(p.b, 0) << x << "," << y;
    EXPECT_EQ(p.a, 255) << x << "," << y;
  }
  int softened = 0;
  // The diagonal crosses the circle of radius 100 near 100 − 100 / √2 ≈ 29.3, where edge pixels
  // get fractional alpha.
  for (int d = 0; d < 100; ++d) {
    const Rgba p = pixelAt(*circle, d, d);
    if (p.a > 0 && p.a < 255) ++softened;
  }
  EXPECT_GE(softened, 1);
  EXPECT_EQ(KavrelCircleCropTransformation().key(), "circle_crop");

  // A portrait source is cut to its width, and the result keeps the source scale.
  const auto portrait = KavrelCircleCropTransformation().transformImage(solidImage(20, 30, 5, 5, 5, 2));
  EXPECT_EQ(portrait->pixelWidth(), 20);
  EXPECT_EQ(portrait->pixelHeight(), 20);
  EXPECT_EQ(portrait->scale(), 2);
  const auto withoutPixels = ui::Image::bitmap(10, 10, 1);
  EXPECT_EQ(KavrelCircleCropTransformation().transformImage(withoutPixels), withoutPixels);
}

}  // namespace
