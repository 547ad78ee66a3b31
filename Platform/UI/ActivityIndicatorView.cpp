/*
 * Implements the spinner's show and hide rules. start and stop flip the animating flag and, while
 * hidesWhenStopped is set, show or hide the view. create sizes the frame to the style and starts
 * hidden.
 */
#include "Platform/UI/ActivityIndicatorView.h"

namespace kavrel::platform::ui {

std::shared_ptr<ActivityIndicatorView> ActivityIndicatorView::create(ActivityIndicatorViewStyle style) {
  auto view = std::make_shared<ActivityIndicatorView>();
  view->style_ = style;
  view->setFrame(Rect(Point{}, view->intrinsicContentSize()));
  view->setHidden(true);
  return view;
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  if (hidesWhenStopped_) setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // Turning hiding off leaves the current visibility unchanged.
  if (hides && !animating_) setHidden(true);
}

Size ActivityIndicatorView::intrinsicContentSize() const {
  return style_ == ActivityIndicatorViewStyle::Large ? Size{37, 37} : Size{20, 20};
}

}  // namespace kavrel::platform::ui
