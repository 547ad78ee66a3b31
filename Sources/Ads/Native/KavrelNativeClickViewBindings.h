#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kavrel::platform::ui {
class GestureRecognizer;
class View;
}  // namespace kavrel::platform::ui

// One list of views made clickable for a native ad: a control gets a touch-up-inside action, any other
// view a tap recognizer that counts only when it ended; every bound view gets user interaction on. The
// flag each view had before is put back when the list is undone, so a publisher's view is left as it was.
//
// Main thread only. Holds the views weakly; the tap action is called with the list's owner's state as it
// is when the tap arrives (the owner captures itself weakly in it).
class KavrelNativeClickViewBindings {
 public:
  using View = kavrel::platform::ui::View;
  using Views = std::vector<std::shared_ptr<View>>;

  KavrelNativeClickViewBindings() = default;
  KavrelNativeClickViewBindings(const KavrelNativeClickViewBindings&) = delete;
  KavrelNativeClickViewBindings& operator=(const KavrelNativeClickViewBindings&) = delete;
  ~KavrelNativeClickViewBindings();

  // Appends a binding for every non-null view of `views`, in order (a view listed twice is bound twice).
  // `onTap` runs for each accepted tap.
  void bindViews(const Views& views, const std::function<void()>& onTap);
  // Undoes every binding whose view still exists and empties the list.
  void unbindAll();
  size_t count() const { return bindings_.size(); }

 private:
  struct Binding {
    std::weak_ptr<View> view;
    std::shared_ptr<kavrel::platform::ui::GestureRecognizer> gestureRecognizer;
    bool controlTarget = false;
    uint64_t controlActionId = 0;
    bool previousUserInteractionEnabled = true;
  };
  std::vector<Binding> bindings_;
  // The weak target of the actions: dropping the list silences them.
  std::shared_ptr<int> token_ = std::make_shared<int>(0);
};
