#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kavrel::platform::ui {
class Image;
class ImageView;
}  // namespace kavrel::platform::ui

// Ties one image request to an image view. The view remembers the URL of the last request bound to it
// (kept on the view itself, read and written on the main thread only), and a result lands only while the
// view is still bound to that URL, so a recycled view never shows a stale image. Binding an empty URL
// unbinds the view. A target may also carry the key of its whole request (URL, size, configuration,
// transformations): once it has bound the view, its results land only while that binding is the view's,
// so of two requests for one URL in different shapes the later one wins.
//
// Immutable apart from its binding record. Holds the view weakly: a view gone in between is skipped.
// Every operation that touches the view runs on the main thread: at once when called there, else
// dispatched asynchronously to the main queue. `isValid`, `previousURLString` and
// `boundURLStringForImageView` read the view and must be called on the main thread; `isBindingCurrent`
// may be called from any thread (the loader's decode queue uses it).
class KavrelImageViewTarget {
 public:
  static std::shared_ptr<KavrelImageViewTarget> create(
      const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView, std::optional<std::string> URLString,
      std::shared_ptr<const kavrel::platform::ui::Image> placeholderImage,
      std::shared_ptr<const kavrel::platform::ui::Image> errorImage, std::string requestKey = {});

  // The URL the view is bound to; nothing for a null view or an unbound one. Main thread.
  static std::optional<std::string> boundURLStringForImageView(
      const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView);

  std::shared_ptr<kavrel::platform::ui::ImageView> imageView() const { return imageView_.lock(); }
  const std::optional<std::string>& URLString() const { return URLString_; }
  const std::shared_ptr<const kavrel::platform::ui::Image>& placeholderImage() const {
    return placeholderImage_;
  }
  const std::shared_ptr<const kavrel::platform::ui::Image>& errorImage() const { return errorImage_; }
  const std::string& requestKey() const { return requestKey_; }

  // Binds the view to this target's URL, or unbinds it when the URL is missing or empty; a result of any
  // earlier binding then lands nowhere.
  void bindTag();
  // True when the view still exists, the target has a URL and the view is bound to it. Main thread.
  bool isValid() const;
  // The URL the view is bound to now. Main thread.
  std::optional<std::string> previousURLString() const;
  // True when the view is bound to this target's URL by a request of the same key. Main thread.
  bool isBoundToSameRequest() const;
  // True while the binding this target's `bindTag` made is still the view's binding (false before it
  // bound, and once the view was rebound or unbound). Any thread.
  bool isBindingCurrent() const;

  // Puts the placeholder image, when there is one, on the view, whatever the binding.
  void setPlaceholder() const;
  // Puts `image` (ignored when null) on the view if the target is valid when this runs on the main thread.
  void setImage(std::shared_ptr<const kavrel::platform::ui::Image> image) const;
  // Puts the error image, when there is one, on the view if the target is valid at that moment.
  void setError() const;

  struct Binding;

  KavrelImageViewTarget(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView,
                        std::optional<std::string> URLString,
                        std::shared_ptr<const kavrel::platform::ui::Image> placeholderImage,
                        std::shared_ptr<const kavrel::platform::ui::Image> errorImage,
                        std::string requestKey = {});

 private:
  static bool isBoundTo(const std::shared_ptr<kavrel::platform::ui::ImageView>& imageView,
                        const std::optional<std::string>& URLString);
  void putIfBound(std::shared_ptr<const kavrel::platform::ui::Image> image) const;

  const std::weak_ptr<kavrel::platform::ui::ImageView> imageView_;
  const std::optional<std::string> URLString_;
  const std::shared_ptr<const kavrel::platform::ui::Image> placeholderImage_;
  const std::shared_ptr<const kavrel::platform::ui::Image> errorImage_;
  const std::string requestKey_;

  mutable std::mutex mutex_;
  std::shared_ptr<const Binding> binding_;  // the one `bindTag` made
};

// Runs `work` on the main thread: at once when called there, else asynchronously on the main queue.
void KavrelImageTargetRunOnMain(std::function<void()> work);
