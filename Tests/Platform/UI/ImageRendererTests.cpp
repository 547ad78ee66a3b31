#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "Platform/UI/Image.h"
#include "Platform/UI/ImageRenderer.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

using Rgba = std::array<int, 4>;

// A bitmap whose pixel (x, y) is `colorAt(x, y)`.
std::shared_ptr<const Image> makeBitmap(int w, int h, double scale,
                                        const std::function<Rgba(int, int)>& colorAt) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c : colorAt(x, y)) rgba.push_back(static_cast<uint8_t>(c));
    }
  }
  return Image::bitmap(w, h, scale, std::move(rgba));
}

std::shared_ptr<const Image> solid(int w, int h, Rgba color, double scale = 1) {
  return makeBitmap(w, h, scale, [&](int, int) { return color; });
}

Rgba pixel(const Image& image, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * image.pixelWidth() + x) * 4;
  const auto& p = image.rgba();
  return {p[at], p[at + 1], p[at + 2], p[at + 3]};
}

std::vector<uint8_t> pixelsOf(const Image& image) { return {image.rgba().begin(), image.rgba().end()}; }

double totalAlpha(const Image& image) {
  double sum = 0;
  for (size_t i = 3; i < image.rgba().size(); i += 4) sum += image.rgba()[i];
  return sum / 255;
}

// Within one step of rounding.
void expectColor(Rgba actual, Rgba expected, int tolerance = 1) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

class ImageRendererTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(ImageRendererTest, ScalesOverTheWholeCanvasKeepingColourAndOpaqueEdges) {
  struct Case {
    int sourceW, sourceH, targetW, targetH;
  };
  const Rgba teal{20, 160, 140, 255};
  for (const Case c :
       {Case{400, 300, 100, 75}, Case{7, 5, 3, 2}, Case{10, 10, 25, 25}, Case{64, 64, 64, 64}}) {
    SCOPED_TRACE(testing::Message() << c.sourceW << "x" << c.sourceH << " -> " << c.targetW << "x"
                                    << c.targetH);
    const auto out = ImageRenderer(c.targetW, c.targetH, 1)
                         .render(*solid(c.sourceW, c.sourceH, teal), Rect(0, 0, c.targetW, c.targetH));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->pixelWidth(), c.targetW);
    EXPECT_EQ(out->pixelHeight(), c.targetH);
    EXPECT_EQ(out->scale(), 1);
    // Every pixel, the border ones included: sampling past the edge must not fade them.
    for (int y = 0; y < c.targetH; ++y) {
      for (int x = 0; x < c.targetW; ++x) expectColor(pixel(*out, x, y), teal);
    }
  }
}

TEST_F(ImageRendererTest, DownsamplingKeepsWhereThingsAre) {
  // Left half red, right half blue: halved, the left quarter of columns stays red, the right blue.
  const auto source = makeBitmap(40, 20, 1, [](int x, int) {
    return x < 20 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
  });
  const auto out = ImageRenderer(20, 10, 1).render(*source, Rect(0, 0, 20, 10));
  ASSERT_NE(out, nullptr);
  for (int y = 0; y < 10; ++y) {
    for (int x : {0, 1, 2, 3, 4, 5, 6, 7}) expectColor(pixel(*out, x, y), {255, 0, 0, 255});
    for (int x : {12, 13, 14, 15, 16, 17, 18, 19}) expectColor(pixel(*out, x, y), {0, 0, 255, 255});
  }
}

TEST_F(ImageRendererTest, RoundedCornersAreTransparentWithAntiAliasedArcs) {
  // 100 × 60 pixels at scale 2 (50 × 30 points), corners of 10 points (20 pixels).
  const Rgba orange{250, 140, 20, 255};
  const auto source = solid(100, 60, orange, 2);
  const Rect whole(0, 0, 50, 30);
  const auto out = ImageRenderer(100, 60, 2).render(*source, whole, ImageClip::roundedRect(whole, 10));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->pixelWidth(), 100);
  EXPECT_EQ(out->scale(), 2);
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}, {3, 3}, {96, 56}}) {
    EXPECT_EQ(pixel(*out, x, y), (Rgba{0, 0, 0, 0})) << x << "," << y;
  }
  // Straight edges between the arcs and the middle are untouched.
  for (auto [x, y] : {std::pair{50, 30}, {50, 0}, {50, 59}, {0, 30}, {99, 30}}) {
    expectColor(pixel(*out, x, y), orange, 0);
  }
  // Along the top row the arc rises from transparent to opaque, through partly covered pixels whose
  // colour is the source's (straight alpha).
  int partial = 0;
  int previous = 0;
  for (int x = 0; x <= 20; ++x) {
    const Rgba p = pixel(*out, x, 0);
    EXPECT_GE(p[3], previous) << x;
    previous = p[3];
    if (p[3] > 0 && p[3] < 255) {
      ++partial;
      EXPECT_EQ((Rgba{p[0], p[1], p[2]}), (Rgba{orange[0], orange[1], orange[2]})) << x;
    }
  }
  EXPECT_GT(partial, 0);
  EXPECT_EQ(previous, 255);
  // Area: the rectangle less four corners of r² − πr²/4, within a pixel or so per corner.
  const double r = 20;
  EXPECT_NEAR(totalAlpha(*out), 100 * 60 - 4 * (r * r - std::numbers::pi * r * r / 4), 4);
}

