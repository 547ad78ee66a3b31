/*
 * Gives a scroll view text content, keeping its content size equal to the text's wrapped height
 * plus the top and bottom container insets. Each setter that changes the measured text, font or
 * inset re-measures at once and asks for layout. A layout pass measures again, because the bounds
 * width that sets the wrapping may have changed. Scrolling to a range measures the text up to the
 * range's end to find the line that holds it.
 */
#include "Platform/UI/TextView.h"

#include <algorithm>

#include "Platform/UI/TextLayout.h"

namespace kavrel::platform::ui {

std::shared_ptr<TextView> TextView::create(Rect frame) {
  auto view = std::make_shared<TextView>();
  view->setFrame(frame);
  return view;
}

void TextView::setText(std::string text) {
  text_ = std::move(text);
  setContentSize(textContentSize());
  setNeedsLayout();
}

void TextView::setFont(const Font& font) {
  font_ = font;
  setContentSize(textContentSize());
  setNeedsLayout();
}

void TextView::setTextContainerInset(const EdgeInsets& inset) {
  textInset_ = inset;
  setContentSize(textContentSize());
  setNeedsLayout();
}

double TextView::textWidth() const {
  // The side insets narrow the wrap width; with no width left, the text is laid out unwrapped.
  const double width = bounds().width() - textInset_.left - textInset_.right;
  return width > 0 ? width : TextLayout::kUnlimited;
}

Size TextView::textContentSize() const {
  // Empty text still takes one line, so an empty view keeps the height of one line plus its
  // insets.
  const double height =
      text_.empty() ? font_.lineHeight() : TextLayout::measure(text_, font_, textWidth()).size.height;
  return {bounds().width(), height + textInset_.top + textInset_.bottom};
}

void TextView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // The bounds width may have changed in the pass, and with it the wrapping and the height.
  setContentSize(textContentSize());
}

void TextView::scrollRangeToVisible(size_t location, size_t length) {
  // Measures at the current width first, so the scroll below is limited by an up-to-date content
  // size.
  setContentSize(textContentSize());
  const size_t end = std::min(text_.size(), location + length);
  // The prefix's height ends at the bottom of the line that holds the range's end.
  const double bottom = end == 0 ? font_.lineHeight()
                                 : TextLayout::measure(text_.substr(0, end), font_, textWidth()).size.height;
  // Example: line height 15, insets 8/8, range ending on the third line: bottom 45, top 30, from
  // 38, rect height 8+45+8−38 = 23. On the first line, top is 0, so from is 0 and the rect starts
  // at the content's top.
  const double top = std::max(0.0, bottom - font_.lineHeight());
  // The first line brings the inset above it along, the last the inset below it.
  const double from = top > 0 ? textInset_.top + top : 0;
  scrollRectToVisible(Rect(0, from, bounds().width(), textInset_.top + bottom + textInset_.bottom - from));
}

std::string TextView::debugDescription() const {
  return View::debugDescription() + " text=" + std::to_string(text_.size()) + "B" +
         (editable_ ? "" : " read-only");
}

}  // namespace kavrel::platform::ui
