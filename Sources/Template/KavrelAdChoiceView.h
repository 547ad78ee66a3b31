#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {
class Image;
class ImageView;
class Label;
class LayoutConstraint;
class StackView;
}  // namespace kavrel::platform::ui

// The small ad mark of a template: an optional "广告" label and the library's logo (or a custom icon) 11
// points high. It takes touches only while a click handler is set. Changing `showAdLabel` rebuilds the
// content. Holds the handler strongly. Main thread only.
class KavrelAdChoiceView : public kavrel::platform::ui::View {
 public:
  using ClickHandler = std::function<void()>;

  static std::shared_ptr<KavrelAdChoiceView> create(kavrel::platform::ui::Rect frame = {});
  const char* className() const override { return "KavrelAdChoiceView"; }

  bool isShowAdLabel() const { return showAdLabel_; }
  void setShowAdLabel(bool show);
  // The icon shown instead of the logo (null: the logo again).
  void setIcon(std::shared_ptr<const kavrel::platform::ui::Image> icon);
  // Stores the handler; user interaction is on exactly while one is set.
  void setOnAdChoiceClickHandler(ClickHandler handler);

  // A new badge added to `container` and pinned `margin` points inside a corner of its safe area:
  // position 0 top-leading, 2 bottom-leading, 3 bottom-trailing, 1 and any other value top-trailing. Null
  // for a null container.
  static std::shared_ptr<KavrelAdChoiceView> attachToContainer(
      const std::shared_ptr<kavrel::platform::ui::View>& container, int position, double margin = 8);

  const std::shared_ptr<kavrel::platform::ui::ImageView>& iconView() const { return iconView_; }
  // Null when no label is shown.
  const std::shared_ptr<kavrel::platform::ui::Label>& adLabel() const { return adLabel_; }
  const std::shared_ptr<kavrel::platform::ui::StackView>& contentStack() const { return contentStack_; }
  const std::shared_ptr<kavrel::platform::ui::LayoutConstraint>& iconWidthConstraint() const {
    return iconWidthConstraint_;
  }
  const std::shared_ptr<kavrel::platform::ui::LayoutConstraint>& iconHeightConstraint() const {
    return iconHeightConstraint_;
  }

  KavrelAdChoiceView() = default;

 private:
  void buildContent();
  void updateIconConstraintsForImage(const std::shared_ptr<const kavrel::platform::ui::Image>& image);
  std::shared_ptr<const kavrel::platform::ui::Image> logo() const;

  bool showAdLabel_ = true;
  ClickHandler clickHandler_;
  std::shared_ptr<const kavrel::platform::ui::Image> customIcon_;
  std::shared_ptr<kavrel::platform::ui::ImageView> iconView_;
  std::shared_ptr<kavrel::platform::ui::Label> adLabel_;
  std::shared_ptr<kavrel::platform::ui::StackView> contentStack_;
  std::shared_ptr<kavrel::platform::ui::LayoutConstraint> iconWidthConstraint_;
  std::shared_ptr<kavrel::platform::ui::LayoutConstraint> iconHeightConstraint_;
};
