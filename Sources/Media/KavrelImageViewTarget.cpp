/*
 * Keeps a shared Binding record (URL and request key) on each image view under a fixed attachment
 * key, and checks it before every image is put on the view. bindTag makes a new Binding and stores
 * it in binding_ under the mutex. Then, on the main thread, it marks the view's previous Binding
 * stale through its atomic flag and attaches the new one. putIfBound takes a snapshot of binding_
 * and, on the main thread, sets the image only if the view's Binding has this target's URL and,
 * for a target that bound, its own Binding is still current. Call bindTag before setImage or
 * setError for the request check to apply.
 */
#include "Sources/Media/KavrelImageViewTarget.h"

#include <atomic>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"

namespace dispatch = kavrel::platform::dispatch;
namespace ui = kavrel::platform::ui;

// What a view is bound to. The view holds the current one; rebinding marks the old one stale, which the
// decode queue can see without touching the view.
struct KavrelImageViewTarget::Binding {
  Binding(std::string url, std::string key) : URL(std::move(url)), requestKey(std::move(key)) {}
  const std::string URL;
  const std::string requestKey;
  // Starts true and is only ever set to false: by the next bindTag on the same view, or when the
  // view is already gone at bind time. It is mutable because Bindings are shared as const.
  mutable std::atomic<bool> current{true};
};

namespace {

constexpr const char* kBindingKey = "com.kavrel.sdk.image_view_target.bound_url";

std::shared_ptr<const KavrelImageViewTarget::Binding> bindingOf(const ui::ImageView& view) {
  // Assumes that whatever is attached under kBindingKey is a Binding, as bindTag stores it; a view
  // without one yields null.
  return std::static_pointer_cast<const KavrelImageViewTarget::Binding>(view.attachment(kBindingKey));
}

}  // namespace

// On the main thread the work finishes before this returns, so bindTag called there has already
// bound the view when it returns.
void KavrelImageTargetRunOnMain(std::function<void()> work) {
  if (dispatch::MainQueue::onMainThread()) {
    work();
  } else {
    dispatch::MainQueue::shared().async(std::move(work));
  }
}

std::shared_ptr<KavrelImageViewTarget> KavrelImageViewTarget::create(
    const std::shared_ptr<ui::ImageView>& imageView, std::optional<std::string> URLString,
    std::shared_ptr<const ui::Image> placeholderImage, std::shared_ptr<const ui::Image> errorImage,
    std::string requestKey) {
  return std::make_shared<KavrelImageViewTarget>(imageView, std::move(URLString), std::move(placeholderImage),
                                                 std::move(errorImage), std::move(requestKey));
}

KavrelImageViewTarget::KavrelImageViewTarget(const std::shared_ptr<ui::ImageView>& imageView,
                                             std::optional<std::string> URLString,
                                             std::shared_ptr<const ui::Image> placeholderImage,
                                             std::shared_ptr<const ui::Image> errorImage,
                                             std::string requestKey)
    : imageView_(imageView),
      URLString_(std::move(URLString)),
      placeholderImage_(std::move(placeholderImage)),
      errorImage_(std::move(errorImage)),
      requestKey_(std::move(requestKey)) {}

std::optional<std::string> KavrelImageViewTarget::boundURLStringForImageView(
    const std::shared_ptr<ui::ImageView>& imageView) {
  if (!imageView) return std::nullopt;
  const auto binding = bindingOf(*imageView);
  if (!binding) return std::nullopt;
  return binding->URL;
}

void KavrelImageViewTarget::bindTag() {
  std::shared_ptr<const Binding> binding;
  // A missing or empty URL leaves binding null, so the view's attachment is cleared and the view
  // is unbound.
  if (URLString_ && !URLString_->empty()) binding = std::make_shared<const Binding>(*URLString_, requestKey_);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the main-thread work so that putIfBound and isBindingCurrent see the new
    // binding even while that work is still queued.
    binding_ = binding;
  }
  KavrelImageTargetRunOnMain([view = imageView_, binding] {
    const auto imageView = view.lock();
    // The view is gone, so the new binding can never become the view's binding, and it is marked
    // stale at once.
    if (!imageView) {
      if (binding) binding->current = false;
      return;
    }
    // The old binding is marked stale first, so a decode still working for it sees
    // isBindingCurrent turn false.
    if (const auto previous = bindingOf(*imageView)) previous->current = false;
    imageView->setAttachment(kBindingKey, std::const_pointer_cast<Binding>(binding));
  });
}

bool KavrelImageViewTarget::isValid() const { return isBoundTo(imageView_.lock(), URLString_); }

bool KavrelImageViewTarget::isBoundTo(const std::shared_ptr<ui::ImageView>& imageView,
                                      const std::optional<std::string>& URLString) {
  // A missing or empty URL never counts as bound, even on an unbound view.
  if (!imageView || !URLString || URLString->empty()) return false;
  const auto binding = bindingOf(*imageView);
  return binding && binding->URL == *URLString;
}

std::optional<std::string> KavrelImageViewTarget::previousURLString() const {
  return boundURLStringForImageView(imageView_.lock());
}

bool KavrelImageViewTarget::isBoundToSameRequest() const {
  const auto imageView = imageView_.lock();
  if (!isBoundTo(imageView, URLString_)) return false;
  // bindingOf cannot be null here because isBoundTo just found the binding. Two targets created
  // without a key both have an empty key and so match.
  return bindingOf(*imageView)->requestKey == requestKey_;
}

bool KavrelImageViewTarget::isBindingCurrent() const {
  std::lock_guard lock(mutex_);
  // binding_ is null before bindTag has run. An expired view also makes this false even while the
  // flag is still set.
  return binding_ && binding_->current && !imageView_.expired();
}

void KavrelImageViewTarget::setPlaceholder() const {
  if (!placeholderImage_) return;
  KavrelImageTargetRunOnMain([view = imageView_, image = placeholderImage_] {
    if (const auto imageView = view.lock()) imageView->setImage(image);
  });
}

void KavrelImageViewTarget::setImage(std::shared_ptr<const ui::Image> image) const {
  if (image) putIfBound(std::move(image));
}

void KavrelImageViewTarget::setError() const {
  if (errorImage_) putIfBound(errorImage_);
}

// Validity is judged when the work runs on the main thread, not when it was posted. A target that bound
// the view also needs its own binding to be the view's: a later request for the same URL in another shape
// (size, transformations) has replaced it.
void KavrelImageViewTarget::putIfBound(std::shared_ptr<const ui::Image> image) const {
  std::shared_ptr<const Binding> binding;
  {
    std::lock_guard lock(mutex_);
    // Taken under the lock because bindTag may replace binding_ from another thread.
    binding = binding_;
  }
  KavrelImageTargetRunOnMain(
      [view = imageView_, URL = URLString_, binding = std::move(binding), image = std::move(image)] {
        const auto imageView = view.lock();
        // Example: a target bound to URL A at 100x100 is followed by one for A at 200x200. The URL
        // still matches, but the first binding is now stale, so only the second image lands. A
        // target that never bound has a null binding and is checked by URL alone.
        if (isBoundTo(imageView, URL) && (!binding || binding->current)) imageView->setImage(image);
      });
}