TEST_F(ImageRendererTest, CornerRadiusIsClampedAndZeroRadiusCopiesExactly) {
  const auto source = makeBitmap(30, 20, 1, [](int x, int y) { return Rgba{x * 8, y * 12, 7, 200}; });
  const Rect whole(0, 0, 30, 20);
  const auto copy = ImageRenderer(30, 20, 1).render(*source, whole, ImageClip::roundedRect(whole, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(pixelsOf(*copy), pixelsOf(*source));

  // A radius past half the shorter side gives the same stadium as exactly half of it.
  const auto huge = ImageRenderer(30, 20, 1).render(*source, whole, ImageClip::roundedRect(whole, 500));
  const auto half = ImageRenderer(30, 20, 1).render(*source, whole, ImageClip::roundedRect(whole, 10));
  ASSERT_NE(huge, nullptr);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(pixelsOf(*huge), pixelsOf(*half));
  EXPECT_GT(pixel(*half, 0, 10)[3], 190);  // the middle of a round end nearly fills the edge pixel
  EXPECT_EQ(pixel(*half, 2, 2)[3], 0);
}

TEST_F(ImageRendererTest, TransparentPixelsComeOutClearedWhereverTheClipLeavesThem) {
  // Coloured but transparent pixels in the clip's interior, on its edge band and outside it.
  const auto source = makeBitmap(40, 40, 1, [](int x, int y) {
    return (x + y) % 3 == 0 ? Rgba{90, 160, 220, 0} : Rgba{90, 160, 220, 255};
  });
  const Rect whole(0, 0, 40, 40);
  for (const auto& clip :
       {ImageClip::none(), ImageClip::roundedRect(whole, 8), ImageClip::circle({20, 20}, 20)}) {
    const auto out = ImageRenderer(40, 40, 1).render(*source, whole, clip);
    ASSERT_NE(out, nullptr);
    int transparent = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const Rgba p = pixel(*out, x, y);
        if (p[3] != 0) continue;
        ++transparent;
        EXPECT_EQ(p, (Rgba{0, 0, 0, 0})) << x << "," << y;
      }
    }
    EXPECT_GE(transparent, 40 * 40 / 3);
    EXPECT_EQ(pixel(*out, 20, 21), (Rgba{90, 160, 220, 255}));  // the interior keeps its opaque pixels
  }
}

TEST_F(ImageRendererTest, CircleCropCentresTheImageAndCutsTheLongerSideEqually) {
  // 300 × 200: a blue band of 50 columns on each side of a red middle. The crop (diameter 200, the
  // image drawn 50 points to the left) must show red only.
  const auto source = makeBitmap(300, 200, 1, [](int x, int) {
    return x < 50 || x >= 250 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
  });
  const auto out =
      ImageRenderer(200, 200, 1).render(*source, Rect(-50, 0, 300, 200), ImageClip::circle({100, 100}, 100));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->pixelWidth(), 200);
  EXPECT_EQ(out->pixelHeight(), 200);
  int partial = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const Rgba p = pixel(*out, x, y);
      if (p[3] == 0) continue;
      EXPECT_EQ((Rgba{p[0], p[1], p[2], 0}), (Rgba{255, 0, 0, 0})) << x << "," << y;
      if (p[3] < 255) ++partial;
    }
  }
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}, {20, 20}})
    EXPECT_EQ(pixel(*out, x, y)[3], 0);
  for (auto [x, y] : {std::pair{100, 100}, {100, 0}, {0, 100}, {199, 100}, {100, 199}}) {
    EXPECT_EQ(pixel(*out, x, y)[3], 255) << x << "," << y;
  }
  EXPECT_GT(partial, 100);
  EXPECT_NEAR(totalAlpha(*out), std::numbers::pi * 100 * 100, 5);
}

TEST_F(ImageRendererTest, HalfPixelOffsetResamplesWithoutLeakingTheCutBand) {
  // An odd difference (301 − 200) puts the image half a pixel off the grid.
  const auto source = makeBitmap(301, 200, 1, [](int x, int) {
    return x < 50 || x >= 251 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
  });
  const auto out = ImageRenderer(200, 200, 1)
                       .render(*source, Rect(-50.5, 0, 301, 200), ImageClip::circle({100, 100}, 100));
  ASSERT_NE(out, nullptr);
  expectColor(pixel(*out, 100, 100), {255, 0, 0, 255});
  // The outermost columns interpolate between red pixels; only the filter's small lobe reaches blue.
  for (int x : {0, 199}) {
    const Rgba p = pixel(*out, x, 100);
    EXPECT_GE(p[0], 240) << x;
    EXPECT_LE(p[2], 20) << x;
  }
}

