/*
 * Converts between points and pixels and reads the main screen's pixel size, scale and
 * orientation. Each main-screen method forwards to its ForScreen form, which accepts null. The
 * width, height and orientation forms pass on to pointsToPixels or orientationForSize, where the
 * checks against non-finite and non-positive values sit.
 */
#include "Sources/Core/Device/KavrelScreenHelper.h"

#include <cmath>

#include "Platform/Foundation/Json.h"
#include "Platform/UI/Screen.h"
#include "Sources/Core/Types/KavrelOrientation.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {
bool usableScale(double scale) { return std::isfinite(scale) && scale > 0; }
bool usableSide(double side) { return std::isfinite(side) && side > 0; }
}  // namespace

int64_t KavrelScreenHelper::pointsToPixels(double points, double scale) {
  // For 390 points at scale 3: 1170 + 0.5 = 1170.5, giving 1170. For 100.2 at scale 2: 200.4 + 0.5
  // = 200.9, giving 200.
  if (!std::isfinite(points) || !usableScale(scale)) return 0;
  // The product may overflow to infinity; the clamp saturates it.
  return foundation::clampDoubleToInt64(points * scale + 0.5);
}

double KavrelScreenHelper::pixelsToPoints(double pixels, double scale) {
  if (!std::isfinite(pixels) || !usableScale(scale)) return 0;
  return pixels / scale;
}

int64_t KavrelScreenHelper::screenWidthPixelsForScreen(const std::shared_ptr<Screen>& screen) {
  if (!screen) return 0;
  return pointsToPixels(screen->bounds().width(), screen->scale());
}

int64_t KavrelScreenHelper::screenHeightPixelsForScreen(const std::shared_ptr<Screen>& screen) {
  if (!screen) return 0;
  return pointsToPixels(screen->bounds().height(), screen->scale());
}

int64_t KavrelScreenHelper::screenWidthPixels() {
  return screenWidthPixelsForScreen(ui::Screen::mainScreen());
}

int64_t KavrelScreenHelper::screenHeightPixels() {
  return screenHeightPixelsForScreen(ui::Screen::mainScreen());
}

double KavrelScreenHelper::densityForScreen(const std::shared_ptr<Screen>& screen) {
  // Unlike the pixel methods, the scale is returned as it stands, without the usableScale check.
  return screen ? screen->scale() : 0;
}

double KavrelScreenHelper::density() { return densityForScreen(ui::Screen::mainScreen()); }

std::optional<std::string> KavrelScreenHelper::orientationForSize(ui::Size size) {
  if (!usableSide(size.width) || !usableSide(size.height)) return std::nullopt;
  // 844×390 is landscape, and 390×390 or 390×844 is portrait.
  return size.width > size.height ? KavrelOrientationLandscape : KavrelOrientationPortrait;
}

std::optional<std::string> KavrelScreenHelper::orientationForScreen(const std::shared_ptr<Screen>& screen) {
  if (!screen) return std::nullopt;
  return orientationForSize(screen->bounds().size);
}

std::optional<std::string> KavrelScreenHelper::orientation() {
  return orientationForScreen(ui::Screen::mainScreen());
}
