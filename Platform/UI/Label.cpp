/*
 * Implements label sizing on top of TextLayout::measure, with a one-entry cache in measured_ keyed
 * by the wrap width. Setters that change what is measured (text, font, line count, preferred
 * width) clear that cache; setLineBreakMode doesn't, since intrinsic measurement uses clipping or
 * word wrapping regardless of lineBreakMode_. Only layoutInBounds lays out with lineBreakMode_,
 * while sizeThatFits and baselineMetric measure afresh on every call.
 */
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

namespace kavrel::platform::ui {

std::shared_ptr<Label> Label::create(Rect frame) {
  auto label = std::make_shared<Label>();
  label->setUserInteractionEnabled(false);
  label->setFrame(frame);
  return label;
}

void Label::setText(std::string text) {
  // Equal text keeps the cache and skips invalidation.
  if (text == text_) return;
  // A countdown ticking in place keeps its size: no layout pass for that.
  const Size before = intrinsicContentSize();
  text_ = std::move(text);
  measured_.valid = false;
  // A label whose intrinsic size depends on its width is invalidated even when the size measured
  // now is unchanged.
  if (intrinsicContentSize() != before || hasWidthDependentIntrinsicSize()) invalidateIntrinsicContentSize();
}

void Label::setFont(const Font& font) {
  font_ = font;
  measured_.valid = false;
  invalidateIntrinsicContentSize();
}

void Label::setNumberOfLines(int lines) {
  // Negative counts become 0.
  numberOfLines_ = std::max(lines, 0);
  measured_.valid = false;
  invalidateIntrinsicContentSize();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  invalidateIntrinsicContentSize();
}

void Label::setPreferredMaxLayoutWidth(double width) {
  // NaN, infinities and negatives become 0, which makes intrinsicContentSize wrap at the bounds
  // width instead.
  preferredMaxLayoutWidth_ = std::isfinite(width) ? std::max(width, 0.0) : 0;
  measured_.valid = false;
  invalidateIntrinsicContentSize();
}

Size Label::sizeThatFits(Size size) const {
  const double maxWidth = size.width > 0 ? size.width : TextLayout::kUnlimited;
  // A single line is measured unwrapped and clipped, ignoring the proposed width; a proposed width
  // of zero or less also means unlimited.
  const auto mode = numberOfLines_ == 1 ? LineBreakMode::ByClipping : LineBreakMode::ByWordWrapping;
  return TextLayout::measure(text_, font_, numberOfLines_ == 1 ? TextLayout::kUnlimited : maxWidth,
                             numberOfLines_, mode)
      .size;
}

Size Label::intrinsicContentSize() const {
  // Multi-line text wraps at the preferred width, or at the width layout gave the label.
  double wrap = TextLayout::kUnlimited;
  if (numberOfLines_ != 1) {
    wrap = preferredMaxLayoutWidth_ > 0 ? preferredMaxLayoutWidth_ : bounds().width();
    // The negated test also catches NaN, as well as zero bounds before the first layout.
    if (!(wrap > 0)) wrap = TextLayout::kUnlimited;
  }
  // A hit needs the same wrap width, so a multi-line label without a preferred width measures
  // again whenever its bounds width changes.
  if (measured_.valid && measured_.wrap == wrap) return measured_.size;
  const Size size =
      numberOfLines_ == 1
          ? TextLayout::measure(text_, font_, TextLayout::kUnlimited, 1, LineBreakMode::ByClipping).size
          : TextLayout::measure(text_, font_, wrap, numberOfLines_, LineBreakMode::ByWordWrapping).size;
  measured_ = {true, wrap, size};
  return size;
}

TextMeasurement Label::layoutInBounds() const {
  const double width = bounds().width() > 0 ? bounds().width() : TextLayout::kUnlimited;
  return TextLayout::measure(text_, font_, width, numberOfLines_, lineBreakMode_);
}

View::BaselineMetric Label::baselineMetric(bool first) const {
  // The text block is centred vertically; baselines sit one ascender below the top of their line.
  const auto lines = std::max<size_t>(
      1, TextLayout::measure(text_, font_, bounds().width() > 0 ? bounds().width() : TextLayout::kUnlimited,
                             numberOfLines_, LineBreakMode::ByWordWrapping)
             .lines.size());
  // With a line height of 20 and 3 lines: block 60, first line top -30, last line top -30 + 40 =
  // 10; each baseline is its line top plus the ascender, measured from the block's centre.
  const double block = font_.lineHeight() * static_cast<double>(lines);
  const double firstLineTop = -block / 2;
  const double lineTop =
      first ? firstLineTop : firstLineTop + font_.lineHeight() * static_cast<double>(lines - 1);
  return {0.5, lineTop + font_.ascender()};
}

std::string Label::debugDescription() const {
  std::string base = View::debugDescription();
  base.pop_back();
  return base + " text=\"" + text_ + "\">";
}

}  // namespace kavrel::platform::ui