TEST_F(ImageRendererTest, ResamplingWeighsColourByAlphaSoEdgesDontDarken) {
  // Half-transparent red next to transparent black. Averaging straight colour would give dark red
  // (about 128) where the two meet; weighting by alpha keeps pure red with a lower alpha.
  const auto source = makeBitmap(16, 16, 1, [](int x, int) {
    return x < 8 ? Rgba{255, 0, 0, 128} : Rgba{0, 0, 0, 0};
  });
  struct Case {
    int canvas;
    Rect rect;
  };
  for (const Case c :
       {Case{8, Rect(0, 0, 8, 8)}, Case{40, Rect(0, 0, 40, 40)}, Case{16, Rect(0.5, 0.25, 16, 16)}}) {
    SCOPED_TRACE(c.rect.description());
    const auto out = ImageRenderer(c.canvas, c.canvas, 1).render(*source, c.rect);
    ASSERT_NE(out, nullptr);
    int fringe = 0;
    for (int y = 0; y < c.canvas; ++y) {
      for (int x = 0; x < c.canvas; ++x) {
        const Rgba p = pixel(*out, x, y);
        if (p[3] == 0) {
          EXPECT_EQ(p, (Rgba{0, 0, 0, 0}));
          continue;
        }
        EXPECT_GE(p[0], 250) << x << "," << y;
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 0);
        EXPECT_LE(p[3], 140);
        if (p[3] < 120) ++fringe;
      }
    }
    EXPECT_GT(fringe, 0);  // the boundary really was blended
  }
}

TEST_F(ImageRendererTest, FractionalRectangleEdgesTakeTheCoveredFraction) {
  const auto out = ImageRenderer(10, 10, 1).render(*solid(5, 5, {0, 200, 0, 255}), Rect(2.5, 2, 5, 5));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(pixel(*out, 1, 4)[3], 0);
  EXPECT_NEAR(pixel(*out, 2, 4)[3], 128, 1);  // half covered
  EXPECT_EQ(pixel(*out, 3, 4)[3], 255);
  EXPECT_NEAR(pixel(*out, 7, 4)[3], 128, 1);
  EXPECT_EQ(pixel(*out, 8, 4)[3], 0);
  EXPECT_EQ(pixel(*out, 4, 1)[3], 0);
  EXPECT_EQ(pixel(*out, 4, 2)[3], 255);
  EXPECT_NEAR(totalAlpha(*out), 25, 0.05);
}

TEST_F(ImageRendererTest, NothingVisibleGivesATransparentCanvas) {
  const auto source = solid(4, 4, {9, 9, 9, 255});
  const ImageRenderer renderer(6, 6, 1);
  for (const auto& [rect, clip] : {std::pair{Rect(10, 10, 4, 4), ImageClip::none()},
                                   {Rect(0, 0, 6, 6), ImageClip::circle({3, 3}, 0)},
                                   {Rect(0, 0, 6, 6), ImageClip::roundedRect(Rect(20, 0, 5, 5), 1)}}) {
    const auto out = renderer.render(*source, rect, clip);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pixelsOf(*out), std::vector<uint8_t>(6 * 6 * 4, 0));
  }
}

TEST_F(ImageRendererTest, RefusesWhatItCannotDraw) {
  const auto source = solid(4, 4, {9, 9, 9, 255});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ImageRenderer(0, 4, 1).render(*source, Rect(0, 0, 4, 4)), nullptr);
  EXPECT_EQ(ImageRenderer(4, 4, 0).render(*source, Rect(0, 0, 4, 4)), nullptr);
  EXPECT_EQ(ImageRenderer(4, 4, nan).render(*source, Rect(0, 0, 4, 4)), nullptr);
  EXPECT_EQ(ImageRenderer((1 << 22) + 1, 1, 1).render(*source, Rect(0, 0, 4, 4)), nullptr);
  const ImageRenderer renderer(4, 4, 1);
  EXPECT_EQ(renderer.render(*Image::bitmap(4, 4, 1), Rect(0, 0, 4, 4)), nullptr);  // no pixels kept
  EXPECT_EQ(renderer.render(*Image::systemImageNamed("xmark"), Rect(0, 0, 4, 4)), nullptr);
  for (const Rect& rect : {Rect(0, 0, 0, 4), Rect(nan, 0, 4, 4), Rect(0, 0, inf, 4), Rect(0, 0, 0.5, 4),
                           Rect(0, 0, 4e7, 4), Rect::null()}) {
    EXPECT_EQ(renderer.render(*source, rect), nullptr) << rect.description();
  }
  EXPECT_EQ(renderer.render(*source, Rect(0, 0, 4, 4), ImageClip::circle({nan, 0}, 2)), nullptr);
  EXPECT_EQ(renderer.render(*source, Rect(0, 0, 4, 4), ImageClip::roundedRect(Rect(0, 0, 4, 4), inf)),
            nullptr);
  EXPECT_EQ(renderer.render(*source, Rect(0, 0, 4, 4), ImageClip::roundedRect(Rect(1e308, 0, 1e308, 4), 1)),
            nullptr);
}

}  // namespace
}  // namespace kavrel::platform::ui
