#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Control.h"
#include "Platform/UI/Font.h"

namespace kavrel::platform::ui {

// UISegmentedControl with text segments of equal width. A completed tap (touch-up inside) on a segment
// other than the selected one selects it and sends value-changed; `setSelectedSegmentIndex` selects
// without sending anything, as the system's setter does. Its intrinsic size fits the widest title in
// every segment (13-point medium text, 12 points of padding each side) and is 32 points high.
// Main thread only.
class SegmentedControl : public Control {
 public:
  static constexpr int kNoSegment = -1;

  // A control with one segment per title, none selected.
  static std::shared_ptr<SegmentedControl> create(const std::vector<std::string>& titles = {});
  const char* className() const override { return "SegmentedControl"; }

  size_t numberOfSegments() const { return titles_.size(); }
  // The title of segment `index`; "" when out of range.
  std::string titleForSegmentAtIndex(size_t index) const;
  // Appends a segment at `index` (clamped to the end).
  void insertSegmentWithTitle(std::string title, size_t index);
  void removeAllSegments();
  // kNoSegment when none is selected.
  int selectedSegmentIndex() const { return selected_; }
  // Out-of-range values select nothing.
  void setSelectedSegmentIndex(int index);
  // The segment under `point` (own coordinates), or kNoSegment.
  int segmentIndexAtPoint(Point point) const;
  // The frame of segment `index` in own coordinates (empty when out of range).
  Rect frameForSegmentAtIndex(size_t index) const;

  void touchesEnded(const TouchSet& touches) override;
  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override { return intrinsicContentSize(); }
  std::string debugDescription() const override;

  SegmentedControl() = default;

 private:
  std::vector<std::string> titles_;
  int selected_ = kNoSegment;
};

}  // namespace kavrel::platform::ui
