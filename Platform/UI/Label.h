#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Font.h"
#include "Platform/UI/TextLayout.h"
#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

// UILabel. Its intrinsic size is the measured text (TextLayout's deterministic model): one line by
// default; with `numberOfLines` 0 or above 1 the text wraps at `preferredMaxLayoutWidth`, or at the width
// the label gets in layout when that is 0. Labels don't take touches by default. Main thread only.
class Label : public View {
 public:
  static std::shared_ptr<Label> create(Rect frame = {});
  const char* className() const override { return "Label"; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  TextAlignment textAlignment() const { return textAlignment_; }
  void setTextAlignment(TextAlignment alignment) { textAlignment_ = alignment; }
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode);
  double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(double width);
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSize_ = adjusts; }
  double minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(double factor) { minimumScaleFactor_ = factor; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  // The text as laid out in the current bounds: its lines and whether it was cut off.
  TextMeasurement layoutInBounds() const;

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  bool hasWidthDependentIntrinsicSize() const override {
    return numberOfLines_ != 1 && preferredMaxLayoutWidth_ <= 0;
  }
  BaselineMetric baselineMetric(bool first) const override;
  std::string debugDescription() const override;

  Label() = default;

 private:
  std::string text_;
  Font font_ = Font::systemFont(17);
  Color textColor_ = Color::labelColor();
  TextAlignment textAlignment_ = TextAlignment::Natural;
  int numberOfLines_ = 1;
  LineBreakMode lineBreakMode_ = LineBreakMode::ByTruncatingTail;
  double preferredMaxLayoutWidth_ = 0;
  bool adjustsFontSize_ = false;
  double minimumScaleFactor_ = 0;
  bool enabled_ = true;
  // The last measured intrinsic size and the wrap width it was measured at: layout asks on every pass,
  // and measuring text is the costly part. Dropped by every setter the measurement depends on.
  struct MeasuredSize {
    bool valid = false;
    double wrap = 0;
    Size size;
  };
  mutable MeasuredSize measured_;
};

}  // namespace kavrel::platform::ui
