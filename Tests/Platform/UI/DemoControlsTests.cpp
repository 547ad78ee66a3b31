/*
 * Drives the switch, the segmented control and the text view as a finger would, through the
 * window's touch path, and checks their values and the order of the events they send. Each test
 * gets a fresh key window. place() frames a view and adds it to that window, and record() hooks a
 * control so that every event it sends is appended to the shared events_ list. Because events_
 * keeps arrival order, the tests can check which event comes first as well as how many arrive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

// The switch, the segmented control and the text view, touched through the window as a finger would.
class ValueControlsTest : public ::testing::Test {
 protected:
  // The window has to be key and visible before any tap. The tap helpers return nullptr for a view
  // whose window is hidden.
  void SetUp() override {
    window_ = Window::create();
    window_->makeKeyAndVisible();
  }
  template <class T>
  std::shared_ptr<T> place(std::shared_ptr<T> view, Rect frame) {
    view->setFrame(frame);
    window_->addSubview(view);
    return view;
  }
  // Records the events of `control` as "changed" / "up".
  void record(Control& control) {
    // Both actions write into the same list, which lets the tests compare the order of "changed"
    // and "up" exactly.
    control.addAction([this](Control&) { events_.push_back("changed"); }, ControlEventValueChanged);
    control.addAction([this](Control&) { events_.push_back("up"); }, ControlEventTouchUpInside);
  }

  test::TestEnvironment env_;
  std::shared_ptr<Window> window_;
  std::vector<std::string> events_;
};

TEST_F(ValueControlsTest, SwitchFlipsOnATapOnlyWhileEnabled) {
  // The zero size is a placeholder; sizeToFit replaces it with the switch's own 51 × 31.
  auto toggle = place(Switch::create(), Rect(20, 100, 0, 0));
  toggle->sizeToFit();
  EXPECT_EQ(toggle->frame().size, (Size{51, 31}));
  bool seenInAction = false;
  // The action reads isOn() while ValueChanged is being sent, so it shows the switch has already
  // flipped before its actions run.
  toggle->addAction([&](Control& c) { seenInAction = static_cast<Switch&>(c).isOn(); },
                    ControlEventValueChanged);
  record(*toggle);
  EXPECT_EQ(tap(toggle), toggle);
  EXPECT_TRUE(toggle->isOn());
  EXPECT_TRUE(seenInAction);
  EXPECT_EQ(events_, (std::vector<std::string>{"up", "changed"}));

  // Both the setter and the tap on the disabled switch must stay silent, so the event count stays
  // at the two from the first tap.
  toggle->setOn(false);  // the setter sends nothing
  toggle->setEnabled(false);
  tap(toggle);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(ValueControlsTest, SegmentedControlSelectsTheTappedSegmentOnce) {
  // Two segments share 200 points, 100 each. The tap y of 216 lies inside the 32-point-high
  // control, whose top is at 200.
  auto control = place(SegmentedControl::create({"全屏", "半屏"}), Rect(0, 200, 200, 32));
  control->setSelectedSegmentIndex(0);
  record(*control);
  // x = 150 lands in the second segment (100…200), so the index becomes 1.
  window_->sendTap({150, 216});
  EXPECT_EQ(control->selectedSegmentIndex(), 1);
  window_->sendTap({160, 216});  // already selected: no value change
  window_->sendTap({10, 216});
  EXPECT_EQ(control->selectedSegmentIndex(), 0);
  // Every tap sends "up", but only a tap that changes the index adds "changed": 3 taps give 3 "up"
  // and 2 "changed".
  EXPECT_EQ(events_, (std::vector<std::string>{"up", "changed", "up", "up", "changed"}));
  // Index 5 does not exist for two segments, so the control reports kNoSegment instead of
  // clamping.
  control->setSelectedSegmentIndex(5);
  EXPECT_EQ(control->selectedSegmentIndex(), SegmentedControl::kNoSegment);
  EXPECT_EQ(control->intrinsicContentSize().height, 32);
}

TEST_F(ValueControlsTest, TextViewGrowsItsContentAndScrollsToTheLastLine) {
  auto textView = place(TextView::create(), Rect(0, 0, 200, 100));
  textView->setTextContainerInset({12, 10, 12, 10});
  std::string text;
  // Builds 30 lines joined by newlines, with no newline after the last one.
  for (int i = 0; i < 30; ++i) text += (text.empty() ? "" : "\n") + std::string("line ") + std::to_string(i);
  textView->setText(text);
  const double lineHeight = textView->font().lineHeight();
  // The content is taller than 30 bare lines because the top and bottom insets of the text
  // container add to it.
  EXPECT_GT(textView->contentSize().height, 30 * lineHeight);
  EXPECT_EQ(textView->contentOffset().y, 0);
  textView->scrollRangeToVisible(text.size(), 0);
  // The furthest the view can scroll is content height minus the 100-point frame, and scrolling to
  // the end of the text reaches exactly that.
  EXPECT_DOUBLE_EQ(textView->contentOffset().y, textView->contentSize().height - 100);
  textView->scrollRangeToVisible(0, 0);
  EXPECT_EQ(textView->contentOffset().y, 0);
}

}  // namespace
}  // namespace kavrel::platform::ui
