#include "Platform/UI/ImageRenderer.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace kavrel::platform::ui {

namespace {

// The resampler works in floats and asserts on its filter footprints; within 2^22 pixels their rounding
// stays well under a pixel.
constexpr int kMaxReachPixels = 1 << 22;

// An axis-aligned rectangle with rounded corners, in canvas pixels. A circle is the box whose corner
// radius is half its side.
struct RoundedBox {
  double centerX = 0;
  double centerY = 0;
  double halfWidth = 0;
  double halfHeight = 0;
  double radius = 0;

  // Signed distance from the point to the outline; negative inside.
  double distance(double x, double y) const {
    const double qx = std::fabs(x - centerX) - halfWidth + radius;
    const double qy = std::fabs(y - centerY) - halfHeight + radius;
    if (qx <= 0 && qy <= 0) return std::max(qx, qy) - radius;
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
  }

  // Half the width of the run of points on the horizontal line through `y` whose distance to the
  // outline is at most `offset` (centred on centerX); negative when there are none.
  double halfWidthWithin(double y, double offset) const {
    const double qy = std::fabs(y - centerY) - halfHeight + radius;
    const double reach = radius + offset;
    if (qy > reach) return -1;
    return halfWidth - radius + (qy <= 0 ? reach : std::sqrt(reach * reach - qy * qy));
  }
};

// How far, in pixels, a pixel centre must lie beyond the half-pixel band around the clip's outline to be
// taken as wholly inside or outside without its distance, however that distance would round.
constexpr double kClipBandMargin = 1;

RoundedBox boxForRect(double minX, double minY, double maxX, double maxY, double radius) {
  RoundedBox box;
  // Halved before adding, so that far-off but finite edges don't overflow.
  box.centerX = minX / 2 + maxX / 2;
  box.centerY = minY / 2 + maxY / 2;
  box.halfWidth = maxX / 2 - minX / 2;
  box.halfHeight = maxY / 2 - minY / 2;
  box.radius = std::clamp(radius, 0.0, std::min(box.halfWidth, box.halfHeight));
  return box;
}

// Catmull-Rom interpolates, so it keeps a 1:1 drawing shifted by a fraction of a pixel sharp; Mitchell
// is the usual compromise between blur and ringing when shrinking.
stbir_filter filterFor(double ratio) { return ratio >= 1 ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_MITCHELL; }

}  // namespace

ImageRenderer::ImageRenderer(int pixelWidth, int pixelHeight, double scale)
    : pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), scale_(scale) {}

