/*
 * Makes a circular crop by drawing the input into a square renderer whose side is the shorter
 * pixel side, offset so the image's centre lands on the square's centre, and clipping it with a
 * circle of half the shorter point side. The input stays the result unless the drawing produces an
 * image.
 */
#include "Sources/Media/KavrelCircleCropTransformation.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <algorithm>

#include "Platform/UI/Image.h"
#include "Platform/UI/ImageRenderer.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace ui = kavrel::platform::ui;

namespace {
constexpr std::string_view kTag = "CircleCropTrans";
}

std::shared_ptr<const KavrelCircleCropTransformation> KavrelCircleCropTransformation::create() {
  return std::make_shared<const KavrelCircleCropTransformation>();
}

std::shared_ptr<const ui::Image> KavrelCircleCropTransformation::transformImage(
    const std::shared_ptr<const ui::Image>& image) const {
  if (!image) return image;
  std::shared_ptr<const ui::Image> result = image;
  KavrelImageRunGuarded(kTag, "Error applying circle crop transformation", [&] {
    const ui::Size size = image->size();
    // The negated comparisons also reject NaN sizes, which a plain `<= 0` check would let through.
    if (!(size.width > 0) || !(size.height > 0)) return;
    const double diameter = std::min(size.width, size.height);
    // The side is in pixels while the diameter is in points; the renderer takes the input's scale
    // to relate the two.
    const int side = std::min(image->pixelWidth(), image->pixelHeight());
    // Example: a 200×100 image gives a diameter of 100 and a drawn rect of (-50, 0, 200, 100),
    // which cuts 50 points off each end.
    const ui::Rect drawn((diameter - size.width) / 2, (diameter - size.height) / 2, size.width, size.height);
    auto cropped =
        ui::ImageRenderer(side, side, image->scale())
            .render(*image, drawn, ui::ImageClip::circle({diameter / 2, diameter / 2}, diameter / 2));
    if (!cropped) return;
    KavrelLog::vFormat(kTag, "Circle crop applied: diameter=%.0f", diameter);
    result = std::move(cropped);
  });
  return result;
}
