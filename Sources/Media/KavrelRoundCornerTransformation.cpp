/*
 * Redraws an image clipped to a rounded rectangle the size of the image, through ImageRenderer at
 * the input's pixel size and scale, and names the result by its radius for the cache key.
 */
#include "Sources/Media/KavrelRoundCornerTransformation.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <cstdio>

#include "Platform/UI/Image.h"
#include "Platform/UI/ImageRenderer.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace ui = kavrel::platform::ui;

namespace {
constexpr std::string_view kTag = "RoundCornerTrans";
}

std::shared_ptr<const KavrelRoundCornerTransformation> KavrelRoundCornerTransformation::createWithRadiusPx(
    double radiusPx) {
  return std::make_shared<const KavrelRoundCornerTransformation>(radiusPx);
}

std::shared_ptr<const ui::Image> KavrelRoundCornerTransformation::transformImage(
    const std::shared_ptr<const ui::Image>& image) const {
  // The negated comparison also rejects NaN, which compares false with 0.
  if (!image || !(radiusPx_ > 0)) return image;
  // Starts as the input, so every early return inside the guarded lambda answers with the
  // unchanged image.
  std::shared_ptr<const ui::Image> result = image;
  KavrelImageRunGuarded(kTag, "Error applying round corner transformation", [&] {
    const ui::Size size = image->size();
    // A point size of zero or less in either dimension leaves the image as it is.
    if (!(size.width > 0) || !(size.height > 0)) return;
    const ui::Rect bounds(0, 0, size.width, size.height);
    auto rounded = ui::ImageRenderer(image->pixelWidth(), image->pixelHeight(), image->scale())
                       .render(*image, bounds, ui::ImageClip::roundedRect(bounds, radiusPx_));
    if (!rounded) return;
    KavrelLog::vFormat(kTag, "Round corner applied: radius=%.0fpx, size=%.0fx%.0f", radiusPx_, size.width,
                       size.height);
    result = std::move(rounded);
  });
  return result;
}

std::string KavrelRoundCornerTransformation::key() const {
  char text[64];
  std::snprintf(text, sizeof text, "%g", radiusPx_);
  std::string printed(text);
  // Example: 8 prints as "8" and becomes round_8.0, while 1e+20 already contains an e and stays
  // round_1e+20.
  if (printed.find_first_of(".eE") == std::string::npos) printed += ".0";
  return "round_" + printed;
}
