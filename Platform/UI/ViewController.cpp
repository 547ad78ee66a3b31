/*
 * Implements the view controller lifecycle: the view is loaded on first request, appearance runs
 * through a four-state machine, and modal presentation and dismissal happen through deferred
 * main-queue steps. Each root controller presents at most one controller, and the presented_ and
 * presenting_ links form a stack of such pairs. presentViewController sends will-appear at once
 * and finishPresentation sends did-appear later. A dismissal asked for while beingPresented_ is
 * set waits in pendingDismissals_, and a second dismissal while beingDismissed_ is set is refused.
 * Containment keeps strong child and weak parent links, and the navigation and tab bar lookups
 * walk those links.
 */
#include "Platform/UI/ViewController.h"

#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

namespace {
// Refusals to present or dismiss are reported only here; callers get no error value and the
// completion is dropped.
void warn(const std::string& message) { foundation::platformLog(5, "UIKit", message); }

// Null gives "<null>"; otherwise the class name in angle brackets, such as "<ViewController>".
std::string describe(const ViewController* c) {
  return c == nullptr ? std::string("<null>") : std::string("<") + c->className() + ">";
}

// Only these two styles take the presenter's view out of the window and make the presenter
// disappear; the Over styles leave it on screen.
bool isFullScreenStyle(ModalPresentationStyle style) {
  return style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;
}

// Styles whose presented view fills the window and which refuse interactive dismissal; every other
// style gets the sheet frame.
bool coversWindow(ModalPresentationStyle style) {
  switch (style) {
    case ModalPresentationStyle::FullScreen:
    case ModalPresentationStyle::CurrentContext:
    case ModalPresentationStyle::OverFullScreen:
    case ModalPresentationStyle::OverCurrentContext:
    case ModalPresentationStyle::Custom:
      return true;
    default:
      return false;
  }
}
}  // namespace

// --- PresentationController -----------------------------------------------------------------------

std::shared_ptr<ViewController> PresentationController::presentingViewController() const {
  auto presented = presented_.lock();
  return presented ? presented->presentingViewController() : nullptr;
}

// The controller is captured by the completion below, so it stays alive until did-dismiss has been
// sent.
bool PresentationController::simulateInteractiveDismissForTesting() {
  auto self = shared_from_this();
  auto presented = presented_.lock();
  if (!presented) return false;
  auto presenter = presented->presenting_.lock();
  // These refusals return without telling the delegate; only the modal-in-presentation or veto
  // case below sends did-attempt.
  if (!presenter || presented->beingDismissed_ || coversWindow(presented->modalPresentationStyle_))
    return false;
  auto delegate = delegate_.lock();
  if (presented->modalInPresentation_ ||
      (delegate && !delegate->presentationControllerShouldDismiss(*this))) {
    if (delegate) delegate->presentationControllerDidAttemptToDismiss(*this);
    return false;
  }
  if (delegate) delegate->presentationControllerWillDismiss(*this);
  // The presenter performs the dismissal, so it also removes every controller presented above this
  // one.
  presenter->performDismissal(true, [self] {
    if (auto d = self->delegate()) d->presentationControllerDidDismiss(*self);
  });
  return true;
}

// --- View -----------------------------------------------------------------------------------------

std::shared_ptr<ViewController> ViewController::create() { return std::make_shared<ViewController>(); }

ViewController::~ViewController() = default;

void ViewController::loadView() { setView(View::create(Screen::mainScreen()->bounds())); }