std::shared_ptr<const Image> ImageRenderer::render(const Image& source, const Rect& rect,
                                                   const ImageClip& clip) const {
  const int canvasW = pixelWidth_;
  const int canvasH = pixelHeight_;
  if (canvasW <= 0 || canvasH <= 0 || canvasW > kMaxReachPixels || canvasH > kMaxReachPixels ||
      !std::isfinite(scale_) || scale_ <= 0) {
    return nullptr;
  }

  const int sourceW = source.pixelWidth();
  const int sourceH = source.pixelHeight();
  if (source.kind() != Image::Kind::Bitmap || sourceW <= 0 || sourceH <= 0 || sourceW > kMaxReachPixels ||
      sourceH > kMaxReachPixels ||
      source.rgba().size() != static_cast<size_t>(sourceW) * static_cast<size_t>(sourceH) * 4) {
    return nullptr;
  }

  // The destination in canvas pixels.
  const Rect r = rect.standardized();
  const double dx0 = r.minX() * scale_;
  const double dy0 = r.minY() * scale_;
  const double dx1 = r.maxX() * scale_;
  const double dy1 = r.maxY() * scale_;
  for (double v : {dx0, dy0, dx1, dy1}) {
    if (!std::isfinite(v) || std::fabs(v) > kMaxReachPixels) return nullptr;
  }
  if (dx1 - dx0 < 1 || dy1 - dy0 < 1) return nullptr;

  RoundedBox clipBox;
  bool clipped = false;
  if (clip.kind != ImageClip::Kind::None) {
    double c0x, c0y, c1x, c1y, radius;
    if (clip.kind == ImageClip::Kind::RoundedRect) {
      const Rect c = clip.rect.standardized();
      c0x = c.minX(), c0y = c.minY(), c1x = c.maxX(), c1y = c.maxY(), radius = clip.radius;
    } else {
      radius = std::max(clip.radius, 0.0);
      c0x = clip.center.x - radius, c0y = clip.center.y - radius;
      c1x = clip.center.x + radius, c1y = clip.center.y + radius;
    }
    for (double v : {c0x, c0y, c1x, c1y, radius}) {
      if (!std::isfinite(v * scale_)) return nullptr;
    }
    clipBox = boxForRect(c0x * scale_, c0y * scale_, c1x * scale_, c1y * scale_, radius * scale_);
    clipped = true;
  }

  try {
    std::vector<uint8_t> canvas(static_cast<size_t>(canvasW) * static_cast<size_t>(canvasH) * 4, 0);

    // The pixels anything may land on: the rectangle, the clip's bounds and the canvas, rounded outwards.
    double minX = std::max(0.0, std::floor(dx0));
    double minY = std::max(0.0, std::floor(dy0));
    double maxX = std::min(static_cast<double>(canvasW), std::ceil(dx1));
    double maxY = std::min(static_cast<double>(canvasH), std::ceil(dy1));
    if (clipped) {
      minX = std::max(minX, std::floor(clipBox.centerX - clipBox.halfWidth));
      minY = std::max(minY, std::floor(clipBox.centerY - clipBox.halfHeight));
      maxX = std::min(maxX, std::ceil(clipBox.centerX + clipBox.halfWidth));
      maxY = std::min(maxY, std::ceil(clipBox.centerY + clipBox.halfHeight));
    }
    if (minX >= maxX || minY >= maxY) return Image::bitmap(canvasW, canvasH, scale_, std::move(canvas));
    const int bx0 = static_cast<int>(minX);
    const int by0 = static_cast<int>(minY);
    const int bw = static_cast<int>(maxX) - bx0;
    const int bh = static_cast<int>(maxY) - by0;
    const size_t canvasStride = static_cast<size_t>(canvasW) * 4;
    uint8_t* const boxOrigin =
        canvas.data() + static_cast<size_t>(by0) * canvasStride + static_cast<size_t>(bx0) * 4;

    // Output pixel u of the box sits at source pixel (u + shift) / ratio.
    const double ratioX = (dx1 - dx0) / sourceW;
    const double ratioY = (dy1 - dy0) / sourceH;
    const double shiftX = bx0 - dx0;
    const double shiftY = by0 - dy0;
    const uint8_t* const src = source.rgba().data();
    if (ratioX == 1 && ratioY == 1 && shiftX == std::floor(shiftX) && shiftY == std::floor(shiftY)) {
      // Pixel-aligned 1:1: the box lies inside the rectangle, so every row is a plain copy.
      const size_t sourceStride = static_cast<size_t>(sourceW) * 4;
      for (int v = 0; v < bh; ++v) {
        const uint8_t* from = src + static_cast<size_t>(v + static_cast<int>(shiftY)) * sourceStride +
                              static_cast<size_t>(shiftX) * 4;
        std::memcpy(boxOrigin + static_cast<size_t>(v) * canvasStride, from, static_cast<size_t>(bw) * 4);
      }
    } else {
      // Alpha channel 3 without the premultiplied flag: the resampler weights colour by alpha, so
      // transparent neighbours don't darken an edge.
      const int ok = stbir_resize_subpixel(src, sourceW, sourceH, sourceW * 4, boxOrigin, bw, bh, canvasW * 4,
                                           STBIR_TYPE_UINT8, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
                                           filterFor(ratioX), filterFor(ratioY), STBIR_COLORSPACE_LINEAR,
                                           nullptr, static_cast<float>(ratioX), static_cast<float>(ratioY),
                                           static_cast<float>(shiftX), static_cast<float>(shiftY));
      if (!ok) return nullptr;
    }

    // Coverage of each pixel: the rectangle's is exact (the overlap along each axis); the clip's comes
    // from the signed distance at the pixel's centre. Where both edges cross a pixel they mostly run
    // together (a clip drawn around the image), so the smaller coverage is the better estimate.
    //
    // Only pixels near an edge need that: the others are covered wholly (they keep their alpha) or not at
    // all (they are cleared). Measuring every pixel's distance cost many times the drawing itself.
    std::vector<double> columnCoverage(static_cast<size_t>(bw));
    int coveredBegin = bw;  // the columns the rectangle covers wholly: [coveredBegin, coveredEnd)
    int coveredEnd = 0;
    for (int u = 0; u < bw; ++u) {
      const double coverage =
          std::clamp(std::min(dx1, bx0 + u + 1.0) - std::max(dx0, bx0 + u + 0.0), 0.0, 1.0);
      columnCoverage[static_cast<size_t>(u)] = coverage;
      if (coverage >= 1) coveredBegin = std::min(coveredBegin, u), coveredEnd = u + 1;
    }
    // The columns whose pixel centres (bx0 + u + 0.5) lie within `half` of the clip's centre line.
    const auto columnsWithin = [&](double half) -> std::pair<int, int> {
      if (half < 0) return {0, 0};
      const double begin = std::max(0.0, std::ceil(clipBox.centerX - half - bx0 - 0.5));
      const double end =
          std::min(static_cast<double>(bw), std::floor(clipBox.centerX + half - bx0 - 0.5) + 1);
      return begin < end ? std::pair{static_cast<int>(begin), static_cast<int>(end)} : std::pair{0, 0};
    };
    for (int v = 0; v < bh; ++v) {
      uint8_t* row = boxOrigin + static_cast<size_t>(v) * canvasStride;
      const double y = by0 + v + 0.5;
      const double rowCoverage = std::clamp(std::min(dy1, y + 0.5) - std::max(dy0, y - 0.5), 0.0, 1.0);
      std::pair<int, int> reach{0, bw};  // outside it the clip covers nothing
      std::pair<int, int> whole{0, 0};   // inside it everything is covered
      if (rowCoverage >= 1) whole = {coveredBegin, coveredEnd};
      if (clipped) {
        reach = columnsWithin(clipBox.halfWidthWithin(y, 0.5 + kClipBandMargin));
        const auto inner = columnsWithin(clipBox.halfWidthWithin(y, -0.5 - kClipBandMargin));
        whole = {std::max(whole.first, inner.first), std::min(whole.second, inner.second)};
      }
      const auto [reachBegin, reachEnd] = reach;
      const int wholeBegin = std::clamp(whole.first, reachBegin, reachEnd);
      const int wholeEnd = std::clamp(whole.second, wholeBegin, reachEnd);
      std::memset(row, 0, static_cast<size_t>(reachBegin) * 4);
      std::memset(row + static_cast<size_t>(reachEnd) * 4, 0, static_cast<size_t>(bw - reachEnd) * 4);
      const auto edgePixel = [&](int u) {
        double coverage = rowCoverage * columnCoverage[static_cast<size_t>(u)];
        if (clipped)
          coverage = std::min(coverage, std::clamp(0.5 - clipBox.distance(bx0 + u + 0.5, y), 0.0, 1.0));
        uint8_t* pixel = row + static_cast<size_t>(u) * 4;
        const auto alpha = coverage >= 1 ? pixel[3] : static_cast<uint8_t>(std::lround(pixel[3] * coverage));
        if (alpha == 0) {
          std::memset(pixel, 0, 4);
        } else {
          pixel[3] = alpha;
        }
      };
      for (int u = reachBegin; u < wholeBegin; ++u) edgePixel(u);
      // Wholly covered: the alpha stays, and a transparent pixel is cleared as everywhere else.
      for (uint8_t *pixel = row + static_cast<size_t>(wholeBegin) * 4,
                   *end = row + static_cast<size_t>(wholeEnd) * 4;
           pixel != end; pixel += 4) {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        value &= pixel[3] == 0 ? 0u : ~0u;
        std::memcpy(pixel, &value, 4);
      }
      for (int u = wholeEnd; u < reachEnd; ++u) edgePixel(u);
    }
    return Image::bitmap(canvasW, canvasH, scale_, std::move(canvas));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace kavrel::platform::ui
