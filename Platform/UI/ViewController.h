#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

class View;
class Window;
class ViewController;
class NavigationController;
class TabBarController;
class PresentationController;

// UIModalPresentationStyle, with the system's values. Automatic resolves to PageSheet.
enum class ModalPresentationStyle {
  Automatic = -2,
  None = -1,
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3,
  Custom = 4,
  OverFullScreen = 5,
  OverCurrentContext = 6,
  Popover = 7,
};

enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

// UIAdaptivePresentationControllerDelegate: consulted when the user dismisses a sheet interactively
// (swipe down), never for `dismissViewControllerAnimated`. Every method optional. Held weakly.
class AdaptivePresentationControllerDelegate {
 public:
  virtual ~AdaptivePresentationControllerDelegate() = default;
  virtual bool presentationControllerShouldDismiss(PresentationController& controller) { return true; }
  virtual void presentationControllerWillDismiss(PresentationController& controller) {}
  virtual void presentationControllerDidDismiss(PresentationController& controller) {}
  virtual void presentationControllerDidAttemptToDismiss(PresentationController& controller) {}
};

// UIPresentationController: ties a presented controller to its presenter and holds the delegate.
// Made on first request; owned by the presented controller, which it holds weakly. Main thread only.
class PresentationController : public std::enable_shared_from_this<PresentationController> {
 public:
  std::shared_ptr<ViewController> presentedViewController() const { return presented_.lock(); }
  std::shared_ptr<ViewController> presentingViewController() const;
  std::shared_ptr<AdaptivePresentationControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AdaptivePresentationControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // The user swipes the sheet down. Refused (did-attempt) for full-screen styles, controllers that are
  // modal in presentation, or when the delegate says no; otherwise will-dismiss, the dismissal, and
  // did-dismiss once it has finished. Returns whether a dismissal started.
  bool simulateInteractiveDismissForTesting();

  explicit PresentationController(std::weak_ptr<ViewController> presented)
      : presented_(std::move(presented)) {}

 private:
  std::weak_ptr<ViewController> presented_;
  std::weak_ptr<AdaptivePresentationControllerDelegate> delegate_;
};

// UIViewController. Its view is made on first request (`loadView`, then `viewDidLoad`). Appearance
// callbacks follow the system's order for root controllers, presentation, dismissal and containment.
//
// Presentation: `presentViewController` is refused (logged; the completion is not called) when the
// presenter is already presenting, when the controller is already presented or is a child, or when the
// presenter's view is not in a window. The presented view is added to the window at once, sized by its
// style (full-screen styles fill the window; sheets leave the top safe inset plus 10 points); the
// presented controller gets will-appear now and did-appear, with the completion, when the transition
// ends: after kTransitionDurationMs on the clock when animated, on the next main-queue turn otherwise.
// A full-screen presentation takes the presenter's view out of the window and makes it disappear.
// Dismissal runs the same steps backwards for the presented controller and every controller it
// presented in turn; `isBeingDismissed()` is true from will-disappear until after did-disappear, and
// the links are cleared before the completion runs.
//
// Owns its view, its children and the controller it presents; holds its parent and presenter weakly.
// Main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  static constexpr int64_t kTransitionDurationMs = 300;

  static std::shared_ptr<ViewController> create();
  virtual ~ViewController();
  virtual const char* className() const { return "ViewController"; }

  // --- View ---------------------------------------------------------------------------------------
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void loadViewIfNeeded() { view(); }
  // Replaces the view (null unloads it).
  void setView(std::shared_ptr<View> view);
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // --- Overridable lifecycle ----------------------------------------------------------------------
  // Makes the view; the default is a plain view the size of the screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) {}
  virtual void viewDidAppear(bool animated) {}
  virtual void viewWillDisappear(bool animated) {}
  virtual void viewDidDisappear(bool animated) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  // --- Presentation -------------------------------------------------------------------------------
  void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                             std::function<void()> completion = {});
  // Dismisses the controller this one presented (with everything above it), or, when it presented
  // nothing, this controller itself. With nothing to dismiss the completion runs on the next turn.
  // Refused (logged) while that controller is already being dismissed; deferred until a presentation
  // in progress has finished.
  void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
  // The controller presented by this one or by its nearest presenting ancestor, or null.
  std::shared_ptr<ViewController> presentedViewController() const;
  std::shared_ptr<ViewController> presentingViewController() const;
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }
  ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle style) { modalPresentationStyle_ = style; }
  ModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle style) { modalTransitionStyle_ = style; }
  bool isModalInPresentation() const { return modalInPresentation_; }
  void setModalInPresentation(bool modal) { modalInPresentation_ = modal; }
  std::shared_ptr<PresentationController> presentationController();

  // --- Containment --------------------------------------------------------------------------------
  std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  // Adds a child (calling willMoveToParentViewController); the caller adds its view and then calls
  // `didMoveToParentViewController`, as with the system.
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  // Removes from the parent (calling didMoveToParentViewController(null)); the caller removes the view
  // and calls willMoveToParentViewController(null) first.
  void removeFromParentViewController();
  // Overrides call this base, as with the system: with null it marks the child as moving from its parent.
  virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& parent);
  virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {}
  // True while the controller is being taken out of its parent: from willMoveToParentViewController(null)
  // (or the start of `removeFromParentViewController`) until it has left its parent and its disappearance
  // has ended, so its will- and did-disappear callbacks see it.
  bool isMovingFromParentViewController() const { return movingFromParent_; }
  // The nearest navigation or tab bar controller among the ancestors, or null.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // Whether the controller is between did-appear and will-disappear.
  bool isVisible() const { return appearance_ == Appearance::Appeared; }

  // Appearance plumbing used by windows and containers: begin calls will-appear / will-disappear (and
  // with `endNow`, the did- callbacks at once; otherwise `endAppearanceTransition` must follow).
  // Repeated calls in the same direction do nothing. Children chosen by `appearanceChildren` follow.
  void beginAppearanceTransition(bool appearing, bool animated, bool endNow = false);
  void endAppearanceTransition();

  ViewController() = default;

 protected:
  // The children whose appearance follows this controller's: all of them by default; containers that
  // show one child at a time answer that child.
  virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const { return children_; }

 private:
  friend class PresentationController;
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

  std::shared_ptr<ViewController> presentationHost();
  void finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                          std::function<void()> completion);
  void performDismissal(bool animated, std::function<void()> completion);
  Rect presentedFrame(const ViewController& presented, const Window& window) const;
  static void afterTransition(bool animated, std::function<void()> step);

  std::shared_ptr<View> view_;
  std::string title_;
  std::weak_ptr<ViewController> parent_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  std::shared_ptr<PresentationController> presentationController_;
  ModalPresentationStyle modalPresentationStyle_ = ModalPresentationStyle::Automatic;
  ModalTransitionStyle modalTransitionStyle_ = ModalTransitionStyle::CoverVertical;
  bool modalInPresentation_ = false;
  bool beingPresented_ = false;
  bool beingDismissed_ = false;
  bool movingFromParent_ = false;
  std::vector<std::pair<bool, std::function<void()>>> pendingDismissals_;
  Appearance appearance_ = Appearance::Disappeared;
  bool pendingAnimated_ = false;
};

}  // namespace kavrel::platform::ui
