#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/LayoutItem.h"
#include "Platform/UI/LayoutTypes.h"
#include "Platform/UI/Touch.h"

namespace kavrel::platform::ui {

class Window;
class Layer;
class LayoutGuide;
class LayoutConstraint;
class GestureRecognizer;
class ViewController;
struct EngineConstraint;

// UIViewContentMode.
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

// UIView, headless. A view has real geometry (center, bounds, transform, and the frame derived from
// them), a subview tree, a window when its root is one, Auto Layout constraints and guides, gesture
// recognizers and touch handling; it draws nothing. Frames come from three sources, as on a device: the
// caller (`setFrame`), the autoresizing mask when the superview's size changes, and the constraint
// solver in a layout pass (see LayoutEngine.h), which runs at the end of each main-queue turn for windows
// that need it and on `layoutIfNeeded()`.
//
// Ownership: a view holds its subviews, the constraints installed on it, its layout guides, gesture
// recognizers and layer strongly; its superview, window and view controller weakly.
// Threads: main thread only, like UIKit.
class View : public LayoutItem {
 public:
  static std::shared_ptr<View> create(Rect frame = {});
  ~View() override;

  // The class name shown in dumps ("View", "Label", …).
  virtual const char* className() const { return "View"; }
  std::shared_ptr<View> sharedFromThis() { return std::static_pointer_cast<View>(shared_from_this()); }
  std::shared_ptr<const View> sharedFromThis() const {
    return std::static_pointer_cast<const View>(shared_from_this());
  }
  // A readable one-line description with the class, identifier and frame.
  virtual std::string debugDescription() const;

  // --- Geometry -----------------------------------------------------------------------------------
  // The frame in the superview's coordinates: the bounding box of the bounds transformed around the
  // centre. Setting it with a non-identity transform places the untransformed rectangle (as layout does).
  Rect frame() const;
  void setFrame(const Rect& frame);
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  AffineTransform transform() const { return transform_; }
  void setTransform(const AffineTransform& transform);

