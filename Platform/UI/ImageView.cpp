/*
 * Implements the image view's factories and sizing. Both create paths turn touches off; the
 * image-taking one also sizes the frame to the image in points. Intrinsic size and sizeThatFits
 * follow image_ only, never the highlighted image.
 */
#include "Platform/UI/ImageView.h"

namespace kavrel::platform::ui {

std::shared_ptr<ImageView> ImageView::create(std::shared_ptr<const Image> image) {
  auto view = std::make_shared<ImageView>();
  view->setUserInteractionEnabled(false);
  if (image) view->setFrame(Rect(Point{}, image->size()));
  view->image_ = std::move(image);
  return view;
}

std::shared_ptr<ImageView> ImageView::create(Rect frame) {
  auto view = std::make_shared<ImageView>();
  view->setUserInteractionEnabled(false);
  view->setFrame(frame);
  return view;
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  // Compares pointers: a different Image with equal contents still goes through.
  if (image == image_) return;
  const Size before = intrinsicContentSize();
  image_ = std::move(image);
  // Layout is invalidated only when the size in points changes.
  if (intrinsicContentSize() != before) invalidateIntrinsicContentSize();
}

std::shared_ptr<const Image> ImageView::displayedImage() const {
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

Size ImageView::intrinsicContentSize() const {
  if (!image_) return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric};
  return image_->size();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

std::string ImageView::debugDescription() const {
  std::string base = View::debugDescription();
  if (!image_) return base;
  // Drops the base description's last character, then appends the image part and a closing '>'.
  base.pop_back();
  return base + " image=" + (image_->name().empty() ? std::string("bitmap") : image_->name()) + ">";
}

}  // namespace kavrel::platform::ui
