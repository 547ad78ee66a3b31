/*
 * Provides the process-wide screen. Its size, scale and safe insets come from a replaceable
 * configuration and turn with the interface orientation. One mutex guards the configuration and
 * the orientation together, so readers on any thread see a matching pair. setOrientation changes
 * the orientation under the lock, releases it, and then, only on the main thread, resizes windows
 * whose frames exactly matched the old bounds. A registered process reset brings back the default
 * configuration in portrait.
 */
#include "Platform/UI/Screen.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

std::shared_ptr<Screen> Screen::mainScreen() {
  // The function-local static makes a single screen on the first call; the reset hook captures it
  // weakly, so the registration does not add an owner.
  static const std::shared_ptr<Screen> screen = [] {
    auto s = std::make_shared<Screen>();
    foundation::registerProcessReset([weak = std::weak_ptr<Screen>(s)] {
      if (auto strong = weak.lock()) strong->restoreDefaultConfiguration();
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
  // Landscape swaps the width and height: the default 390×844 portrait becomes 844×390.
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
      // Upside down swaps top with bottom and left with right: the default {47, 0, 34, 0} becomes
      // {34, 0, 47, 0}.
      return {p.bottom, p.right, p.top, p.left};
    // The sensor housing sits on the side the top edge turned to; the home indicator stays at the bottom
    // with a smaller inset, as on a device.
    case InterfaceOrientation::LandscapeLeft:
    case InterfaceOrientation::LandscapeRight:
      // Both landscape sides give the same result: top 0, left and right equal to the portrait
      // top, and bottom 21 when portrait had a bottom inset. The default gives {0, 47, 21, 47}.
      return {0, p.top, p.bottom > 0 ? 21.0 : 0.0, p.top};
  }
  // Reached only for a value outside the named orientations.
  return p;
}

InterfaceOrientation Screen::orientation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return orientation_;
}

void Screen::setOrientation(InterfaceOrientation orientation) {
  Rect before;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (orientation_ == orientation) return;
    before = isLandscape(orientation_)
                 ? Rect(0, 0, configuration_.portraitSize.height, configuration_.portraitSize.width)
                 : Rect(0, 0, configuration_.portraitSize.width, configuration_.portraitSize.height);
    orientation_ = orientation;
  }
  // Windows that filled the screen keep filling it, as the system's do when the device turns.
  if (!dispatch::MainQueue::onMainThread()) return;
  // bounds() takes the lock again, which is why the block above had to release it first.
  const Rect after = bounds();
  for (const auto& window : Application::sharedApplication()->windows()) {
    // Only a frame exactly equal to the old full-screen rect is resized; a window inset by any
    // amount keeps its frame.
    if (window->frame() == before) window->setFrame(after);
  }
}

void Screen::restoreDefaultConfiguration() { applyConfiguration(Configuration{}); }

void Screen::configureForTesting(const Configuration& configuration) { applyConfiguration(configuration); }

void Screen::applyConfiguration(const Configuration& configuration) {
  std::lock_guard<std::mutex> lock(mutex_);
  configuration_ = configuration;
  // Every configuration change, reset or test, also returns to portrait.
  orientation_ = InterfaceOrientation::Portrait;
}

}  // namespace kavrel::platform::ui