// If loadView leaves no view, a screen-sized one is used, so viewDidLoad always sees a view. After
// setView(nullptr), the next call loads again and runs viewDidLoad again.
std::shared_ptr<View> ViewController::view() {
  if (!view_) {
    // Keeps the controller alive while overridden loadView and viewDidLoad run. Calling this
    // requires that the controller is owned by a shared_ptr.
    auto keep = shared_from_this();
    loadView();
    if (!view_) setView(View::create(Screen::mainScreen()->bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view stops pointing back at this controller before it is replaced.
  if (view_) view_->viewController_.reset();
  view_ = std::move(view);
  if (view_) view_->viewController_ = weak_from_this();
}

// --- Appearance -----------------------------------------------------------------------------------

void ViewController::beginAppearanceTransition(bool appearing, bool animated, bool endNow) {
  auto keep = shared_from_this();
  if (appearing) {
    // Returns without reaching endNow, so an appeared controller gets no second did-appear.
    if (appearance_ == Appearance::Appeared) return;
    view();  // a view is always loaded before it appears
    // A repeated begin while already Appearing sends no second will-appear, but endNow still
    // finishes the transition.
    if (appearance_ != Appearance::Appearing) {
      appearance_ = Appearance::Appearing;
      pendingAnimated_ = animated;
      viewWillAppear(animated);
      // Children only begin here and never receive endNow; endAppearanceTransition on the parent
      // ends them.
      for (auto& child : appearanceChildren()) child->beginAppearanceTransition(true, animated, false);
    }
  } else {
    if (appearance_ == Appearance::Disappeared) return;
    if (appearance_ != Appearance::Disappearing) {
      appearance_ = Appearance::Disappearing;
      pendingAnimated_ = animated;
      viewWillDisappear(animated);
      for (auto& child : appearanceChildren()) child->beginAppearanceTransition(false, animated, false);
    }
  }
  if (endNow) endAppearanceTransition();
}

// Example: Disappeared, then begin(true, true), then end gives Appearing, then Appeared, and
// did-appear receives the animated value saved by begin.
void ViewController::endAppearanceTransition() {
  auto keep = shared_from_this();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(pendingAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(pendingAnimated_);
    // Clears the moving flag only once the parent link is gone; removeFromParentViewController
    // leaves it set while a disappearance is under way.
    if (!parent_.lock()) movingFromParent_ = false;
  } else {
    // With no transition under way, the children are left alone too.
    return;
  }
  for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

// --- Presentation ---------------------------------------------------------------------------------

void ViewController::afterTransition(bool animated, std::function<void()> step) {
  // Animated steps wait kTransitionDurationMs (300 ms). Otherwise they run on the next main-queue
  // turn, so completions are never synchronous.
  if (animated) {
    dispatch::MainQueue::shared().asyncAfter(kTransitionDurationMs, std::move(step));
  } else {
    dispatch::MainQueue::shared().async(std::move(step));
  }
}

// The nearest of this controller and its ancestors that is presenting something.
std::shared_ptr<ViewController> ViewController::presentationHost() {
  for (auto c = shared_from_this(); c; c = c->parent_.lock()) {
    if (c->presented_) return c;
  }
  return nullptr;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const {
  for (auto c = shared_from_this(); c; c = c->parent_.lock()) {
    if (c->presented_) return c->presented_;
  }
  return nullptr;
}

// A child inside a presented controller reports its ancestor's presenter.
std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  for (auto c = shared_from_this(); c; c = c->parent_.lock()) {
    if (auto p = c->presenting_.lock()) return p;
  }
  return nullptr;
}

std::shared_ptr<PresentationController> ViewController::presentationController() {
  if (!presentationController_) {
    // Made once and kept for the controller's lifetime; it holds this controller weakly.
    presentationController_ = std::make_shared<PresentationController>(weak_from_this());
  }
  return presentationController_;
}

Rect ViewController::presentedFrame(const ViewController& presented, const Window& window) const {
  const Rect bounds = window.bounds();
  if (coversWindow(presented.modalPresentationStyle_)) return bounds;
  // A sheet sits below the top unsafe edge with a small gap, as the system's cards do.
  const double top = window.safeAreaInsets().top + 10;
  // Example: a window 844 high with a top inset of 47 gives top 57, y at origin plus 57, and
  // height 787; std::max stops a short window from giving a negative height.
  return Rect(bounds.origin.x, bounds.origin.y + top, bounds.width(), std::max(bounds.height() - top, 0.0));
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                                           std::function<void()> completion) {
  auto self = shared_from_this();
  if (!controller) return;
  auto host = self;
  while (auto parent = host->parent_.lock()) host = parent;
  if (auto busy = host->presented_) {
    warn("Attempt to present " + describe(controller.get()) + " on " + describe(this) +
         " which is already presenting " + describe(busy.get()));
    return;
  }
  if (controller == host || controller->presenting_.lock() || controller->parent_.lock()) {
    warn("Application tried to present modally a view controller " + describe(controller.get()) +
         " that is already presented or is a child");
    return;
  }
  // The host's view is not loaded here; an unloaded view counts as not in a window.
  auto window = host->view_ ? host->view_->window() : nullptr;
  if (!window) {
    warn("Attempt to present " + describe(controller.get()) + " on " + describe(this) +
         " whose view is not in the window hierarchy");
    return;
  }
  if (controller->modalPresentationStyle_ == ModalPresentationStyle::Automatic) {
    // Automatic is resolved for good, so the controller reports PageSheet afterwards.
    controller->modalPresentationStyle_ = ModalPresentationStyle::PageSheet;
  }
  // The links are set before the view loads, so viewDidLoad and will-appear already see the
  // presenter.
  host->presented_ = controller;
  controller->presenting_ = host;
  controller->beingPresented_ = true;

  auto view = controller->view();
  view->setFrame(presentedFrame(*controller, *window));
  view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  window->addSubview(view);

  const bool fullScreen = isFullScreenStyle(controller->modalPresentationStyle_);
  // The presenter gets will-disappear before the presented controller gets will-appear.
  if (fullScreen) host->beginAppearanceTransition(false, animated);
  controller->beginAppearanceTransition(true, animated);
  afterTransition(animated, [host, controller, animated, completion = std::move(completion)]() mutable {
    host->finishPresentation(controller, animated, std::move(completion));
  });
}

void ViewController::finishPresentation(const std::shared_ptr<ViewController>& presented, bool animated,
                                        std::function<void()> completion) {
  const bool fullScreen = isFullScreenStyle(presented->modalPresentationStyle_);
  presented->beingPresented_ = false;
  presented->endAppearanceTransition();
  if (fullScreen) {
    // The presenter's view leaves the window only after the presented controller has appeared.
    if (view_ && view_->window()) view_->removeFromSuperview();
    endAppearanceTransition();
  }
  if (completion) completion();
  // Move then clear leaves the vector empty.
  auto pending = std::move(presented->pendingDismissals_);
  presented->pendingDismissals_.clear();
  for (auto& [dismissAnimated, dismissCompletion] : pending) {
    // Only the first queued dismissal starts; later ones find the controller being dismissed and
    // are refused with a log.
    if (presented_ == presented) performDismissal(dismissAnimated, std::move(dismissCompletion));
  }
  (void)animated;
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
  auto self = shared_from_this();
  // When this controller or an ancestor presents something, that stack is dismissed; otherwise the
  // controller dismisses itself through its presenter.
  if (auto host = presentationHost()) {
    host->performDismissal(animated, std::move(completion));
    return;
  }
  for (auto c = self; c; c = c->parent_.lock()) {
    if (auto presenter = c->presenting_.lock()) {
      presenter->performDismissal(animated, std::move(completion));
      return;
    }
  }
  // With nothing presented and no presenter, only the completion runs, on the next turn.
  if (completion) dispatch::MainQueue::shared().async(std::move(completion));
}

void ViewController::performDismissal(bool animated, std::function<void()> completion) {
  auto self = shared_from_this();
  auto top = presented_;
  if (!top) {
    if (completion) dispatch::MainQueue::shared().async(std::move(completion));
    return;
  }
  if (top->beingDismissed_) {
    warn("Attempt to dismiss " + describe(top.get()) + " while a dismissal is in progress");
    return;
  }
  // Waits for finishPresentation, which replays the request.
  if (top->beingPresented_) {
    top->pendingDismissals_.emplace_back(animated, std::move(completion));
    return;
  }
  std::vector<std::shared_ptr<ViewController>> chain;
  // The chain runs from top to the last controller presented above it.
  for (auto c = top; c; c = c->presented_) chain.push_back(c);
  // Will-disappear goes topmost first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->beingDismissed_ = true;
    (*it)->beginAppearanceTransition(false, animated);
  }
  // Only top's style decides whether the presenter comes back.
  const bool fullScreen = isFullScreenStyle(top->modalPresentationStyle_);
  if (fullScreen) {
    // A full-screen controller presented over `top` took its view out of the window: the presenter goes
    // back below the lowest view of the stack that is still on screen.
    std::shared_ptr<View> lowest;
    // The first chain view still in the window marks where the presenter's view is reinserted,
    // below it.
    for (auto& c : chain) {
      if (c->view_ && c->view_->window()) {
        lowest = c->view_;
        break;
      }
    }
    auto window = lowest ? lowest->window() : nullptr;
    if (window && view_ && !view_->window()) {
      view_->setFrame(window->bounds());
      window->insertSubviewBelowSubview(view_, lowest);
    }
    beginAppearanceTransition(true, animated);
  }
  // Capturing the chain by value keeps every dismissed controller alive until this step runs.
  afterTransition(animated, [self, chain, fullScreen, completion = std::move(completion)] {
    if (fullScreen) self->endAppearanceTransition();
    // Views leave topmost first, each followed by its did-disappear.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto& c = *it;
      if (c->view_) c->view_->removeFromSuperview();
      c->endAppearanceTransition();
    }
    // The links are cleared before the completion, as the header promises.
    for (auto& c : chain) {
      c->presented_.reset();
      c->presenting_.reset();
      c->beingDismissed_ = false;
    }
    // chain.front() is top; the host's link is cleared only if it still points at it.
    if (self->presented_ == chain.front()) self->presented_.reset();
    if (completion) completion();
  });
}

// --- Containment ----------------------------------------------------------------------------------

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  auto self = shared_from_this();
  // Null, self and an existing child are ignored.
  if (!child || child == self || child->parent_.lock() == self) return;
  // Reparenting first removes the child from its old parent.
  if (child->parent_.lock()) child->removeFromParentViewController();
  child->willMoveToParentViewController(self);
  children_.push_back(child);
  child->parent_ = self;
}

void ViewController::willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {
  // True only when the parent argument is null while a parent is still set.
  movingFromParent_ = !parent && parent_.lock() != nullptr;
}

void ViewController::removeFromParentViewController() {
  // Erasing from the parent's children may drop the last strong reference.
  auto keep = shared_from_this();
  auto parent = parent_.lock();
  if (!parent) return;
  movingFromParent_ = true;
  auto& siblings = parent->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
  // A disappearance still under way ends the move when it ends.
  if (appearance_ != Appearance::Disappearing) movingFromParent_ = false;
}

// The walk starts at the parent, so a navigation controller never returns itself.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto c = parent_.lock(); c; c = c->parent_.lock()) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(c)) return nav;
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto c = parent_.lock(); c; c = c->parent_.lock()) {
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(c)) return tab;
  }
  return nullptr;
}

}  // namespace kavrel::platform::ui
