#include "Platform/UI/Screen.h"

#include "Platform/Foundation/TestHooks.h"

namespace kavrel::platform::ui {

std::shared_ptr<Screen> Screen::mainScreen() {
  static const std::shared_ptr<Screen> screen = [] {
    auto s = std::make_shared<Screen>();
    foundation::registerResetForTesting([weak = std::weak_ptr<Screen>(s)] {
      if (auto strong = weak.lock()) strong->resetForTesting();
    });
    return s;
  }();
  return screen;
}

namespace {
bool isLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}
}  // namespace

Rect Screen::bounds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Size s = configuration_.portraitSize;
  if (isLandscape(orientation_)) return Rect(0, 0, s.height, s.width);
  return Rect(0, 0, s.width, s.height);
}

double Screen::scale() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return configuration_.scale;
}

EdgeInsets Screen::safeAreaInsets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const EdgeInsets p = configuration_.portraitSafeInsets;
  switch (orientation_) {
    case InterfaceOrientation::Portrait:
      return p;
    case InterfaceOrientation::PortraitUpsideDown:
      return {p.bottom, p.right, p.top, p.left};
    // The sensor housing sits on the side the top edge turned to; the home indicator stays at the bottom
    // with a smaller inset, as on a device.
    case InterfaceOrientation::LandscapeLeft:
    case InterfaceOrientation::LandscapeRight:
      return {0, p.top, p.bottom > 0 ? 21.0 : 0.0, p.top};
  }
  return p;
}

InterfaceOrientation Screen::orientation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orientation_;
}

void Screen::setOrientation(InterfaceOrientation orientation) {
  std::lock_guard<std::mutex> lock(mutex_);
  orientation_ = orientation;
}

void Screen::configureForTesting(const Configuration& configuration) {
  std::lock_guard<std::mutex> lock(mutex_);
  configuration_ = configuration;
  orientation_ = InterfaceOrientation::Portrait;
}

void Screen::resetForTesting() { configureForTesting(Configuration{}); }

}  // namespace kavrel::platform::ui
