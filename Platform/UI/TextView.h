#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Platform/UI/Font.h"
#include "Platform/UI/ScrollView.h"

namespace kavrel::platform::ui {

// UITextView as a display of text: a scroll view whose content is its text, wrapped at its width inside
// the text container inset (TextLayout's model), so the content size grows with the text and the view
// scrolls through it. Editing is a flag only: there is no keyboard here. Main thread only.
class TextView : public ScrollView {
 public:
  static std::shared_ptr<TextView> create(Rect frame = {});
  const char* className() const override { return "TextView"; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color) { textColor_ = color; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  // Default: 8 points top and bottom, none at the sides.
  EdgeInsets textContainerInset() const { return textInset_; }
  void setTextContainerInset(const EdgeInsets& inset);

  // Scrolls the least distance that shows the line holding byte `location` of the text (clamped to the
  // text's end), within the content size.
  void scrollRangeToVisible(size_t location, size_t length);

  void layoutSubviews() override;
  std::string debugDescription() const override;

  TextView() = default;

 private:
  // The content size the text needs at the current width.
  Size textContentSize() const;
  double textWidth() const;

  std::string text_;
  Font font_ = Font::systemFont(12);
  Color textColor_ = Color::labelColor();
  bool editable_ = true;
  bool selectable_ = true;
  EdgeInsets textInset_{8, 0, 8, 0};
};

}  // namespace kavrel::platform::ui
