/*
 * Checks the constraint layout engine. Anchors build constraints, activation installs them on a
 * view, and a pass, started by layoutIfNeeded or at the end of a main-queue turn, solves them and
 * writes frames. Each test's root is a view controller's view filling a 390 × 844 window. The
 * tests cover insets and centring, the safe area, stack views, label and button measuring, the two
 * scroll-view guides, priorities and conflicting requirements, solver logging, errors across
 * hierarchies, autoresizing, rotation and deferred passes. Several tests apply edits to a tree
 * that has already been laid out and compare its frames with a tree built fresh in the same final
 * state, so any stale cached measure or system shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/StackView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

// Turning off the translation of the autoresizing mask lets the constraints alone decide the
// view's frame, so a frame passed in is only a starting value.
std::shared_ptr<View> constrained(Rect frame = {}) {
  auto v = View::create(frame);
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  return v;
}

void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  LayoutConstraint::activateConstraints(constraints);
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::create();
    controller_ = ViewController::create();
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
    // root_ is the controller's view, and it fills the 390 × 844 window.
    root_ = controller_->view();
  }

  test::TestEnvironment env_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<ViewController> controller_;
  std::shared_ptr<View> root_;
};

TEST_F(LayoutTest, PinsToEdgesWithInsetsAndCentresASizedView) {
  auto pinned = constrained();
  auto centred = constrained();
  root_->addSubview(pinned);
  pinned->addSubview(centred);
  activate({
      pinned->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 20),
      pinned->trailingAnchor().constraintEqualToAnchor(root_->trailingAnchor(), -20),
      pinned->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 100),
      pinned->bottomAnchor().constraintEqualToAnchor(root_->bottomAnchor(), -100),
      centred->widthAnchor().constraintEqualToConstant(100),
      centred->heightAnchor().constraintEqualToAnchor(centred->widthAnchor(), 0.5, 0),
      centred->centerXAnchor().constraintEqualToAnchor(pinned->centerXAnchor()),
      centred->centerYAnchor().constraintEqualToAnchor(pinned->centerYAnchor()),
  });
  window_->layoutIfNeeded();
  // 390 − 20 − 20 = 350 wide and 844 − 100 − 100 = 644 high. Trailing and bottom take negative
  // constants because they measure inward from the far edge.
  EXPECT_EQ(pinned->frame(), Rect(20, 100, 350, 644));
  // The height is the width × 0.5 + 0 = 50. The centre (175, 322) of pinned, less half the size,
  // gives the origin (125, 297).
  EXPECT_EQ(centred->frame(), Rect(125, 297, 100, 50));
  // Adding pinned's origin (20, 100) turns the frame into window coordinates: (145, 397).
  EXPECT_EQ(centred->convertRectToView(centred->bounds(), nullptr), Rect(145, 397, 100, 50));
}

TEST_F(LayoutTest, TheSafeAreaGuideKeepsClearOfTheNotchAndTheHomeIndicator) {
  auto content = constrained();
  root_->addSubview(content);
  auto safe = root_->safeAreaLayoutGuide();
  activate({
      content->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor()),
      content->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor()),
      content->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
      content->bottomAnchor().constraintEqualToAnchor(safe->bottomAnchor()),
  });
  window_->layoutIfNeeded();
  // The safe area leaves 47 points at the top and 844 − 47 − 763 = 34 at the bottom. content lies
  // wholly inside it, so it needs no insets of its own.
  EXPECT_EQ(content->frame(), Rect(0, 47, 390, 763));
  EXPECT_EQ(safe->layoutFrame(), Rect(0, 47, 390, 763));
  EXPECT_EQ(content->safeAreaInsets(), EdgeInsets{});
}

TEST_F(LayoutTest, AStackViewGivesAHiddenArrangedViewNoSpace) {
  std::vector<std::shared_ptr<View>> items;
  for (double width : {40.0, 60.0, 80.0}) {
    auto v = constrained();
    v->widthAnchor().constraintEqualToConstant(width)->setActive(true);
    v->heightAnchor().constraintEqualToConstant(width / 2)->setActive(true);
    items.push_back(v);
  }
  auto stack = StackView::create(items);
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setSpacing(10);
  stack->setAlignment(StackViewAlignment::Center);
  root_->addSubview(stack);
  activate({stack->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 16),
            stack->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 200)});
  window_->layoutIfNeeded();
  // The width is 40 + 10 + 60 + 10 + 80 = 200, and the tallest item sets the height to 40. Centre
  // alignment offsets y by (40 − 20) / 2 = 10 and (40 − 30) / 2 = 5.
  EXPECT_EQ(stack->frame(), Rect(16, 200, 200, 40));
  EXPECT_EQ(items[0]->frame(), Rect(0, 10, 40, 20));
  EXPECT_EQ(items[1]->frame(), Rect(50, 5, 60, 30));
  EXPECT_EQ(items[2]->frame(), Rect(120, 0, 80, 40));

  items[1]->setHidden(true);
  window_->layoutIfNeeded();
  // The hidden item and one spacing drop out: 40 + 10 + 80 = 130, and the third item moves to x =
  // 50.
  EXPECT_EQ(stack->frame(), Rect(16, 200, 130, 40));
  EXPECT_EQ(items[2]->frame(), Rect(50, 0, 80, 40));
}

TEST_F(LayoutTest, FillEquallySharesThePinnedWidth) {
  auto a = constrained();
  auto b = constrained();
  auto stack = StackView::create({a, b});
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setDistribution(StackViewDistribution::FillEqually);
  stack->setSpacing(10);
  root_->addSubview(stack);
  activate({stack->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor()),
            stack->trailingAnchor().constraintEqualToAnchor(root_->trailingAnchor()),
            stack->topAnchor().constraintEqualToAnchor(root_->topAnchor()),
            stack->heightAnchor().constraintEqualToConstant(44)});
  window_->layoutIfNeeded();
  // FillEqually splits 390 − 10 into two widths of 190, so the second item starts at 190 + 10 =
  // 200.
  EXPECT_EQ(a->frame(), Rect(0, 0, 190, 44));
  EXPECT_EQ(b->frame(), Rect(200, 0, 190, 44));
}

TEST_F(LayoutTest, ALabelTakesItsMeasuredWidthAndWrapsWhenItMustFit) {
  auto label = Label::create();
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setText("Hello");
  root_->addSubview(label);
  activate({label->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 10),
            label->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 10)});
  window_->layoutIfNeeded();
  // H .66 + e .53 + l .28 + l .28 + o .53 = 2.28 em at 17 pt is 38.76, rounded up; one 20.29 line is 21.
  EXPECT_EQ(label->intrinsicContentSize(), (Size{39, 21}));
  EXPECT_EQ(label->frame(), Rect(10, 10, 39, 21));

  auto wrapped = Label::create();
  wrapped->setTranslatesAutoresizingMaskIntoConstraints(false);
  wrapped->setNumberOfLines(0);
  wrapped->setText("one two three four five six seven eight nine ten eleven twelve");
  root_->addSubview(wrapped);
  // The trailing edge may reach at most 390 − 270 = 120, which leaves the label 100 points after
  // its leading 20.
  activate({wrapped->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 20),
            wrapped->trailingAnchor().constraintLessThanOrEqualToAnchor(root_->trailingAnchor(), -270),
            wrapped->topAnchor().constraintEqualToAnchor(label->bottomAnchor(), 8)});
  window_->layoutIfNeeded();
  // Wrapped at the 100 points it may take, then hugging its widest line.
  const Rect f = wrapped->frame();
  EXPECT_LE(f.size.width, 100);
  EXPECT_GT(f.size.width, 80);
  // The label ends at 10 + 21 = 31, and the 8-point gap puts this label at y = 39.
  EXPECT_EQ(f.origin.y, 39);
  EXPECT_EQ(f.size.height, wrapped->sizeThatFits({f.size.width, 0}).height);
  EXPECT_GT(wrapped->frame().size.height, 21 * 3);
}

// A label keeps its measured size between passes: every change the size depends on must measure again
// (a stale size is a wrong layout). Each step changes one thing on a label that has measured already,
// and is checked against a label made afresh in the same state.
TEST_F(LayoutTest, ALabelMeasuresAgainWhenItsTextFontLinesOrWrapWidthChange) {
  // State records every setting the live label has received so far, which lets made() build an
  // equal label from nothing.
  struct State {
    std::string text = "Download now";
    Font font = Font::systemFont(17);
    int lines = 1;
    double preferred = 0;
    double width = 90;
  };
  using Step = void (*)(State&, Label&);
  // The steps build on one another. The frame width only matters while lines is 0 and no preferred
  // width is set. The preferred 150 then replaces the 60-point frame as the wrap width, and one
  // line ends the wrapping.
  const std::pair<const char*, Step> steps[] = {
      {"text", [](State& s, Label& l) { l.setText(s.text = "Install the app today"); }},
      {"font", [](State& s, Label& l) { l.setFont(s.font = Font::boldSystemFont(22)); }},
      {"lines", [](State& s, Label& l) { l.setNumberOfLines(s.lines = 0); }},
      {"narrower", [](State& s, Label& l) { l.setFrame(Rect(0, 0, s.width = 60, 30)); }},
      {"preferred width", [](State& s, Label& l) { l.setPreferredMaxLayoutWidth(s.preferred = 150); }},
      {"one line again", [](State& s, Label& l) { l.setNumberOfLines(s.lines = 1); }},
  };
  // A label built fresh has never measured anything, so its answer serves as the reference.
  auto made = [](const State& s) {
    auto label = Label::create(Rect(0, 0, s.width, 30));
    label->setText(s.text);
    label->setFont(s.font);
    label->setNumberOfLines(s.lines);
    label->setPreferredMaxLayoutWidth(s.preferred);
    return label;
  };
  State state;
  auto live = made(state);
  Size previous = live->intrinsicContentSize();
  for (const auto& [name, change] : steps) {
    change(state, *live);
    const Size size = live->intrinsicContentSize();
    EXPECT_EQ(size, made(state)->intrinsicContentSize()) << name;
    EXPECT_EQ(live->intrinsicContentSize(), size) << name;  // asked again: the same answer
    EXPECT_NE(size, previous) << name;                      // every step changes the size
    previous = size;
  }
}

TEST_F(LayoutTest, AButtonSizesToItsTitleImageAndInsets) {
  auto button = Button::buttonWithType(ButtonType::System);
  button->setTranslatesAutoresizingMaskIntoConstraints(false);
  // With no title or image, the system button still reports a minimum of 30 × 34.
  EXPECT_EQ(button->intrinsicContentSize(), (Size{30, 34}));
  button->setTitle("Go");  // G .66 + o .53 at 15 pt: 17.85 wide, one 17.9 line
  button->setContentEdgeInsets({5, 10, 5, 10});
  // The title rounds to 18 × 18, and the insets add 20 across and 10 down: 38 × 28.
  EXPECT_EQ(button->intrinsicContentSize(), (Size{38, 28}));
  button->setImage(Image::bitmap(30, 30, 3));
  button->setImageEdgeInsets({0, 0, 0, 4});
  // 30 pixels at scale 3 make a 10-point image, and the 4-point right inset gives 14 more: 38 + 14
  // = 52. The height stays max(10, 18) + 10 = 28.
  EXPECT_EQ(button->intrinsicContentSize(), (Size{52, 28}));
  root_->addSubview(button);
  activate({button->centerXAnchor().constraintEqualToAnchor(root_->centerXAnchor()),
            button->centerYAnchor().constraintEqualToAnchor(root_->centerYAnchor())});
  window_->layoutIfNeeded();
  // The root's centre (195, 422) less half of 52 × 28 gives the origin (169, 408).
  EXPECT_EQ(button->frame(), Rect(169, 408, 52, 28));
  EXPECT_EQ(button->imageView()->frame(), Rect(10, 9, 10, 10));
  // The title follows the 10-point left inset, the 10-point image and its 4-point inset: x = 24.
  // The image is centred vertically at (28 − 10) / 2 = 9.
  EXPECT_EQ(button->titleLabel()->frame(), Rect(24, 5, 18, 18));
}

TEST_F(LayoutTest, TheScrollContentGuideSetsTheContentSizeAndScrollingMovesOnlyTheContent) {
  auto scroll = ScrollView::create();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  auto content = constrained();
  auto badge = constrained();
  root_->addSubview(scroll);
  scroll->addSubview(content);
  scroll->addSubview(badge);
  auto contentGuide = scroll->contentLayoutGuide();
  auto frameGuide = scroll->frameLayoutGuide();
  activate({
      scroll->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor()),
      scroll->trailingAnchor().constraintEqualToAnchor(root_->trailingAnchor()),
      scroll->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 100),
      scroll->heightAnchor().constraintEqualToConstant(400),
      content->leadingAnchor().constraintEqualToAnchor(contentGuide->leadingAnchor()),
      content->trailingAnchor().constraintEqualToAnchor(contentGuide->trailingAnchor()),
      content->topAnchor().constraintEqualToAnchor(contentGuide->topAnchor()),
      content->bottomAnchor().constraintEqualToAnchor(contentGuide->bottomAnchor()),
      content->widthAnchor().constraintEqualToAnchor(frameGuide->widthAnchor()),
      content->heightAnchor().constraintEqualToConstant(1000),
      // Pinned to the frame guide: stays put on screen while the content scrolls.
      badge->topAnchor().constraintEqualToAnchor(frameGuide->topAnchor(), 8),
      badge->trailingAnchor().constraintEqualToAnchor(frameGuide->trailingAnchor(), -8),
      badge->widthAnchor().constraintEqualToConstant(30),
      badge->heightAnchor().constraintEqualToConstant(20),
  });
  window_->layoutIfNeeded();
  EXPECT_EQ(scroll->frame(), Rect(0, 100, 390, 400));
  // The content guide takes its size from content, which is as wide as the frame guide (390) and
  // fixed at 1000 high.
  EXPECT_EQ(scroll->contentSize(), (Size{390, 1000}));
  EXPECT_EQ(content->frame(), Rect(0, 0, 390, 1000));
  // The badge sits 8 below the frame guide's top (window y 100 + 8 = 108), and its trailing edge 8
  // inside the right side: 390 − 8 − 30 = 352.
  EXPECT_EQ(badge->convertRectToView(badge->bounds(), nullptr), Rect(352, 108, 30, 20));

  scroll->setContentOffset({0, 250});
  window_->layoutIfNeeded();
  // Scrolling shifts the bounds, not the subviews' frames. In the window, content moves up by the
  // offset: 100 − 250 = −150.
  EXPECT_EQ(content->frame(), Rect(0, 0, 390, 1000));
  EXPECT_EQ(content->convertRectToView(content->bounds(), nullptr), Rect(0, -150, 390, 1000));
  // The frame guide moves with the offset, so the badge keeps its place on screen.
  EXPECT_EQ(badge->convertRectToView(badge->bounds(), nullptr), Rect(352, 108, 30, 20));
}

// A page as apps build it: a margined vertical stack filling the content guide, one row a panel holding a
// stack of its own. Scrolling moves the page as a whole; no row moves inside it.
TEST_F(LayoutTest, ScrollingAStackedPageKeepsEveryRowWhereItWas) {
  auto scroll = ScrollView::create();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  root_->addSubview(scroll);
  auto page = StackView::create();
  page->setTranslatesAutoresizingMaskIntoConstraints(false);
  page->setAxis(LayoutAxis::Vertical);
  page->setSpacing(14);
  page->setLayoutMargins({18, 18, 24, 18});
  page->setLayoutMarginsRelativeArrangement(true);
  scroll->addSubview(page);
  activate({
      scroll->topAnchor().constraintEqualToAnchor(root_->safeAreaLayoutGuide()->topAnchor()),
      scroll->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor()),
      scroll->trailingAnchor().constraintEqualToAnchor(root_->trailingAnchor()),
      scroll->bottomAnchor().constraintEqualToAnchor(root_->bottomAnchor()),
      page->topAnchor().constraintEqualToAnchor(scroll->contentLayoutGuide()->topAnchor()),
      page->leadingAnchor().constraintEqualToAnchor(scroll->contentLayoutGuide()->leadingAnchor()),
      page->trailingAnchor().constraintEqualToAnchor(scroll->contentLayoutGuide()->trailingAnchor()),
      page->bottomAnchor().constraintEqualToAnchor(scroll->contentLayoutGuide()->bottomAnchor()),
      page->widthAnchor().constraintEqualToAnchor(scroll->frameLayoutGuide()->widthAnchor()),
  });
  std::vector<std::shared_ptr<View>> rows;
  // Each row is 390 − 36 = 354 wide. Rows start at 18, then 18 + 300 + 14 = 332, 606 and 1020. The
  // page's height is 18 + 1180 rows + 3 × 14 + 24 = 1264.
  for (double height : {300.0, 260.0, 400.0, 220.0}) {
    auto row = constrained();
    row->heightAnchor().constraintEqualToConstant(height)->setActive(true);
    page->addArrangedSubview(row);
    rows.push_back(row);
  }
  auto inner = StackView::create();
  inner->setTranslatesAutoresizingMaskIntoConstraints(false);
  inner->setAxis(LayoutAxis::Vertical);
  inner->setSpacing(10);
  rows[0]->addSubview(inner);
  // Pinned 14 inside the first row, the inner stack is 354 − 28 = 326 wide. Its 30-point lines sit
  // at 0, 40 and 80.
  activate({inner->topAnchor().constraintEqualToAnchor(rows[0]->topAnchor(), 14),
            inner->leadingAnchor().constraintEqualToAnchor(rows[0]->leadingAnchor(), 14),
            inner->trailingAnchor().constraintEqualToAnchor(rows[0]->trailingAnchor(), -14)});
  for (int i = 0; i < 3; ++i) {
    auto line = constrained();
    line->heightAnchor().constraintEqualToConstant(30)->setActive(true);
    inner->addArrangedSubview(line);
    // The inner lines join rows so their frames, which are relative to the inner stack, are
    // checked after each scroll too.
    rows.push_back(line);
  }
  const std::vector<Rect> expected = {
      Rect(18, 18, 354, 300), Rect(18, 332, 354, 260), Rect(18, 606, 354, 400), Rect(18, 1020, 354, 220),
      Rect(0, 0, 326, 30),    Rect(0, 40, 326, 30),    Rect(0, 80, 326, 30)};
  // The first pass already places everything (the margins guide the arrangement uses is part of it).
  window_->layoutIfNeeded();
  EXPECT_EQ(page->frame(), Rect(0, 0, 390, 1264)) << "first pass";
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i]->frame(), expected[i]) << "first pass, row " << i;
  // The last offset is 0, which also checks that returning to the top changes nothing.
  for (double offset : {300.0, 700.0, 0.0}) {
    scroll->setContentOffset({0, offset});
    window_->layoutIfNeeded();
    EXPECT_EQ(page->frame(), Rect(0, 0, 390, 1264)) << "offset " << offset;
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(rows[i]->frame(), expected[i]) << "row " << i << ", offset " << offset;
  }
}

TEST_F(LayoutTest, PrioritiesDecideBetweenOptionalConstraints) {
  auto v = constrained();
  root_->addSubview(v);
  // wide and narrow are both optional. With the required cap of 250 in force, 300 cannot be met
  // and the result settles at 250, the cap.
  auto wide = v->widthAnchor().constraintEqualToConstant(300);
  wide->setPriority(kLayoutPriorityDefaultHigh);
  auto narrow = v->widthAnchor().constraintEqualToConstant(100);
  narrow->setPriority(kLayoutPriorityDefaultLow);
  auto cap = v->widthAnchor().constraintLessThanOrEqualToConstant(250);
  activate({wide, narrow, cap, v->heightAnchor().constraintEqualToConstant(10),
            v->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor()),
            v->topAnchor().constraintEqualToAnchor(root_->topAnchor())});
  window_->layoutIfNeeded();
  EXPECT_EQ(v->frame().size.width, 250);

  cap->setActive(false);
  window_->layoutIfNeeded();
  EXPECT_EQ(v->frame().size.width, 300);
  // Once wide's priority drops to 200 it loses to narrow, as the result of 100 shows.
  wide->setPriority(200);
  window_->layoutIfNeeded();
  EXPECT_EQ(v->frame().size.width, 100);
}

TEST_F(LayoutTest, AConflictingRequiredConstraintIsBrokenAndTheRestHolds) {
  auto v = constrained();
  root_->addSubview(v);
  activate({v->widthAnchor().constraintEqualToConstant(120), v->widthAnchor().constraintEqualToConstant(80),
            v->heightAnchor().constraintEqualToConstant(10),
            v->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 5),
            v->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 5)});
  window_->layoutIfNeeded();
  // Widths of 120 and 80 are both required and cannot both hold. The result, 120, means the 80
  // width was broken while every other constraint still holds.
  EXPECT_EQ(v->frame(), Rect(5, 5, 120, 10));
}

// The layout engine's lines, for the tests that look at what a pass reported.
class LayoutLogTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // Only lines with the Layout tag are kept. TearDown clears the sink, because the callback
    // captures this fixture and would outlive it.
    foundation::setPlatformLogSink([this](int, std::string_view tag, std::string_view message) {
      if (tag == "Layout") lines_.emplace_back(message);
    });
  }
  void TearDown() override { foundation::setPlatformLogSink(nullptr); }

  size_t linesContaining(const std::string& text) const {
    size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  std::vector<std::string> lines_;
};

// Two equal required widths, and one of them moves: they conflict whichever way it moves, the pass says
// so, and the frame is the one a fresh tree with the same constraints gets.
TEST_F(LayoutLogTest, MovingOneOfTwoEqualRequiredWidthsIsReportedEitherWay) {
  struct Tree {
    std::shared_ptr<View> root, box;
    std::shared_ptr<LayoutConstraint> first;
  };
  // build() lays out a bare root that belongs to no window, so each tree it makes is independent.
  auto build = [](double firstWidth) {
    Tree t;
    t.root = View::create(Rect(0, 0, 390, 844));
    t.box = constrained();
    t.root->addSubview(t.box);
    t.first = t.box->widthAnchor().constraintEqualToConstant(firstWidth);
    activate({t.first, t.box->widthAnchor().constraintEqualToConstant(100),
              t.box->heightAnchor().constraintEqualToConstant(10),
              t.box->leadingAnchor().constraintEqualToAnchor(t.root->leadingAnchor(), 5),
              t.box->topAnchor().constraintEqualToAnchor(t.root->topAnchor(), 5)});
    t.root->layoutIfNeeded();
    return t;
  };
  for (const double target : {80.0, 120.0}) {
    // A width of 100 alongside the fixed 100 does not conflict. Lines are cleared only after
    // building, so the count below covers only the pass that follows the change.
    Tree live = build(100);
    lines_.clear();
    live.first->setConstant(target);
    live.root->layoutIfNeeded();
    EXPECT_EQ(linesContaining("Unable to simultaneously satisfy constraints"), 1u) << target;
    // The fresh tree is built with the conflict already present, and its frame is the reference
    // the live tree must match.
    const Tree fresh = build(target);
    EXPECT_EQ(live.box->frame(), fresh.box->frame()) << target;
  }
}

// A view whose measured width is not a number: the solver fails on the wishes made of it. The failure
// is logged, the pass ends with the frames as they were, and nothing escapes to the caller.
class UnmeasurableWidthView : public View {
 public:
  // A width that is not a number gives the solver an equation it cannot solve.
  Size intrinsicContentSize() const override { return {NAN, 20}; }
};

TEST_F(LayoutLogTest, ASolverFailureIsLoggedAndEndsThePassWithTheFramesItHas) {
  auto box = std::make_shared<UnmeasurableWidthView>();
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  // This hand-set frame is what the failed pass must leave in place.
  box->setFrame(Rect(1, 2, 3, 4));
  root_->addSubview(box);
  activate({box->widthAnchor().constraintEqualToConstant(30),
            box->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 10),
            box->topAnchor().constraintEqualToAnchor(root_->topAnchor(), 10)});
  EXPECT_NO_THROW(window_->layoutIfNeeded());
  EXPECT_EQ(box->frame(), Rect(1, 2, 3, 4));
  EXPECT_EQ(linesContaining("internal solver error"), 1u);
}

TEST_F(LayoutTest, ConstraintsBetweenUnrelatedHierarchiesThrowAndLeaveWithRemovedViews) {
  auto inside = constrained();
  auto outside = constrained();
  root_->addSubview(inside);
  // outside was never added, so the two views share no ancestor.
  auto bad = inside->leadingAnchor().constraintEqualToAnchor(outside->leadingAnchor());
  EXPECT_THROW(bad->setActive(true), LayoutException);
  auto good = inside->widthAnchor().constraintEqualToConstant(10);
  // Activation is all or nothing: because bad throws, good is not left active.
  EXPECT_THROW(activate({good, bad}), LayoutException);
  EXPECT_FALSE(good->isActive());
  EXPECT_THROW(inside->leadingAnchor().constraintEqualToAnchor(outside->leadingAnchor())->setActive(true),
               LayoutException);

  auto pin = inside->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 7);
  auto own = inside->widthAnchor().constraintEqualToConstant(10);
  activate({pin, own});
  // A constraint between two views is installed on their common ancestor, here root_. A width
  // constraint stays on its own view.
  EXPECT_EQ(pin->installedView(), root_);
  EXPECT_EQ(own->installedView(), inside);
  inside->removeFromSuperview();
  // Removing the view drops constraints held by its ancestors that refer to it, but keeps the
  // constraints it holds itself.
  EXPECT_FALSE(pin->isActive());
  EXPECT_TRUE(root_->constraints().empty());
  EXPECT_TRUE(own->isActive());
}

TEST_F(LayoutTest, FrameBasedViewsAutoresizeBesideConstrainedOnes) {
  auto container = constrained();
  root_->addSubview(container);
  auto bar = View::create(Rect(10, 0, 80, 20));
  bar->setAutoresizingMask(AutoresizingFlexibleWidth);
  auto corner = View::create(Rect(70, 70, 20, 20));
  corner->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
  container->setFrame(Rect(0, 0, 100, 100));
  container->addSubview(bar);
  container->addSubview(corner);
  auto width = container->widthAnchor().constraintEqualToConstant(200);
  activate({width, container->heightAnchor().constraintEqualToConstant(150),
            container->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor()),
            container->topAnchor().constraintEqualToAnchor(root_->topAnchor())});
  window_->layoutIfNeeded();
  // The container grows by 100 in width and 50 in height. The flexible width absorbs the 100: 80 +
  // 100 = 180.
  EXPECT_EQ(bar->frame(), Rect(10, 0, 180, 20));
  // Flexible left and top margins move corner by the growth, 100 and 50: (170, 120).
  EXPECT_EQ(corner->frame(), Rect(170, 120, 20, 20));

  // The same rule applies when the frame is set by hand.
  auto plain = View::create(Rect(0, 0, 100, 100));
  auto child = View::create(Rect(10, 10, 80, 80));
  child->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  plain->addSubview(child);
  plain->setFrame(Rect(0, 0, 300, 50));
  // Changing the frame by hand resizes children too: 80 + 200 = 280 wide and 80 − 50 = 30 high.
  EXPECT_EQ(child->frame(), Rect(10, 10, 280, 30));
}

TEST_F(LayoutTest, TurningTheDeviceResizesTheWindowAndMovesTheSafeArea) {
  auto content = constrained();
  root_->addSubview(content);
  auto safe = root_->safeAreaLayoutGuide();
  activate({content->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor()),
            content->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor()),
            content->topAnchor().constraintEqualToAnchor(safe->topAnchor()),
            content->bottomAnchor().constraintEqualToAnchor(safe->bottomAnchor())});
  Screen::mainScreen()->setOrientation(InterfaceOrientation::LandscapeLeft);
  window_->layoutIfNeeded();
  EXPECT_EQ(window_->frame(), Rect(0, 0, 844, 390));
  EXPECT_EQ(root_->frame(), Rect(0, 0, 844, 390));
  // In landscape the safe area keeps 47 points clear on both sides (844 − 47 − 750 = 47) and 390 −
  // 369 = 21 at the bottom, with none at the top.
  EXPECT_EQ(content->frame(), Rect(47, 0, 750, 369));
}

TEST_F(LayoutTest, APassRunsAtTheEndOfAMainQueueTurnAfterAConstantChanges) {
  auto v = constrained();
  root_->addSubview(v);
  auto left = v->leadingAnchor().constraintEqualToAnchor(root_->leadingAnchor(), 10);
  activate({left, v->topAnchor().constraintEqualToAnchor(root_->topAnchor()),
            v->widthAnchor().constraintEqualToConstant(10), v->heightAnchor().constraintEqualToConstant(10)});
  window_->layoutIfNeeded();
  // Changing a constant only marks layout as needed. The frame keeps x = 10 until the main queue
  // finishes a turn.
  left->setConstant(42);
  EXPECT_EQ(v->frame().origin.x, 10);
  // The empty block gives the main queue a turn to run. Draining it with runUntilIdle runs the
  // pending pass.
  dispatch::MainQueue::shared().async([] {});
  env_.runUntilIdle();
  EXPECT_EQ(v->frame().origin.x, 42);
}

// A pass after the first edits the changed constants in the system it kept; whatever the edits, the
// frames are those of the same tree laid out afresh, also when a new constant makes required
// constraints conflict (the one broken is the one a fresh system breaks) and after that conflict ends.
TEST_F(LayoutTest, ARelayoutAfterConstantAndTextChangesMatchesAFreshLayout) {
  struct Step {
    double top;
    std::string text;
    double cap;
  };
  struct Tree {
    std::shared_ptr<View> root, card, box;
    std::shared_ptr<Label> label;
    std::shared_ptr<LayoutConstraint> top, cap;
  };
  auto build = [](const Step& s) {
    Tree t;
    t.root = View::create(Rect(0, 0, 390, 844));
    t.card = constrained();
    t.box = constrained();
    t.label = Label::create();
    t.label->setTranslatesAutoresizingMaskIntoConstraints(false);
    t.label->setText(s.text);
    t.root->addSubview(t.card);
    t.card->addSubview(t.label);
    t.card->addSubview(t.box);
    t.top = t.card->topAnchor().constraintEqualToAnchor(t.root->topAnchor(), s.top);
    // The box must be exactly 120 wide, so a cap of 100 makes two required constraints conflict,
    // while a cap of 200 does not.
    t.cap = t.box->widthAnchor().constraintLessThanOrEqualToConstant(s.cap);
    activate({t.top, t.card->leadingAnchor().constraintEqualToAnchor(t.root->leadingAnchor(), 16),
              t.card->trailingAnchor().constraintEqualToAnchor(t.root->trailingAnchor(), -16),
              t.label->topAnchor().constraintEqualToAnchor(t.card->topAnchor(), 8),
              t.label->leadingAnchor().constraintEqualToAnchor(t.card->leadingAnchor(), 8),
              t.box->topAnchor().constraintEqualToAnchor(t.label->bottomAnchor(), 4),
              t.box->leadingAnchor().constraintEqualToAnchor(t.label->trailingAnchor(), 4),
              t.box->widthAnchor().constraintEqualToConstant(120), t.cap,
              t.box->heightAnchor().constraintEqualToConstant(20),
              t.card->bottomAnchor().constraintEqualToAnchor(t.box->bottomAnchor(), 8)});
    t.root->layoutIfNeeded();
    return t;
  };
  // The second step changes only top and the third only the text. The fourth brings the
  // conflicting cap of 100, and the last ends the conflict together with a shorter text.
  const Step steps[] = {{50, "Ready", 200},       {60, "Ready", 200},       {60, "Skip in 5 s", 200},
                        {60, "Skip in 4 s", 100}, {70, "Skip in 4 s", 100}, {70, "Go", 200}};
  // The live tree is built once. Each step sets all three values, even those that did not change,
  // and then relays out the tree it already has.
  Tree live = build(steps[0]);
  for (const Step& s : steps) {
    live.top->setConstant(s.top);
    live.cap->setConstant(s.cap);
    live.label->setText(s.text);
    live.root->layoutIfNeeded();
    const Tree fresh = build(s);
    EXPECT_EQ(live.card->frame(), fresh.card->frame()) << s.text << ", cap " << s.cap;
    EXPECT_EQ(live.label->frame(), fresh.label->frame()) << s.text << ", cap " << s.cap;
    EXPECT_EQ(live.box->frame(), fresh.box->frame()) << s.text << ", cap " << s.cap;
  }
}

TEST_F(LayoutTest, FittingSizeComesFromTheSubtreeWithoutMovingAnything) {
  auto card = constrained();
  auto title = Label::create();
  title->setTranslatesAutoresizingMaskIntoConstraints(false);
  title->setText("Hello");
  card->addSubview(title);
  activate({title->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 12),
            title->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -12),
            title->topAnchor().constraintEqualToAnchor(card->topAnchor(), 8),
            title->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor(), -8)});
  // The label's 39 × 21, plus 12 + 12 across and 8 + 8 down, makes 63 × 37.
  EXPECT_EQ(card->systemLayoutSizeFittingSize({0, 0}), (Size{63, 37}));
  // The fitting size is only computed: the card is never laid out, so its frame stays empty.
  EXPECT_EQ(card->frame(), Rect());
}

}  // namespace
}  // namespace kavrel::platform::ui
