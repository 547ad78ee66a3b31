#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/View.h"

// The view a banner hands to the publisher: it asks for the slot's size and reports every move into or
// out of a window, which is how the banner learns that it is on screen. Clips, clear background. Main
// thread only.
class KavrelBannerContainerView : public kavrel::platform::ui::View {
 public:
  using WindowChangedHandler = std::function<void(bool inWindow)>;

  // A container with the frame (0, 0, width, height).
  static std::shared_ptr<KavrelBannerContainerView> create(kavrel::platform::ui::Size preferredSize);
  const char* className() const override { return "KavrelBannerContainerView"; }

  kavrel::platform::ui::Size preferredSize() const { return preferredSize_; }
  // Stores the size; a frame without area takes it (origin kept).
  void setPreferredSize(kavrel::platform::ui::Size size);
  // Called after every move into (true) or out of (false) a window; empty clears it.
  void setWindowChangedHandler(WindowChangedHandler handler) { windowChangedHandler_ = std::move(handler); }

  kavrel::platform::ui::Size intrinsicContentSize() const override { return preferredSize_; }
  void didMoveToWindow() override;

  KavrelBannerContainerView() = default;

 private:
  kavrel::platform::ui::Size preferredSize_;
  WindowChangedHandler windowChangedHandler_;
};
