/*
 * Exercises view controller lifecycles in a window driven by the test environment's clock: root
 * installation, modal presentation and dismissal, nested full-screen stacks, parent-child moves,
 * swipe-dismissed sheets, and navigation and tab containers. Recorder subclasses append
 * "<name>.<callback>" strings to a journal owned by the fixture, and each test compares slices of
 * it taken with take(), so the order of callbacks across controllers is what is asserted. Animated
 * transitions finish only when env_ is advanced by kTransitionDurationMs; non-animated ones are
 * drained with runUntilIdle.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

// Records its callbacks into a shared journal as "<name>.<callback>".
class Recorder : public ViewController {
 public:
  // The journal is held by raw pointer and not owned; every Recorder in this file is given the
  // fixture's journal_.
  Recorder(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
  static std::shared_ptr<Recorder> make(std::string name, std::vector<std::string>* journal) {
    return std::make_shared<Recorder>(std::move(name), journal);
  }
  void viewDidLoad() override { note("load"); }
  void viewWillAppear(bool) override { note("willAppear"); }
  void viewDidAppear(bool) override { note("didAppear"); }
  void viewWillDisappear(bool) override {
    // The dismissing tag separates a controller leaving because it is dismissed from one that is
    // only covered, as A is when full-screen B appears.
    note(isBeingDismissed() ? "willDisappear(dismissing)" : "willDisappear");
  }
  void viewDidDisappear(bool) override {
    note(isBeingDismissed() ? "didDisappear(dismissing)" : "didDisappear");
  }

 private:
  void note(const std::string& what) { journal_->push_back(name_ + "." + what); }
  std::string name_;
  std::vector<std::string>* journal_;
};

// Each test starts with A as the window's root, already key and visible, so A's load and
// appearance stay in the journal until the first take().
class ViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::create();
    root_ = Recorder::make("A", &journal_);
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }
  // Copies and then empties the journal, so each assertion sees only the callbacks since the
  // previous take().
  std::vector<std::string> take() {
    auto out = journal_;
    journal_.clear();
    return out;
  }

  // Declared first, so it is destroyed after the window and controllers whose transitions the
  // tests drive through it.
  test::TestEnvironment env_;
  std::vector<std::string> journal_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Recorder> root_;
};

using Journal = std::vector<std::string>;

// A's view loads only when the window first needs it, and hiding the window makes A disappear
// without the dismissing tag.
TEST_F(ViewControllerTest, TheRootLoadsLazilyFillsTheWindowAndAppearsWithIt) {
  EXPECT_EQ(take(), (Journal{"A.load", "A.willAppear", "A.didAppear"}));
  EXPECT_EQ(root_->view()->frame(), window_->bounds());
  EXPECT_EQ(root_->view()->window(), window_);
  EXPECT_TRUE(root_->isVisible());
  window_->setHidden(true);
  EXPECT_EQ(take(), (Journal{"A.willDisappear", "A.didDisappear"}));
}

// Stopping one millisecond short of kTransitionDurationMs shows that the did-callbacks and the
// completion fire exactly when the transition ends, B's didAppear before A's didDisappear.
TEST_F(ViewControllerTest, PresentationAndDismissalRunInTheSystemsOrderOnTheClock) {
  take();
  auto b = Recorder::make("B", &journal_);
  b->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  root_->presentViewController(b, true, [&] { journal_.push_back("presented"); });
  EXPECT_EQ(root_->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), root_);
  EXPECT_TRUE(b->isBeingPresented());
  EXPECT_EQ(take(), (Journal{"B.load", "A.willDisappear", "B.willAppear"}));
  env_.advanceBy(ViewController::kTransitionDurationMs - 1);
  EXPECT_TRUE(take().empty());
  env_.advanceBy(1);
  EXPECT_EQ(take(), (Journal{"B.didAppear", "A.didDisappear", "presented"}));
  EXPECT_EQ(b->view()->frame(), window_->bounds());
  EXPECT_EQ(root_->view()->window(), nullptr);  // a full-screen presentation takes the presenter away

  // The presenter (or the presented controller) dismisses; links clear before the completion.
  b->dismissViewControllerAnimated(true, [&] {
    // Logs "completion-linked" if root_ still has a presented controller, so the expected
    // "completion" proves the links are cleared before the completion runs.
    journal_.push_back(root_->presentedViewController() ? "completion-linked" : "completion");
  });
  EXPECT_TRUE(b->isBeingDismissed());
  EXPECT_EQ(take(), (Journal{"B.willDisappear(dismissing)", "A.willAppear"}));
  env_.advanceBy(ViewController::kTransitionDurationMs);
  EXPECT_EQ(take(), (Journal{"A.didAppear", "B.didDisappear(dismissing)", "completion"}));
  EXPECT_FALSE(b->isBeingDismissed());
  EXPECT_EQ(b->presentingViewController(), nullptr);
  EXPECT_EQ(b->view()->window(), nullptr);
  EXPECT_EQ(root_->view()->window(), window_);
}

// Two refusals: a controller already presenting, and a controller in no window. In both cases the
// completion never runs and no link is made.
TEST_F(ViewControllerTest, APresentationIsRefusedWhileAlreadyPresentingOrOutsideAWindow) {
  auto b = Recorder::make("B", &journal_);
  auto c = Recorder::make("C", &journal_);
  root_->presentViewController(b, false);
  bool called = false;
  root_->presentViewController(c, false, [&] { called = true; });
  env_.runUntilIdle();
  EXPECT_FALSE(called);
  EXPECT_EQ(root_->presentedViewController(), b);
  EXPECT_EQ(c->presentingViewController(), nullptr);

  auto loose = Recorder::make("L", &journal_);
  loose->presentViewController(c, false, [&] { called = true; });
  env_.runUntilIdle();
  EXPECT_FALSE(called);

  // The presented controller can present in turn; dismissing from the root takes both away.
  b->presentViewController(c, false);
  env_.runUntilIdle();
  EXPECT_EQ(b->presentedViewController(), c);
  take();
  // Dismissing from root_ removes the whole chain above it: will-callbacks run top to bottom (C,
  // then B), then the did-callbacks in the same order.
  root_->dismissViewControllerAnimated(false, [&] { called = true; });
  env_.runUntilIdle();
  EXPECT_TRUE(called);
  EXPECT_EQ(take(), (Journal{"C.willDisappear(dismissing)", "B.willDisappear(dismissing)",
                             "C.didDisappear(dismissing)", "B.didDisappear(dismissing)"}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

// A dismissal requested right after a non-animated presentation still completes once. Of two
// animated dismissals issued back to back, only one completion runs, leaving the count at 2 rather
// than 3.
TEST_F(ViewControllerTest, ADismissalDuringThePresentationWaitsForItAndASecondOneIsRefused) {
  auto b = Recorder::make("B", &journal_);
  root_->presentViewController(b, false);
  int completions = 0;
  root_->dismissViewControllerAnimated(false, [&] { ++completions; });
  env_.runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);

  root_->presentViewController(b, false);
  env_.runUntilIdle();
  root_->dismissViewControllerAnimated(true, [&] { ++completions; });
  root_->dismissViewControllerAnimated(true, [&] { ++completions; });
  env_.advanceBy(ViewController::kTransitionDurationMs);
  EXPECT_EQ(completions, 2);
}

// With B and C both full-screen, each one's view takes its presenter's view out of the window. A
// single dismissal from A removes both within one transition duration.
TEST_F(ViewControllerTest, DismissingAStackOfFullScreensFromTheBottomBringsThePresenterBack) {
  auto b = Recorder::make("B", &journal_);
  auto c = Recorder::make("C", &journal_);
  b->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  c->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  root_->presentViewController(b, false);
  env_.runUntilIdle();
  b->presentViewController(c, false);
  env_.runUntilIdle();
  ASSERT_EQ(b->view()->window(), nullptr);  // covered by C, so out of the window
  ASSERT_EQ(root_->view()->window(), nullptr);
  take();

  root_->dismissViewControllerAnimated(true);
  env_.advanceBy(ViewController::kTransitionDurationMs);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(b->view()->window(), nullptr);
  EXPECT_EQ(c->view()->window(), nullptr);
  EXPECT_EQ(root_->view()->window(), window_);
  EXPECT_EQ(root_->view()->frame(), window_->bounds());
  EXPECT_TRUE(root_->isVisible());
  // B had already disappeared under C, so only C leaves the screen.
  EXPECT_EQ(take(), (Journal{"C.willDisappear(dismissing)", "A.willAppear", "A.didAppear",
                             "C.didDisappear(dismissing)"}));
}

// Notes, at each callback, whether it is being taken out of its parent.
class MoveWatcher : public ViewController {
 public:
  void viewWillDisappear(bool) override { note("willDisappear"); }
  void viewDidDisappear(bool) override { note("didDisappear"); }
  void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) override {
    note(parent ? "didMove" : "didMove(null)");
  }
  std::vector<std::string> seen;

 private:
  void note(const std::string& what) {
    // Suffixes each entry with "+" when isMovingFromParentViewController is true at that callback,
    // and "-" otherwise.
    seen.push_back(what + (isMovingFromParentViewController() ? "+" : "-"));
  }
};

// A push only covers the first child, so its entries are "-". A pop takes the second out, so every
// entry is "+" and the flag clears once the pop ends. The hand-driven removal keeps the flag set
// from willMove(nullptr) until endAppearanceTransition.
TEST_F(ViewControllerTest, AChildIsMovingFromItsParentOnlyWhileItIsTakenOut) {
  auto first = std::make_shared<MoveWatcher>();
  auto second = std::make_shared<MoveWatcher>();
  auto nav = NavigationController::create(first);
  window_->setRootViewController(nav);
  first->seen.clear();
  nav->pushViewController(second, false);
  // Covered by the pushed one, not taken out.
  EXPECT_EQ(std::count(first->seen.begin(), first->seen.end(), "willDisappear-"), 1);
  EXPECT_EQ(std::count(first->seen.begin(), first->seen.end(), "didDisappear-"), 1);
  EXPECT_FALSE(first->isMovingFromParentViewController());

  second->seen.clear();
  nav->popViewControllerAnimated(false);
  EXPECT_EQ(second->seen, (Journal{"willDisappear+", "didDisappear+", "didMove(null)+"}));
  EXPECT_FALSE(second->isMovingFromParentViewController());

  // Taken out by hand while its disappearance is still under way: moving until it has disappeared.
  window_->setRootViewController(root_);
  // The manual removal follows the container order: willMove(nullptr), begin the disappearance,
  // remove from the parent, remove the view, end the transition. The didMove(null) entry therefore
  // lands between willDisappear and didDisappear.
  auto child = std::make_shared<MoveWatcher>();
  root_->addChildViewController(child);
  root_->view()->addSubview(child->view());
  child->didMoveToParentViewController(root_);
  ASSERT_TRUE(child->isVisible());
  child->seen.clear();
  child->willMoveToParentViewController(nullptr);
  EXPECT_TRUE(child->isMovingFromParentViewController());
  child->beginAppearanceTransition(false, true);
  child->removeFromParentViewController();
  EXPECT_TRUE(child->isMovingFromParentViewController());
  child->view()->removeFromSuperview();
  child->endAppearanceTransition();
  EXPECT_EQ(child->seen, (Journal{"willDisappear+", "didMove(null)+", "didDisappear+"}));
  EXPECT_FALSE(child->isMovingFromParentViewController());

  // Added again: no longer moving.
  root_->addChildViewController(child);
  EXPECT_FALSE(child->isMovingFromParentViewController());
}

// allow is the answer to the should-dismiss question. The did call logs "did-linked" if the sheet
// still has a presenter when the delegate hears of it.
class SheetDelegate : public AdaptivePresentationControllerDelegate {
 public:
  bool allow = true;
  std::vector<std::string> calls;
  bool presentationControllerShouldDismiss(PresentationController&) override {
    calls.push_back("should");
    return allow;
  }
  void presentationControllerWillDismiss(PresentationController&) override { calls.push_back("will"); }
  void presentationControllerDidDismiss(PresentationController& c) override {
    calls.push_back(c.presentedViewController()->presentingViewController() ? "did-linked" : "did");
  }
  void presentationControllerDidAttemptToDismiss(PresentationController&) override {
    calls.push_back("attempt");
  }
};

// A swipe is refused when the delegate answers false ("should", then "attempt"). It is refused
// without asking while modalInPresentation is set (only "attempt"). Once both are cleared it goes
// through, and a plain "did" shows the presenter link is already gone.
TEST_F(ViewControllerTest, ASwipeOnASheetAsksTheDelegateAndHonoursModalInPresentation) {
  auto sheet = Recorder::make("S", &journal_);
  root_->presentViewController(sheet, false);
  env_.runUntilIdle();
  // A sheet's frame differs from the window bounds, unlike the full-screen presentations above.
  EXPECT_EQ(sheet->view()->frame(), Rect(0, 57, 390, 787));
  EXPECT_EQ(root_->view()->window(), window_);  // a sheet leaves the presenter in place
  auto delegate = std::make_shared<SheetDelegate>();
  sheet->presentationController()->setDelegate(delegate);

  delegate->allow = false;
  EXPECT_FALSE(sheet->presentationController()->simulateInteractiveDismissForTesting());
  sheet->setModalInPresentation(true);
  delegate->allow = true;
  EXPECT_FALSE(sheet->presentationController()->simulateInteractiveDismissForTesting());
  sheet->setModalInPresentation(false);
  EXPECT_TRUE(sheet->presentationController()->simulateInteractiveDismissForTesting());
  // The accepted swipe runs an animated dismissal, so the clock must reach the transition duration
  // before "did" is logged and the link clears.
  env_.advanceBy(ViewController::kTransitionDurationMs);
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"should", "attempt", "attempt", "should", "will", "did"}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);
}

// Containers forward appearance only to their visible child, and a push and a tab switch both log
// the same will, will, did, did interleaving. first reports root_ as its presenter even though nav
// is the controller that was presented.
TEST_F(ViewControllerTest, NavigationAndTabsShowOneChildAndForwardAppearance) {
  auto first = Recorder::make("N1", &journal_);
  auto second = Recorder::make("N2", &journal_);
  auto nav = NavigationController::create(first);
  nav->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
  take();
  root_->presentViewController(nav, false);
  env_.runUntilIdle();
  EXPECT_EQ(take(), (Journal{"N1.load", "N1.willAppear", "N1.didAppear"}));
  EXPECT_EQ(first->navigationController(), nav);
  EXPECT_EQ(first->presentingViewController(), root_);

  nav->pushViewController(second, false);
  EXPECT_EQ(nav->topViewController(), second);
  EXPECT_EQ(take(),
            (Journal{"N2.load", "N1.willDisappear", "N2.willAppear", "N1.didDisappear", "N2.didAppear"}));
  EXPECT_EQ(second->view()->frame(), nav->view()->bounds());
  EXPECT_EQ(nav->popViewControllerAnimated(false), second);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
  EXPECT_EQ(second->parentViewController(), nullptr);
  take();

  // A child dismissing dismisses the presented container.
  first->dismissViewControllerAnimated(false);
  env_.runUntilIdle();
  // Only N1 logs, because it is nav's visible child and nav itself is not a Recorder.
  EXPECT_EQ(take(), (Journal{"N1.willDisappear", "N1.didDisappear"}));
  EXPECT_EQ(root_->presentedViewController(), nullptr);

  auto tabs = TabBarController::create();
  auto t1 = Recorder::make("T1", &journal_);
  auto t2 = Recorder::make("T2", &journal_);
  // The tabs are set before the tab controller becomes root, so T1 is shown on install; take()
  // discards those entries before the switch.
  tabs->setViewControllers({t1, t2});
  window_->setRootViewController(tabs);
  take();
  tabs->setSelectedIndex(1);
  EXPECT_EQ(tabs->selectedViewController(), t2);
  EXPECT_EQ(take(),
            (Journal{"T2.load", "T1.willDisappear", "T2.willAppear", "T1.didDisappear", "T2.didAppear"}));
  EXPECT_EQ(t2->tabBarController(), tabs);
}

}  // namespace
}  // namespace kavrel::platform::ui
