#include "Platform/UI/ImageRenderer.h"

#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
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
};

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
    std::vector<double> columnCoverage(static_cast<size_t>(bw));
    for (int u = 0; u < bw; ++u) {
      columnCoverage[static_cast<size_t>(u)] =
          std::clamp(std::min(dx1, bx0 + u + 1.0) - std::max(dx0, bx0 + u + 0.0), 0.0, 1.0);
    }
    for (int v = 0; v < bh; ++v) {
      uint8_t* row = boxOrigin + static_cast<size_t>(v) * canvasStride;
      const double y = by0 + v + 0.5;
      const double rowCoverage = std::clamp(std::min(dy1, y + 0.5) - std::max(dy0, y - 0.5), 0.0, 1.0);
      for (int u = 0; u < bw; ++u) {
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
      }
    }
    return Image::bitmap(canvasW, canvasH, scale_, std::move(canvas));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace kavrel::platform::ui
