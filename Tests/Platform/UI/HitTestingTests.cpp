/*
 * Checks how the window chooses the view under a point and how the tap helpers deliver touches. It
 * covers skipping hidden, nearly transparent and non-interactive views, clipping hits to the
 * parent's bounds, following scroll offsets and transforms, and controls competing with gesture
 * recognizers. It also covers finding views by identifier and reporting visibility. The fixture
 * puts a container at (0, 100, 390, 300) in a key window, and child() adds identified subviews to
 * it. All points are in window coordinates, so a point inside the container has 100 added to its
 * y.
 */
#include <gtest/gtest.h>

#include "Platform/UI/Button.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/Window.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::ui {
namespace {

class HitTestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::create();
    window_->makeKeyAndVisible();
    // The container's y of 100 moves every child by 100: a child at local (50, 50) is hit at
    // window (50, 150).
    container_ = View::create(Rect(0, 100, 390, 300));
    container_->setAccessibilityIdentifier("container");
    window_->addSubview(container_);
  }

  std::shared_ptr<View> child(Rect frame, const std::string& id) {
    auto v = View::create(frame);
    v->setAccessibilityIdentifier(id);
    container_->addSubview(v);
    return v;
  }

  test::TestEnvironment env_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> container_;
};

TEST_F(HitTestingTest, SkipsHiddenTransparentAndNonInteractiveViewsAndPointsOutsideTheParent) {
  auto back = child(Rect(0, 0, 200, 200), "back");
  auto front = child(Rect(0, 0, 100, 100), "front");
  // overhang covers 150…250 in back's coordinates but back ends at 200, so only its top-left
  // quarter lies inside its parent.
  auto overhang = View::create(Rect(150, 150, 100, 100));  // half outside `back`
  overhang->setAccessibilityIdentifier("overhang");
  back->addSubview(overhang);

  struct Case {
    const char* name;
    std::function<void()> change;
    Point point;
    const char* expected;
  };
  // Alpha 0.01 is skipped and 0.02 is hit, which brackets the transparency cutoff. Window (225,
  // 325) is back-local (225, 225), outside back, so the hit falls to the container even though
  // overhang covers it. Window (50, 50) is above the container, so the unnamed window itself is
  // hit.
  const Case cases[] = {
      {"front-most wins", [] {}, {50, 150}, "front"},
      {"hidden front", [&] { front->setHidden(true); }, {50, 150}, "back"},
      {"transparent front", [&] { front->setAlpha(0.01); }, {50, 150}, "back"},
      {"alpha just visible", [&] { front->setAlpha(0.02); }, {50, 150}, "front"},
      {"no interaction", [&] { front->setUserInteractionEnabled(false); }, {50, 150}, "back"},
      {"overhang inside parent", [] {}, {175, 275}, "overhang"},
      {"overhang outside parent", [] {}, {225, 325}, "container"},
      {"outside everything", [] {}, {50, 50}, "Window"},
  };
  // Each case starts from a fully visible, interactive front, so changes from earlier cases do not
  // accumulate.
  for (const auto& c : cases) {
    front->setHidden(false);
    front->setAlpha(1);
    front->setUserInteractionEnabled(true);
    c.change();
    auto hit = window_->hitTest(c.point);
    ASSERT_NE(hit, nullptr) << c.name;
    // Views without an identifier, such as the window, are named by their class name.
    const std::string id =
        hit->accessibilityIdentifier().empty() ? hit->className() : hit->accessibilityIdentifier();
    EXPECT_EQ(id, c.expected) << c.name;
  }
}

