#pragma once

#include <memory>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {
class Button;
class ImageView;
class Label;
class StackView;
}  // namespace kavrel::platform::ui
class KavrelBaseNativeAdData;

// The library's ready-made view of a self-render ad (320 x 250 until laid out): a header with title,
// description and the "广告" mark, a media area showing the ad's image (or the "photo" symbol), and a
// bottom bar with icon, source and call-to-action. The renderer makes the header, source stack and button
// clickable and the media area a creative click area.
//
// Main thread only. Holds no reference to the ad data; image loads hold the image views weakly.
class KavrelNativeSelfRenderDefaultView : public kavrel::platform::ui::View {
 public:
  // Builds the view tree from `adData`'s fields and starts loading its images. A null ad gives the
  // placeholder texts and the symbol.
  static std::shared_ptr<KavrelNativeSelfRenderDefaultView> create(
      const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  const char* className() const override { return "KavrelNativeSelfRenderDefaultView"; }

  // Empties the media image and the icon and drops their loads still in flight.
  void clearImageBindings();

  const std::shared_ptr<View>& headerView() const { return headerView_; }
  const std::shared_ptr<View>& mediaView() const { return mediaView_; }
  const std::shared_ptr<kavrel::platform::ui::ImageView>& mediaImageView() const { return mediaImageView_; }
  const std::shared_ptr<kavrel::platform::ui::StackView>& sourceStack() const { return sourceStack_; }
  const std::shared_ptr<kavrel::platform::ui::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& ctaButton() const { return ctaButton_; }
  const std::shared_ptr<kavrel::platform::ui::Label>& titleLabel() const { return titleLabel_; }

  KavrelNativeSelfRenderDefaultView() = default;

 private:
  void build(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  void loadImages(const std::shared_ptr<KavrelBaseNativeAdData>& adData);

  std::shared_ptr<View> headerView_;
  std::shared_ptr<View> mediaView_;
  std::shared_ptr<kavrel::platform::ui::ImageView> mediaImageView_;
  std::shared_ptr<kavrel::platform::ui::StackView> sourceStack_;
  std::shared_ptr<kavrel::platform::ui::ImageView> iconView_;
  std::shared_ptr<kavrel::platform::ui::Button> ctaButton_;
  std::shared_ptr<kavrel::platform::ui::Label> titleLabel_;
};
