#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Control.h"
#include "Platform/UI/Image.h"

namespace kavrel::platform::ui {

class Label;
class ImageView;

// UIButtonType.
enum class ButtonType { Custom = 0, System = 1, DetailDisclosure = 2, Close = 7 };

// UIButton: a control with a title, title colour, image and background image per state (a state
// without its own value shows the normal one), a title label and an image view placed side by side in
// the content rectangle, and content/title/image insets. Its intrinsic size is the image and title
// with their insets (30 × 34 with neither, as the system's). Main thread only.
class Button : public Control {
 public:
  static std::shared_ptr<Button> buttonWithType(ButtonType type);
  static std::shared_ptr<Button> create(Rect frame = {});
  const char* className() const override { return "Button"; }
  ButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, uint32_t state = ControlStateNormal);
  std::optional<std::string> titleForState(uint32_t state) const;
  std::optional<std::string> currentTitle() const { return titleForState(this->state()); }
  void setTitleColor(std::optional<Color> color, uint32_t state = ControlStateNormal);
  std::optional<Color> titleColorForState(uint32_t state) const;
  void setImage(std::shared_ptr<const Image> image, uint32_t state = ControlStateNormal);
  std::shared_ptr<const Image> imageForState(uint32_t state) const;
  std::shared_ptr<const Image> currentImage() const { return imageForState(this->state()); }
  void setBackgroundImage(std::shared_ptr<const Image> image, uint32_t state = ControlStateNormal);
  std::shared_ptr<const Image> backgroundImageForState(uint32_t state) const;

  std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  std::string debugDescription() const override;

  Button() = default;

 protected:
  void stateDidChange() override;

 private:
  template <class T>
  static T lookup(const std::map<uint32_t, T>& values, uint32_t state, T fallback);
  void refreshContent();

  ButtonType type_ = ButtonType::Custom;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  std::map<uint32_t, std::optional<std::string>> titles_;
  std::map<uint32_t, std::optional<Color>> titleColors_;
  std::map<uint32_t, std::shared_ptr<const Image>> images_;
  std::map<uint32_t, std::shared_ptr<const Image>> backgroundImages_;
  EdgeInsets contentInsets_;
  EdgeInsets titleInsets_;
  EdgeInsets imageInsets_;
};

}  // namespace kavrel::platform::ui
