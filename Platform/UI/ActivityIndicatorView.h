#pragma once

#include <memory>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

enum class ActivityIndicatorViewStyle { Medium = 100, Large = 101 };

// UIActivityIndicatorView: a spinner that is animating or not, hidden while stopped when
// `hidesWhenStopped` (the default). Its size is fixed by its style. Main thread only.
class ActivityIndicatorView : public View {
 public:
  static std::shared_ptr<ActivityIndicatorView> create(
      ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::Medium);
  const char* className() const override { return "ActivityIndicatorView"; }

  ActivityIndicatorViewStyle style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> color) { color_ = color; }

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override { return intrinsicContentSize(); }

  ActivityIndicatorView() = default;

 private:
  ActivityIndicatorViewStyle style_ = ActivityIndicatorViewStyle::Medium;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
  std::optional<Color> color_;
};

}  // namespace kavrel::platform::ui