TEST_F(HitTestingTest, HitsFollowScrollingAndTransforms) {
  // The scroll view spans window y 100…200, so the row at content y 150 starts out below its
  // visible area.
  auto scroll = ScrollView::create(Rect(0, 0, 390, 100));
  container_->addSubview(scroll);
  auto row = View::create(Rect(0, 150, 390, 50));
  row->setAccessibilityIdentifier("row");
  scroll->addSubview(row);
  EXPECT_NE(window_->hitTest({10, 260})->accessibilityIdentifier(), "row");
  // With an offset of 100 the row shows at scroll-visible y 50…100, which is window y 150…200.
  scroll->setContentOffset({0, 100});
  EXPECT_EQ(window_->hitTest({10, 160})->accessibilityIdentifier(), "row");

  auto scaled = child(Rect(200, 200, 40, 40), "scaled");
  // Scaling by 2 about the centre (220, 220) turns 40 points into 80, so the origin moves to 180.
  scaled->setTransform(AffineTransform::makeScale(2, 2));  // now covers 180…260 around its centre
  EXPECT_EQ(scaled->frame(), Rect(180, 180, 80, 80));
  EXPECT_EQ(window_->hitTest({185, 285})->accessibilityIdentifier(), "scaled");
  // Window (185, 285) is container (185, 185). That is 5 points past the scaled origin, which the
  // factor of 2 turns into local 2.5. A nullptr view means window coordinates.
  EXPECT_EQ(scaled->convertPointFromView({185, 285}, nullptr), (Point{2.5, 2.5}));
}

TEST_F(HitTestingTest, AControlUnderTheTouchWinsOverItsAncestorsTapRecognizer) {
  int containerTaps = 0;
  int buttonTaps = 0;
  int touchDowns = 0;
  container_->addGestureRecognizer(
      TapGestureRecognizer::create([&](GestureRecognizer&) { ++containerTaps; }));
  auto button = Button::buttonWithType(ButtonType::System);
  button->setTitle("Go");
  button->setFrame(Rect(10, 10, 100, 44));
  container_->addSubview(button);
  button->addAction([&](Control&) { ++buttonTaps; }, ControlEventTouchUpInside);
  button->addAction([&](Control&) { ++touchDowns; }, ControlEventTouchDown);

  // The button receives both TouchDown and TouchUpInside, and the container's recognizer never
  // sees the tap.
  EXPECT_EQ(tap(button), button);
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(touchDowns, 1);
  EXPECT_EQ(containerTaps, 0);

  // Elsewhere in the container the recognizer gets the tap.
  EXPECT_EQ(tapAt(window_, {300, 350}), container_);
  EXPECT_EQ(containerTaps, 1);

  // A disabled control sends nothing and no longer shields the recognizer.
  button->setEnabled(false);
  // The tap falls through the disabled button to the container's recognizer, which raises
  // containerTaps to 2.
  tap(button);
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(containerTaps, 2);
}

TEST_F(HitTestingTest, ARecognizerThatCancelsTouchesKeepsThemFromTheView) {
  auto target = Control::create(Rect(0, 0, 100, 100));
  container_->addSubview(target);
  int ups = 0;
  int cancels = 0;
  target->addAction([&](Control&) { ++ups; }, ControlEventTouchUpInside);
  target->addAction([&](Control&) { ++cancels; }, ControlEventTouchCancel);
  auto recognizer = TapGestureRecognizer::create();
  int recognized = 0;
  // This shared object is the target the recognizer is given, and resetting it later silences the
  // action.
  auto owner = std::make_shared<int>(0);
  recognizer->addTarget(owner, [&](GestureRecognizer& r) {
    EXPECT_EQ(r.state(), GestureRecognizerState::Ended);
    EXPECT_EQ(r.locationInView(target.get()), (Point{50, 50}));
    ++recognized;
  });
  target->addGestureRecognizer(recognizer);

  // By default the recognized tap cancels the view's touches, so the control sends TouchCancel
  // instead of TouchUpInside. The location (50, 50) shows that tap() touches the centre of the
  // 100-point control.
  tap(target);
  EXPECT_EQ(recognized, 1);
  EXPECT_EQ(ups, 0);
  EXPECT_EQ(cancels, 1);

  // When touches are not cancelled, the control and the recognizer both receive the same tap.
  recognizer->setCancelsTouchesInView(false);
  tap(target);
  EXPECT_EQ(recognized, 2);
  EXPECT_EQ(ups, 1);

  // A target that is gone no longer hears its action.
  owner.reset();
  tap(target);
  EXPECT_EQ(recognized, 2);
}

