/*
 * Keeps an ordered list of segment titles and a selected index. It splits its bounds into
 * equal-width segments for hit testing and segment frames, and sizes itself from the widest title.
 * touchesEnded turns a tracked tap into a selection and then sends value-changed after the base
 * touch handling.
 */
#include "Platform/UI/SegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/TextLayout.h"
#include "Platform/UI/Touch.h"

namespace kavrel::platform::ui {
namespace {

constexpr double kPadding = 12;
constexpr double kHeight = 32;

}  // namespace

std::shared_ptr<SegmentedControl> SegmentedControl::create(const std::vector<std::string>& titles) {
  auto control = std::make_shared<SegmentedControl>();
  control->titles_ = titles;
  return control;
}

std::string SegmentedControl::titleForSegmentAtIndex(size_t index) const {
  return index < titles_.size() ? titles_[index] : std::string();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, size_t index) {
  index = std::min(index, titles_.size());
  titles_.insert(titles_.begin() + static_cast<std::ptrdiff_t>(index), std::move(title));
  // A selection at or after the insertion point moves with its segment; kNoSegment (-1) is below
  // every index, so it stays unselected.
  if (selected_ >= static_cast<int>(index)) ++selected_;
  invalidateIntrinsicContentSize();
}

void SegmentedControl::removeAllSegments() {
  titles_.clear();
  selected_ = kNoSegment;
  invalidateIntrinsicContentSize();
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  // With 3 titles, both 3 and -5 clear the selection.
  selected_ = index >= 0 && index < static_cast<int>(titles_.size()) ? index : kNoSegment;
}

Rect SegmentedControl::frameForSegmentAtIndex(size_t index) const {
  if (index >= titles_.size()) return {};
  // A width of 300 with 3 segments gives 100 each, so segment 2 starts at x 200.
  const double width = bounds().width() / static_cast<double>(titles_.size());
  return Rect(width * static_cast<double>(index), 0, width, bounds().height());
}

int SegmentedControl::segmentIndexAtPoint(Point point) const {
  // A zero or negative width would make the division meaningless, so it returns kNoSegment, as it
  // does for no segments or a point outside.
  if (titles_.empty() || !pointInside(point) || bounds().width() <= 0) return kNoSegment;
  const double width = bounds().width() / static_cast<double>(titles_.size());
  const int index = static_cast<int>(std::floor(point.x / width));
  // The clamp catches a point on the right edge, where floor would give one past the last segment.
  return std::clamp(index, 0, static_cast<int>(titles_.size()) - 1);
}

void SegmentedControl::touchesEnded(const TouchSet& touches) {
  int tapped = kNoSegment;
  if (isTracking() && !touches.empty()) tapped = segmentIndexAtPoint(touches.front()->locationInView(this));
  // Holds a strong reference so the control stays alive through the base handler and the actions
  // it sends.
  auto keep = sharedFromThis();
  const bool changes = tapped != kNoSegment && tapped != selected_;
  if (changes) selected_ = tapped;
  // The selection is already updated here, and value-changed is sent only after the base handler
  // finishes.
  Control::touchesEnded(touches);
  if (changes) sendActionsForControlEvents(ControlEventValueChanged);
}

Size SegmentedControl::intrinsicContentSize() const {
  const Font font = Font::systemFont(13, FontWeight::Medium);
  double widest = 0;
  for (const auto& title : titles_) widest = std::max(widest, TextLayout::lineWidth(title, font));
  // Each segment gets the widest title plus padding, rounded up: titles 40 and 57.3 wide give
  // ceil(81.3) = 82 per segment, 164 for two.
  return {std::ceil(widest + 2 * kPadding) * static_cast<double>(titles_.size()), kHeight};
}

std::string SegmentedControl::debugDescription() const {
  return View::debugDescription() + " selected=" + std::to_string(selected_);
}

}  // namespace kavrel::platform::ui
