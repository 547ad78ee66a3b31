#pragma once

#include <memory>

#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

// UIImageView: shows an image; its intrinsic size is the image's size in points (none without an
// image). Doesn't take touches by default. Main thread only.
class ImageView : public View {
 public:
  // Sized to the image, as the system's initWithImage.
  static std::shared_ptr<ImageView> create(std::shared_ptr<const Image> image = nullptr);
  static std::shared_ptr<ImageView> create(Rect frame);
  const char* className() const override { return "ImageView"; }

  std::shared_ptr<const Image> image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image);
  std::shared_ptr<const Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<const Image> image) { highlightedImage_ = std::move(image); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  // The image shown now: the highlighted one while highlighted (when set).
  std::shared_ptr<const Image> displayedImage() const;

  Size intrinsicContentSize() const override;
  Size sizeThatFits(Size size) const override;
  std::string debugDescription() const override;

  ImageView() = default;

 private:
  std::shared_ptr<const Image> image_;
  std::shared_ptr<const Image> highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace kavrel::platform::ui