TEST_F(HitTestingTest, DoubleTapsNeedTwoTaps) {
  int doubles = 0;
  auto recognizer = TapGestureRecognizer::create([&](GestureRecognizer&) { ++doubles; });
  recognizer->setNumberOfTapsRequired(2);
  container_->addGestureRecognizer(recognizer);
  // A single tap leaves the count at 0. The third argument of tapAt gives the number of taps sent
  // at the point.
  tapAt(window_, {100, 200});
  EXPECT_EQ(doubles, 0);
  tapAt(window_, {100, 200}, 2);
  EXPECT_EQ(doubles, 1);
}

TEST_F(HitTestingTest, TapHelpersGoThroughCoversAndRefuseViewsOffScreen) {
  auto target = child(Rect(0, 0, 100, 100), "target");
  auto cover = child(Rect(0, 0, 100, 40), "cover");
  // The finger goes to the target's centre, which the cover leaves free.
  EXPECT_EQ(tap(target), target);
  cover->setFrame(Rect(0, 0, 100, 100));
  // tap() touches the target's centre and returns whatever the window hits there. Once the cover
  // spans the full height it takes the centre, so the cover is returned instead of the target.
  EXPECT_EQ(tap(target), cover);

  auto loose = View::create(Rect(0, 0, 10, 10));
  // A view that is in no window, or whose window is hidden, cannot be reached by a finger, so the
  // helper returns nullptr.
  EXPECT_EQ(tap(loose), nullptr);
  window_->setHidden(true);
  EXPECT_EQ(tap(target), nullptr);
}

TEST_F(HitTestingTest, FindsViewsAndDescribesVisibility) {
  auto first = child(Rect(0, 0, 10, 10), "dup");
  auto nested = View::create(Rect(0, 0, 5, 5));
  nested->setAccessibilityIdentifier("dup");
  first->addSubview(nested);
  auto label = Label::create(Rect(20, 0, 50, 20));
  label->setAccessibilityIdentifier("label");
  label->setText("Hi");
  container_->addSubview(label);

  // first and nested share the identifier "dup". The search returns first, the ancestor, which is
  // found before its descendant.
  EXPECT_EQ(findViewByAccessibilityIdentifier(window_, "dup"), first);
  EXPECT_EQ(findViewByAccessibilityIdentifier<Label>(window_, "label"), label);
  // The typed lookup returns nullptr when the match is not a Label, and it does not go on to look
  // for another match.
  EXPECT_EQ(findViewByAccessibilityIdentifier<Label>(window_, "dup"), nullptr);
  // An empty identifier finds nothing, even though many views, the window among them, have none
  // set.
  EXPECT_EQ(findViewByAccessibilityIdentifier(window_, ""), nullptr);

  EXPECT_TRUE(isEffectivelyVisible(label));
  container_->setClipsToBounds(true);
  label->setFrame(Rect(-25, 0, 50, 20));
  // Since the container clips, a 50-point label starting at x = −25 shows only its right 25
  // points: 25 / 50 = 0.5.
  EXPECT_DOUBLE_EQ(effectiveVisibility(label).visibleFraction, 0.5);
  container_->setAlpha(0);
  EXPECT_FALSE(isEffectivelyVisible(label));
  EXPECT_NE(effectiveVisibility(label).reason.find("transparent"), std::string::npos);

  const std::string dump = dumpViewTree(container_);
  // In the dump a frame is written as (x y; w h), and each nesting level is indented by two
  // spaces.
  EXPECT_NE(dump.find("<View id=container frame=(0 100; 390 300)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  <Label id=label frame=(-25 0; 50 20)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("text=\"Hi\""), std::string::npos) << dump;
}

}  // namespace
}  // namespace kavrel::platform::ui
