/*
 * Builds scroll views that clip to their bounds and own a content guide and a frame guide.
 * Scrolling works by changing the bounds origin. scrollRectToVisible moves the offset just far
 * enough to bring a rect into view, clamps it to the content size, and passes it to
 * setContentOffset, which tells the delegate.
 */
#include "Platform/UI/ScrollView.h"

#include <algorithm>

#include "Platform/UI/LayoutGuide.h"

namespace kavrel::platform::ui {

std::shared_ptr<ScrollView> ScrollView::create(Rect frame) {
  auto scroll = std::make_shared<ScrollView>();
  scroll->setClipsToBounds(true);
  scroll->setFrame(frame);
  scroll->contentGuide_ = std::make_shared<LayoutGuide>(LayoutGuide::Kind::ScrollContent);
  scroll->contentGuide_->setIdentifier("UIScrollView-contentLayoutGuide");
  scroll->frameGuide_ = std::make_shared<LayoutGuide>(LayoutGuide::Kind::ScrollFrame);
  scroll->frameGuide_->setIdentifier("UIScrollView-frameLayoutGuide");
  scroll->addOwnedLayoutGuide(scroll->contentGuide_);
  scroll->addOwnedLayoutGuide(scroll->frameGuide_);
  return scroll;
}

void ScrollView::setContentSize(Size size) { contentSize_ = size; }

void ScrollView::setContentOffset(Point offset, bool) {
  Rect b = bounds();
  // An unchanged offset sends no delegate call.
  if (b.origin == offset) return;
  b.origin = offset;
  setBounds(b);
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
  if (rect.isNull()) return;
  const Rect b = bounds();
  Point offset = b.origin;
  // With the bounds x from 0 to 100 and a rect from 150 to 180, offset.x grows by 80 to 80.
  if (rect.maxX() > b.maxX()) offset.x += rect.maxX() - b.maxX();
  // This runs after the end check, so when a rect is wider than the bounds its start wins.
  if (rect.minX() < offset.x) offset.x = rect.minX();
  if (rect.maxY() > b.maxY()) offset.y += rect.maxY() - b.maxY();
  if (rect.minY() < offset.y) offset.y = rect.minY();
  // When the content is smaller than the bounds the upper limit is 0, which pins the offset at 0.
  offset.x = std::clamp(offset.x, 0.0, std::max(0.0, contentSize_.width - b.width()));
  offset.y = std::clamp(offset.y, 0.0, std::max(0.0, contentSize_.height - b.height()));
  setContentOffset(offset, animated);
}

}  // namespace kavrel::platform::ui
