#pragma once

#include <memory>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

class ScrollView;
class LayoutGuide;

// UIScrollViewDelegate (the parts with meaning here); every method optional. Held weakly.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView& scrollView) {}
};

// UIScrollView: its content offset is its bounds origin, so scrolling moves every subview on screen.
// It clips to its bounds. The content layout guide's size, when constraints use it, becomes the
// content size in each layout pass; the frame layout guide stays with the scroll view's frame.
// Main thread only.
class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> create(Rect frame = {});
  const char* className() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  // Moves the content (no clamping, as the system's setter); tells the delegate.
  void setContentOffset(Point offset, bool animated = false);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& inset) { contentInset_ = inset; }
  EdgeInsets adjustedContentInset() const { return contentInset_; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // Scrolls the least distance that shows `rect` (content coordinates), within the content size.
  void scrollRectToVisible(const Rect& rect, bool animated = false);

  std::shared_ptr<LayoutGuide> contentLayoutGuide() const { return contentGuide_; }
  std::shared_ptr<LayoutGuide> frameLayoutGuide() const { return frameGuide_; }

  ScrollView() = default;

 protected:
  void contentLayoutGuideDidResolve(Size size) override { contentSize_ = size; }

 private:
  Size contentSize_;
  EdgeInsets contentInset_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool showsVertical_ = true;
  bool showsHorizontal_ = true;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<LayoutGuide> contentGuide_;
  std::shared_ptr<LayoutGuide> frameGuide_;
};

}  // namespace kavrel::platform::ui