  // --- Appearance ---------------------------------------------------------------------------------
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return clipsToBounds_; }
  void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color);
  // The view's own tint, else the nearest ancestor's, else the system blue.
  Color tintColor() const;
  void setTintColor(std::optional<Color> color) { tintColor_ = color; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode) { contentMode_ = mode; }
  // The backing layer, made on first use by `makeLayer()`.
  std::shared_ptr<Layer> layer();
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (pre-order) with `tag`, or null.
  std::shared_ptr<View> viewWithTag(int tag);

  // --- Accessibility ------------------------------------------------------------------------------
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string identifier) {
    accessibilityIdentifier_ = std::move(identifier);
  }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  bool isAccessibilityElement() const { return accessibilityElement_; }
  void setIsAccessibilityElement(bool element) { accessibilityElement_ = element; }

  // --- Hierarchy ----------------------------------------------------------------------------------
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window at the root of the hierarchy, or null.
  std::shared_ptr<Window> window() const;
  // Adding a view that has another superview moves it; adding a view to itself or to one of its
  // descendants is ignored (the system would raise).
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index);
  void insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  // Removes the view from its superview; constraints that tie the removed subtree to views outside it
  // are deactivated.
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // The controller whose view this is, or null.
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

  // Hierarchy hooks for subclasses.
  virtual void willMoveToSuperview(const std::shared_ptr<View>& newSuperview) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>& newWindow) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>& subview) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>& subview) {}

  // --- Layout -------------------------------------------------------------------------------------
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Runs the pending layout pass of this view's hierarchy now.
  void layoutIfNeeded();
  // Places subviews by hand; called in a layout pass after the constraints are solved, for views whose
  // size changed or that asked for layout. The default does nothing.
  virtual void layoutSubviews() {}
  virtual Size sizeThatFits(Size size) const;
  // Resizes the view to `sizeThatFits(bounds size)`, keeping its origin.
  void sizeToFit();

  // The natural size of the content; kViewNoIntrinsicMetric on an axis without one.
  virtual Size intrinsicContentSize() const { return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  LayoutPriority contentHuggingPriorityForAxis(LayoutAxis axis) const;
  void setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis);
  LayoutPriority contentCompressionResistancePriorityForAxis(LayoutAxis axis) const;
  void setContentCompressionResistancePriority(LayoutPriority priority, LayoutAxis axis);
  // Where the first or last baseline sits: top + heightCoefficient × height + offset. Views without text
  // use their bottom edge.
  struct BaselineMetric {
    double heightCoefficient = 1;
    double offset = 0;
  };
  virtual BaselineMetric baselineMetric(bool first) const { return {}; }
  // Whether the intrinsic height depends on the width the view gets (multi-line text); the layout pass
  // then solves again once the width is known.
  virtual bool hasWidthDependentIntrinsicSize() const { return false; }

  bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
  uint32_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool resizes) { autoresizesSubviews_ = resizes; }

  // The constraints installed on this view (those whose closest common ancestor it is).
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  // Activates `constraint` (it installs on the items' common ancestor, as on a device). Throws
  // LayoutException like activation.
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void setNeedsUpdateConstraints();
  // Called in a layout pass before solving, for views that asked for it; subclasses adjust their
  // constraints here.
  virtual void updateConstraints() {}
  // The smallest size (with `target` as a weak wish at the given priorities) the constraints of the
  // view's subtree allow, the view's own size left free. Doesn't move anything.
  Size systemLayoutSizeFittingSize(Size target,
                                   LayoutPriority horizontalFittingPriority = kLayoutPriorityFittingSizeLevel,
                                   LayoutPriority verticalFittingPriority = kLayoutPriorityFittingSizeLevel);

  LayoutYAxisAnchor firstBaselineAnchor() { return {weak_from_this(), LayoutAttribute::FirstBaseline}; }
  LayoutYAxisAnchor lastBaselineAnchor() { return {weak_from_this(), LayoutAttribute::LastBaseline}; }

  // The part of the bounds not covered by the window's unsafe edges (notch, home indicator). Zero
  // outside a window.
  EdgeInsets safeAreaInsets() const;
  std::shared_ptr<LayoutGuide> safeAreaLayoutGuide();
  virtual void safeAreaInsetsDidChange() {}
  EdgeInsets layoutMargins() const { return layoutMargins_; }
  void setLayoutMargins(const EdgeInsets& margins);
  bool insetsLayoutMarginsFromSafeArea() const { return insetsMarginsFromSafeArea_; }
  void setInsetsLayoutMarginsFromSafeArea(bool insets);
  std::shared_ptr<LayoutGuide> layoutMarginsGuide();
  // Custom guides owned by this view.
  void addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
  void removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
  const std::vector<std::shared_ptr<LayoutGuide>>& layoutGuides() const { return guides_; }

  // --- Coordinates and hit-testing ----------------------------------------------------------------
  // Converts between this view's coordinates and `view`'s (null: the window's, or the root's outside a
  // window). Views of different windows convert through screen coordinates.
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;

  // The deepest descendant (or this view) that contains `point` (in this view's coordinates) and takes
  // touches: hidden views, views with alpha ≤ 0.01 and views with user interaction disabled are skipped
  // with their subtrees, and points outside a view's bounds never reach its subviews. Front-most
  // subviews are tried first.
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool pointInside(Point point) const;

  // --- Touches (UIResponder) ----------------------------------------------------------------------
  // The defaults pass the touches on to the next responder (the view controller, else the superview).
  virtual void touchesBegan(const TouchSet& touches);
  virtual void touchesMoved(const TouchSet& touches);
  virtual void touchesEnded(const TouchSet& touches);
  virtual void touchesCancelled(const TouchSet& touches);

  // --- Gesture recognizers ------------------------------------------------------------------------
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
  // Asked for each recognizer that wants to begin on a touch this view received; controls refuse
  // single taps of their ancestors' recognizers.
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }

  // --- Attachments (associated objects) -----------------------------------------------------------
  void setAttachment(const std::string& key, std::shared_ptr<void> value);
  std::shared_ptr<void> attachment(const std::string& key) const;

  // --- LayoutItem ---------------------------------------------------------------------------------
  std::shared_ptr<View> layoutParentView() const override { return superview(); }
  std::shared_ptr<View> layoutHostView() const override {
    return std::const_pointer_cast<View>(sharedFromThis());
  }
  View* asView() override { return this; }
  std::string layoutItemDescription() const override { return debugDescription(); }

  View() = default;

 protected:
  // Makes the backing layer; subclasses with a special layer override it.
  virtual std::shared_ptr<Layer> makeLayer();
  // Called when a layout pass changed the bounds size, before layoutSubviews.
  virtual void boundsSizeDidChange(Size oldSize) {}
  // Constraints the view derives from its own state (a stack view's arrangement), made afresh for each
  // layout pass.
  virtual void appendArrangementConstraints(std::vector<EngineConstraint>& out) {}
  // A layout pass solved the size of the view's content layout guide (scroll views).
  virtual void contentLayoutGuideDidResolve(Size size) {}
  // Adopts a system guide (a scroll view's content and frame guides) into `layoutGuides()`.
  void addOwnedLayoutGuide(const std::shared_ptr<LayoutGuide>& guide);
  // The next responder for touches not handled here.
  void forwardTouches(void (View::*method)(const TouchSet&), const TouchSet& touches);

 private:
  friend class LayoutEngine;
  friend class LayoutScheduler;
  friend class ViewController;
  friend class LayoutConstraint;
  friend class Window;

  void insertSubview(const std::shared_ptr<View>& view, size_t index);
  void detachFromSuperview(bool notify);
  static void notifyWindowChange(View& root, const std::shared_ptr<Window>& oldWindow,
                                 const std::shared_ptr<Window>& newWindow);
  void resizeSubviewsWithOldSize(Size oldSize);
  void resizeWithOldSuperviewSize(Size oldSuperSize);
  // Moves the view without recording animations or autoresizing children the layout pass places itself.
  void applyLayoutFrame(const Rect& frame, bool autoresizeSubviews);
  void deactivateConstraintsCrossing(View& removedRoot);
  void markDirty();
  View* rootView();
  const View* rootView() const;
  // Maps a point between this view's bounds coordinates and its superview's.
  Point toSuperview(Point point) const;
  Point fromSuperview(Point point) const;
  Point toRootSpace(Point point) const;
  Point fromRootSpace(Point point) const;

  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> viewController_;
  Point center_;
  Rect bounds_;
  AffineTransform transform_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool opaque_ = true;
  bool clipsToBounds_ = false;
  std::optional<Color> backgroundColor_;
  std::optional<Color> tintColor_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  std::shared_ptr<Layer> layer_;
  bool userInteractionEnabled_ = true;
  int tag_ = 0;
  std::string accessibilityIdentifier_;
  std::string accessibilityLabel_;
  bool accessibilityElement_ = false;

  bool needsLayout_ = true;
  // Set on a root when anything in its hierarchy needs a layout pass.
  bool layoutDirty_ = true;
  bool needsUpdateConstraints_ = true;
  bool translatesAutoresizingMask_ = true;
  uint32_t autoresizingMask_ = 0;
  bool autoresizesSubviews_ = true;
  LayoutPriority hugging_[2] = {kLayoutPriorityDefaultLow, kLayoutPriorityDefaultLow};
  LayoutPriority compression_[2] = {kLayoutPriorityDefaultHigh, kLayoutPriorityDefaultHigh};
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  std::shared_ptr<LayoutGuide> safeAreaGuide_;
  std::shared_ptr<LayoutGuide> marginsGuide_;
  std::vector<std::shared_ptr<LayoutGuide>> guides_;
  EdgeInsets layoutMargins_{8, 8, 8, 8};
  bool insetsMarginsFromSafeArea_ = true;
  EdgeInsets lastSafeAreaInsets_;

  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::map<std::string, std::shared_ptr<void>> attachments_;
};

}  // namespace kavrel::platform::ui
