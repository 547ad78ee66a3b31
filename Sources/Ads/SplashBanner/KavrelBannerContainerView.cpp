/*
 * Builds the banner's container view with a zero-origin frame of the preferred size, clipping and
 * a clear background, reports that size as its intrinsic size, and passes each window move to the
 * handler.
 */
#include "Sources/Ads/SplashBanner/KavrelBannerContainerView.h"

#include "Platform/UI/Color.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelBannerContainerView> KavrelBannerContainerView::create(ui::Size preferredSize) {
  auto view = std::make_shared<KavrelBannerContainerView>();
  view->preferredSize_ = preferredSize;
  view->setFrame(ui::Rect{0, 0, preferredSize.width, preferredSize.height});
  view->setClipsToBounds(true);
  view->setBackgroundColor(ui::Color::clearColor());
  return view;
}

void KavrelBannerContainerView::setPreferredSize(ui::Size size) {
  preferredSize_ = size;
  auto current = frame();
  // Only a frame with zero or negative width or height takes the new size, so a frame the
  // publisher laid out keeps its size.
  if (current.size.width <= 0 || current.size.height <= 0) {
    setFrame(ui::Rect{current.origin.x, current.origin.y, size.width, size.height});
  }
  invalidateIntrinsicContentSize();
}

void KavrelBannerContainerView::didMoveToWindow() {
  // Copied: the handler may clear itself (a destroy from inside).
  auto handler = windowChangedHandler_;
  if (handler) handler(window() != nullptr);
}
