/*
 * Gives views their geometry, tree, layout state, coordinate conversion, hit-testing and touch
 * forwarding. Geometry is stored as center, bounds and transform; the frame is derived from them,
 * and setting it writes the centre and size back. Changes mark the hierarchy's root dirty so a
 * layout pass can run. Moving a view between parents or windows sends the hooks in a fixed order:
 * will-move to superview and window, detach, insert, did-add, did-move, then did-move-to-window
 * for the moved subtree, breadth first. Coordinates convert through the root's bounds space, and
 * through the roots' superview space when the two views have different roots.
 */
#include "Platform/UI/View.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutEngine.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

std::shared_ptr<View> View::create(Rect frame) {
  auto view = std::make_shared<View>();
  view->setFrame(frame);
  return view;
}

// Clears the back references of recognizers and subviews so they no longer point at this view once
// it is gone.
View::~View() {
  for (auto& recognizer : recognizers_) recognizer->view_.reset();
  for (auto& subview : subviews_) subview->superview_.reset();
}

// Adds only state that differs from the defaults, apart from the class name and frame, which are
// always shown.
std::string View::debugDescription() const {
  std::string out = std::string("<") + className();
  if (!accessibilityIdentifier_.empty()) out += " id=" + accessibilityIdentifier_;
  out += " frame=" + frame().description();
  if (bounds_.origin != Point{}) out += " bounds=" + bounds_.description();
  if (hidden_) out += " hidden";
  if (alpha_ != 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " alpha=%g", alpha_);
    out += buf;
  }
  if (clipsToBounds_) out += " clips";
  if (!userInteractionEnabled_) out += " noInteraction";
  if (!translatesAutoresizingMask_) out += " autolayout";
  return out + ">";
}

// --- Geometry -------------------------------------------------------------------------------------

Rect View::frame() const {
  // The bounds rectangle centred on the origin, transformed, then moved to the centre. Example:
  // bounds 100×40, centre (60, 30), identity transform: frame (10, 10, 100, 40). A 90° rotation
  // would give the 40×100 box around the same centre.
  const Rect local(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height());
  const Rect box = transform_.isIdentity() ? local : transform_.apply(local);
  return box.offsetBy(center_.x, center_.y);
}

// Null rects are ignored. Example: frame (10, 20, 100, 40) gives centre (60, 40) and a bounds size
// of 100×40. The bounds origin is left alone.
void View::setFrame(const Rect& rawFrame) {
  if (rawFrame.isNull()) return;
  const Rect f = rawFrame.standardized();
  const Rect before = frame();
  const Size oldSize = bounds_.size;
  center_ = {f.midX(), f.midY()};
  bounds_.size = f.size;
  // The change is recorded only inside an animation block, and only when the derived frame moved.
  if (Animation::isInsideAnimationBlock() && before != frame())
    Animation::recordChange(*this, "frame", before, frame());
  // A new size reflows the subviews by their autoresizing masks and asks for this view's own
  // layout. A pure move only dirties the root, because the subviews' positions in this view's
  // bounds are unchanged.
  if (oldSize != bounds_.size) {
    resizeSubviewsWithOldSize(oldSize);
    setNeedsLayout();
  } else if (before != frame()) {
    markDirty();
  }
}

void View::setBounds(const Rect& rawBounds) {
  if (rawBounds.isNull()) return;
  const Rect b = rawBounds.standardized();
  if (b == bounds_) return;
  const Rect before = bounds_;
  bounds_ = b;
  Animation::recordChange(*this, "bounds", before, b);
  // Only a size change autoresizes the subviews; a scroll leaves their frames alone.
  if (before.size != b.size) resizeSubviewsWithOldSize(before.size);
  // A new origin scrolls the content: constraints to views outside it may now resolve differently.
  setNeedsLayout();
}

void View::setCenter(Point center) {
  if (center == center_) return;
  const Point before = center_;
  center_ = center;
  Animation::recordChange(*this, "center", before, center);
  // Moving the view dirties the root without asking for this view's own layout, since its size is
  // unchanged.
  markDirty();
}

void View::setTransform(const AffineTransform& transform) {
  if (transform == transform_) return;
  const AffineTransform before = transform_;
  transform_ = transform;
  Animation::recordChange(*this, "transform", before, transform);
}

// --- Appearance -----------------------------------------------------------------------------------

void View::setHidden(bool hidden) {
  // An unchanged flag returns early, so the superview is not asked to lay out again.
  if (hidden == hidden_) return;
  hidden_ = hidden;
  // Stack views give hidden arranged views no space.
  if (auto parent = superview()) parent->setNeedsLayout();
}

void View::setAlpha(double alpha) {
  // NaN becomes fully transparent, and any other value is clamped to 0…1 before it is compared, so
  // out-of-range repeats record nothing.
  if (std::isnan(alpha)) alpha = 0;
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  const double before = alpha_;
  alpha_ = alpha;
  Animation::recordChange(*this, "alpha", before, alpha);
}

void View::setBackgroundColor(std::optional<Color> color) {
  if (color == backgroundColor_) return;
  // An unset colour is recorded as clear, so animations between a colour and none have two colours
  // to work with.
  Animation::recordChange(*this, "backgroundColor", backgroundColor_.value_or(Color::clearColor()),
                          color.value_or(Color::clearColor()));
  backgroundColor_ = color;
}

Color View::tintColor() const {
  // Walks up through the superviews; the first explicit tint wins.
  for (const View* v = this; v != nullptr; v = v->superview_.lock().get()) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return Color::systemBlueColor();
}

std::shared_ptr<Layer> View::makeLayer() { return Layer::create(); }

// Made once and kept; if the override returns null, a plain layer is made instead, so the result
// is never null.
std::shared_ptr<Layer> View::layer() {
  if (!layer_) {
    layer_ = makeLayer();
    if (!layer_) layer_ = Layer::create();
    // Points the layer back at this view.
    layer_->view_ = sharedFromThis();
  }
  return layer_;
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Tags start at 0, so asking for tag 0 returns this view unless its own tag was changed. The
  // search is depth-first, pre-order.
  if (tag_ == tag) return sharedFromThis();
  for (auto& subview : subviews_) {
    if (auto found = subview->viewWithTag(tag)) return found;
  }
  return nullptr;
}

// --- Hierarchy ------------------------------------------------------------------------------------

View* View::rootView() {
  // The topmost ancestor, or this view itself when it has no superview.
  View* v = this;
  while (auto parent = v->superview_.lock()) v = parent.get();
  return v;
}

const View* View::rootView() const { return const_cast<View*>(this)->rootView(); }

// A view belongs to a window only when its root is a Window; a detached subtree has none even if
// it once had one.
std::shared_ptr<Window> View::window() const {
  View* root = const_cast<View*>(rootView());
  if (dynamic_cast<Window*>(root) != nullptr) {
    return std::static_pointer_cast<Window>(root->sharedFromThis());
  }
  return nullptr;
}

bool View::isDescendantOfView(const View* view) const {
  if (view == nullptr) return false;
  for (const View* v = this; v != nullptr; v = v->superview_.lock().get()) {
    if (v == view) return true;
  }
  return false;
}

// Sends the did-move-to-window hook to the whole subtree, breadth first, from the root passed in.
// Nothing is sent when the window did not change.
void View::notifyWindowChange(View& root, const std::shared_ptr<Window>& oldWindow,
                              const std::shared_ptr<Window>& newWindow) {
  if (oldWindow == newWindow) return;
  // Copy the subview lists: a hook may change the tree.
  std::vector<std::shared_ptr<View>> order{root.sharedFromThis()};
  // Breadth-first order: the root, then its children, then their children.
  for (size_t i = 0; i < order.size(); ++i) {
    for (const auto& s : order[i]->subviews_) order.push_back(s);
  }
  for (const auto& v : order) {
    v->didMoveToWindow();
    // A child controller's view entering or leaving a visible parent appears or disappears with it.
    auto controller = v->viewController();
    auto parent = controller ? controller->parentViewController() : nullptr;
    if (!parent) continue;
    // A child controller's appearance begins on entering a window only when its parent is visible;
    // leaving any window always starts a disappearance.
    if (newWindow && parent->isVisible()) {
      controller->beginAppearanceTransition(true, false, true);
    } else if (!newWindow) {
      controller->beginAppearanceTransition(false, false, true);
    }
  }
}

void View::addSubview(const std::shared_ptr<View>& view) { insertSubviewAtIndex(view, subviews_.size()); }

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index) {
  // Null views, the view itself and any of its ancestors are refused, which keeps the tree free of
  // cycles.
  if (!view || view.get() == this || isDescendantOfView(view.get())) return;
  insertSubview(view, index);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // A sibling that is not one of the subviews makes this an append.
  if (it == subviews_.end()) {
    addSubview(view);
    return;
  }
  size_t index = static_cast<size_t>(it - subviews_.begin());
  if (view && view->superview_.lock().get() == this) {
    auto self = std::find(subviews_.begin(), subviews_.end(), view);
    if (self - subviews_.begin() < static_cast<ptrdiff_t>(index)) --index;
  }
  insertSubviewAtIndex(view, index);
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view,
                                     const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // A sibling that is not one of the subviews makes this an append.
  if (it == subviews_.end()) {
    addSubview(view);
    return;
  }
  size_t index = static_cast<size_t>(it - subviews_.begin()) + 1;
  if (view && view->superview_.lock().get() == this) {
    auto self = std::find(subviews_.begin(), subviews_.end(), view);
    if (self - subviews_.begin() < static_cast<ptrdiff_t>(index)) --index;
  }
  insertSubviewAtIndex(view, index);
}

// Holds a strong reference to this view for the call, since the hooks below may drop other
// references.
void View::insertSubview(const std::shared_ptr<View>& view, size_t index) {
  auto self = sharedFromThis();
  auto oldParent = view->superview();
  // Reordering within the same parent: removing the view first shifts later indexes down by one.
  // Example: [A, B, C], moving A to index 2: erase gives [B, C], index becomes 1, result [B, A,
  // C].
  if (oldParent.get() == this) {
    // Reordering only: no hierarchy notifications.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    const size_t from = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > from) --index;
    subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(std::min(index, subviews_.size())), view);
    return;
  }
  // Both windows are read before the move, while the view still sits in its old tree.
  const auto oldWindow = view->window();
  const auto newWindow = window();
  view->willMoveToSuperview(self);
  // The will-move-to-window hook goes to the moved view's whole subtree, breadth first, only when
  // the window changes.
  if (oldWindow != newWindow) {
    std::vector<std::shared_ptr<View>> order{view};
    for (size_t i = 0; i < order.size(); ++i) {
      for (const auto& s : order[i]->subviews_) order.push_back(s);
    }
    for (const auto& v : order) v->willMoveToWindow(newWindow);
  }
  // Detaches without its own notifications: the will-hooks were already sent with the new
  // superview and window above.
  if (oldParent) view->detachFromSuperview(false);
  // An index past the end appends.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<ptrdiff_t>(index), view);
  view->superview_ = self;
  didAddSubview(view);
  view->didMoveToSuperview();
  // Runs after the view is in place, so the hooks see the new tree and window.
  notifyWindowChange(*view, oldWindow, newWindow);
  view->setNeedsLayout();
  setNeedsLayout();
}

void View::detachFromSuperview(bool notify) {
  // Keeps this view alive after the parent's list drops it below.
  auto keep = sharedFromThis();
  auto parent = superview();
  if (!parent) return;
  // Read before the superview link is cut, since window() walks up through it.
  const auto oldWindow = window();
  if (notify) {
    willMoveToSuperview(nullptr);
    if (oldWindow) {
      std::vector<std::shared_ptr<View>> order{keep};
      for (size_t i = 0; i < order.size(); ++i) {
        for (const auto& s : order[i]->subviews_) order.push_back(s);
      }
      for (const auto& v : order) v->willMoveToWindow(nullptr);
    }
  }
  parent->willRemoveSubview(keep);
  // Needs the superview chain still intact, because it walks the ancestors of this view.
  deactivateConstraintsCrossing(*this);
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  // The parent is told to lay out again, since its remaining subviews may be placed differently.
  superview_.reset();
  parent->setNeedsLayout();
  // Only a direct removal sends the did-hooks; a move by insertSubview sends its own afterwards.
  if (notify) {
    didMoveToSuperview();
    notifyWindowChange(*this, oldWindow, nullptr);
  }
}

void View::removeFromSuperview() { detachFromSuperview(true); }

// The last subview is the front-most one: hit-testing tries the list from its end. Views that are
// not subviews are ignored.
void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
}

// Moves the view to the start of the list, behind its siblings. Views that are not subviews are
// ignored.
void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
}

// Only constraints installed on ancestors of the removed root are examined; those held inside the
// subtree move with it. A constraint goes when either of its items is hosted in the removed
// subtree.
void View::deactivateConstraintsCrossing(View& removedRoot) {
  auto inside = [&removedRoot](const std::shared_ptr<LayoutItem>& item) {
    if (!item) return false;
    auto host = item->layoutHostView();
    return host && host->isDescendantOfView(&removedRoot);
  };
  for (auto a = removedRoot.superview(); a; a = a->superview()) {
    std::vector<std::shared_ptr<LayoutConstraint>> removed;
    auto& list = a->constraints_;
    for (auto it = list.begin(); it != list.end();) {
      if (inside((*it)->firstItem()) || inside((*it)->secondItem())) {
        removed.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    // The flags are cleared after each ancestor's list is rebuilt, so the constraint no longer
    // names a holder.
    for (auto& c : removed) {
      c->active_ = false;
      c->holder_.reset();
    }
  }
}

// --- Layout ---------------------------------------------------------------------------------------

void View::markDirty() {
  // Dirties only the root, where the layout pass looks; this view's own needsLayout flag stays as
  // it was.
  View* root = rootView();
  root->layoutDirty_ = true;
  LayoutScheduler::scheduleIfWindow(*root);
}

// Flags this view for its own layoutSubviews and dirties the root so a pass is scheduled.
void View::setNeedsLayout() {
  needsLayout_ = true;
  markDirty();
}

void View::layoutIfNeeded() {
  View* root = rootView();
  // A clean root makes this a no-op, so repeated calls cost one check.
  if (!root->layoutDirty_) return;
  LayoutEngine::layoutHierarchy(*root);
}

// Keeps the current size unless a subclass knows better.
Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  const Size s = sizeThatFits(bounds_.size);
  // The current frame's origin is kept; only the size changes.
  const Rect f = frame();
  setFrame(Rect(f.origin, s));
}

// Only dirties the root; the next pass reads the intrinsic size again.
void View::invalidateIntrinsicContentSize() { markDirty(); }

LayoutPriority View::contentHuggingPriorityForAxis(LayoutAxis axis) const {
  return hugging_[static_cast<int>(axis)];
}

void View::setContentHuggingPriority(LayoutPriority priority, LayoutAxis axis) {
  // Priorities below 1 or above required are clamped into that range.
  hugging_[static_cast<int>(axis)] = std::clamp(priority, 1.0f, kLayoutPriorityRequired);
  markDirty();
}

LayoutPriority View::contentCompressionResistancePriorityForAxis(LayoutAxis axis) const {
  return compression_[static_cast<int>(axis)];
}

void View::setContentCompressionResistancePriority(LayoutPriority priority, LayoutAxis axis) {
  // Priorities below 1 or above required are clamped into that range.
  compression_[static_cast<int>(axis)] = std::clamp(priority, 1.0f, kLayoutPriorityRequired);
  markDirty();
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  // A repeated value returns early without dirtying the root.
  if (translates == translatesAutoresizingMask_) return;
  translatesAutoresizingMask_ = translates;
  markDirty();
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (constraint) constraint->setActive(true);
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  LayoutConstraint::activateConstraints(constraints);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  // Only constraints installed on this view are deactivated; any other constraint passed in is
  // left active.
  if (constraint && constraint->installedView().get() == this) constraint->setActive(false);
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) removeConstraint(c);
}

void View::setNeedsUpdateConstraints() {
  needsUpdateConstraints_ = true;
  markDirty();
}

Size View::systemLayoutSizeFittingSize(Size target, LayoutPriority horizontalFittingPriority,
                                       LayoutPriority verticalFittingPriority) {
  return LayoutEngine::fittingSize(*this, target, horizontalFittingPriority, verticalFittingPriority);
}

EdgeInsets View::safeAreaInsets() const {
  auto w = window();
  // Outside a window there is no safe rect, so all insets are zero.
  if (!w) return {};
  // A scroll view keeps its content clear of the unsafe area by its content inset; measured from the
  // content's scrolled position instead, the insets would grow with every scroll and move the content.
  for (auto p = superview(); p; p = p->superview()) {
    if (dynamic_cast<const ScrollView*>(p.get()) != nullptr) return {};
  }
  // The window's safe rect in this view's coordinates.
  const Rect safe = convertRectFromView(w->safeRectInWindow(), w.get());
  const Rect b = bounds_;
  // Each inset lies between 0 and the bounds extent on its axis; a negative extent counts as 0.
  auto clampTo = [](double v, double limit) { return std::clamp(v, 0.0, std::max(limit, 0.0)); };
  // Example: bounds (0, 0, 300, 600), safe rect here (0, 44, 300, 522): top 44, left 0, bottom 600
  // − 566 = 34, right 0.
  return {clampTo(safe.minY() - b.minY(), b.height()), clampTo(safe.minX() - b.minX(), b.width()),
          clampTo(b.maxY() - safe.maxY(), b.height()), clampTo(b.maxX() - safe.maxX(), b.width())};
}

// Made on first use and then reused; the guide is owned by this view.
std::shared_ptr<LayoutGuide> View::safeAreaLayoutGuide() {
  if (!safeAreaGuide_) {
    safeAreaGuide_ = std::make_shared<LayoutGuide>(LayoutGuide::Kind::SafeArea);
    safeAreaGuide_->owner_ = sharedFromThis();
    safeAreaGuide_->setIdentifier("UIViewSafeAreaLayoutGuide");
  }
  return safeAreaGuide_;
}

std::shared_ptr<LayoutGuide> View::layoutMarginsGuide() {
  if (!marginsGuide_) {
    marginsGuide_ = std::make_shared<LayoutGuide>(LayoutGuide::Kind::LayoutMargins);
    marginsGuide_->owner_ = sharedFromThis();
    marginsGuide_->setIdentifier("UIViewLayoutMarginsGuide");
  }
  return marginsGuide_;
}

void View::setLayoutMargins(const EdgeInsets& margins) {
  layoutMargins_ = margins;
  setNeedsLayout();
}

void View::setInsetsLayoutMarginsFromSafeArea(bool insets) {
  insetsMarginsFromSafeArea_ = insets;
  setNeedsLayout();
}

void View::addLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
  // Only custom guides are accepted; a guide already owned here is left as it is, and one owned
  // elsewhere is moved.
  if (!guide || guide->kind() != LayoutGuide::Kind::Custom) return;
  if (auto owner = guide->owningView()) {
    if (owner.get() == this) return;
    owner->removeLayoutGuide(guide);
  }
  guide->owner_ = sharedFromThis();
  guides_.push_back(guide);
  markDirty();
}

// Unlike addLayoutGuide, takes any kind and does not check for a current owner or a repeat.
void View::addOwnedLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
  if (!guide) return;
  guide->owner_ = sharedFromThis();
  guides_.push_back(guide);
  markDirty();
}

void View::removeLayoutGuide(const std::shared_ptr<LayoutGuide>& guide) {
  auto it = std::find(guides_.begin(), guides_.end(), guide);
  if (it == guides_.end()) return;
  // Removes and deactivates constraints that use the guide, installed on this view or any
  // ancestor.
  for (View* v = this; v != nullptr; v = v->superview_.lock().get()) {
    auto& list = v->constraints_;
    for (auto c = list.begin(); c != list.end();) {
      if ((*c)->refersTo(guide.get())) {
        (*c)->active_ = false;
        (*c)->holder_.reset();
        c = list.erase(c);
      } else {
        ++c;
      }
    }
  }
  // The guide is dropped from the list only after its constraints are gone, then loses its owner.
  guides_.erase(it);
  guide->owner_.reset();
  markDirty();
}

// --- Coordinates ----------------------------------------------------------------------------------

Point View::toSuperview(Point p) const {
  // Bounds coordinates to centre-relative ones, through the transform, then offset by the centre.
  // Example: bounds (0, 0, 100, 40), centre (60, 30), identity transform: (0, 0) maps to (10, 10).
  const Point local{p.x - bounds_.origin.x - bounds_.size.width / 2,
                    p.y - bounds_.origin.y - bounds_.size.height / 2};
  const Point t = transform_.isIdentity() ? local : transform_.apply(local);
  return {t.x + center_.x, t.y + center_.y};
}

// The exact inverse of toSuperview: undo the centre, invert the transform, then return to bounds
// coordinates.
Point View::fromSuperview(Point p) const {
  const Point rel{p.x - center_.x, p.y - center_.y};
  const Point local = transform_.isIdentity() ? rel : transform_.inverted().apply(rel);
  return {local.x + bounds_.origin.x + bounds_.size.width / 2,
          local.y + bounds_.origin.y + bounds_.size.height / 2};
}

// Stops below the root, so the result is in the root's bounds coordinates, not its superview's.
Point View::toRootSpace(Point p) const {
  const View* v = this;
  while (auto parent = v->superview_.lock()) {
    p = v->toSuperview(p);
    v = parent.get();
  }
  return p;
}

Point View::fromRootSpace(Point p) const {
  std::vector<const View*> chain;
  // Collects every view below the root, from this view upwards, then applies them from the root
  // side down.
  for (const View* v = this; v->superview_.lock(); v = v->superview_.lock().get()) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

Point View::convertPointToView(Point point, const View* view) const {
  const View* rootA = rootView();
  const Point inRoot = toRootSpace(point);
  // With no target view, the point stays in the root's bounds coordinates.
  if (view == nullptr) return inRoot;
  const View* rootB = view->rootView();
  if (rootA == rootB) return view->fromRootSpace(inRoot);
  // Different hierarchies meet in screen coordinates (a root's superview space).
  const Point screen = rootA->toSuperview(inRoot);
  return view->fromRootSpace(rootB->fromSuperview(screen));
}

Point View::convertPointFromView(Point point, const View* view) const {
  // With no source view, the point is read as being in the root's bounds coordinates.
  if (view == nullptr) return fromRootSpace(point);
  return view->convertPointToView(point, this);
}

namespace {
// Converts the four corners and returns their bounding box, so a rotated rectangle grows. Example:
// a 100×40 rectangle under a 90° rotation becomes 40×100.
template <class F>
Rect convertCorners(const Rect& rect, F convert) {
  // Null rects are returned unchanged.
  if (rect.isNull()) return rect;
  const Point p[4] = {convert(Point{rect.minX(), rect.minY()}), convert(Point{rect.maxX(), rect.minY()}),
                      convert(Point{rect.minX(), rect.maxY()}), convert(Point{rect.maxX(), rect.maxY()})};
  double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

// Goes through the corner conversion above, so a rotated rectangle comes back as its bounding box.
Rect View::convertRectToView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointToView(p, view); });
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  return convertCorners(rect, [&](Point p) { return convertPointFromView(p, view); });
}

// --- Hit-testing and touches ----------------------------------------------------------------------

bool View::pointInside(Point point) const { return bounds_.contains(point); }

std::shared_ptr<View> View::hitTest(Point point) {
  // Hidden, nearly transparent or non-interactive views end the search for their whole subtree;
  // the point is in this view's bounds coordinates.
  if (hidden_ || !userInteractionEnabled_ || alpha_ <= 0.01) return nullptr;
  if (!pointInside(point)) return nullptr;
  // Copy: a hit test must not be disturbed by a subview list changing under it.
  const auto subviews = subviews_;
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    // Each subview gets the point in its own coordinates; the front-most hit wins.
    if (auto hit = (*it)->hitTest((*it)->fromSuperview(point))) return hit;
  }
  // No subview took the point, so this view is the hit.
  return sharedFromThis();
}

void View::forwardTouches(void (View::*method)(const TouchSet&), const TouchSet& touches) {
  // Calls the same touch method on the superview; at the root the touches are dropped.
  if (auto parent = superview()) ((*parent).*method)(touches);
}

void View::touchesBegan(const TouchSet& touches) { forwardTouches(&View::touchesBegan, touches); }
void View::touchesMoved(const TouchSet& touches) { forwardTouches(&View::touchesMoved, touches); }
void View::touchesEnded(const TouchSet& touches) { forwardTouches(&View::touchesEnded, touches); }
void View::touchesCancelled(const TouchSet& touches) { forwardTouches(&View::touchesCancelled, touches); }

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view at a time; adding it elsewhere moves it, and adding it again
  // here does nothing.
  if (auto owner = recognizer->view()) {
    if (owner.get() == this) return;
    owner->removeGestureRecognizer(recognizer);
  }
  recognizer->view_ = sharedFromThis();
  recognizers_.push_back(recognizer);
}

// Recognizers not attached here are ignored.
void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  recognizers_.erase(it);
  recognizer->view_.reset();
}

void View::setAttachment(const std::string& key, std::shared_ptr<void> value) {
  // A null value removes the key, so reading it back gives null either way.
  if (value) {
    attachments_[key] = std::move(value);
  } else {
    attachments_.erase(key);
  }
}

// Missing keys return null.
std::shared_ptr<void> View::attachment(const std::string& key) const {
  auto it = attachments_.find(key);
  return it == attachments_.end() ? nullptr : it->second;
}

// --- Autoresizing ---------------------------------------------------------------------------------

void View::resizeSubviewsWithOldSize(Size oldSize) {
  // Copies the list, since a subview's resize may change it. Only subviews that translate their
  // mask and have a mask set are touched.
  if (!autoresizesSubviews_) return;
  const auto subviews = subviews_;
  for (const auto& s : subviews) {
    if (s->translatesAutoresizingMask_ && s->autoresizingMask_ != AutoresizingNone) {
      s->resizeWithOldSuperviewSize(oldSize);
    }
  }
}

// Each axis gives the new origin and size as linear functions of the superview's new extent, using
// the old frame and old superview size.
void View::resizeWithOldSuperviewSize(Size oldSuperSize) {
  auto parent = superview();
  // A view without a superview has nothing to follow.
  if (!parent) return;
  const Size newSuper = parent->bounds_.size;
  const Rect f = frame();
  const uint32_t m = autoresizingMask_;
  const AxisResize h =
      autoresizeAxis(f.origin.x, f.size.width, oldSuperSize.width, m & AutoresizingFlexibleLeftMargin,
                     m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin);
  const AxisResize v =
      autoresizeAxis(f.origin.y, f.size.height, oldSuperSize.height, m & AutoresizingFlexibleTopMargin,
                     m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin);
  // The result goes through setFrame, so it is recorded in an animation block and reflows this
  // view's own subviews.
  setFrame(Rect(
      h.originSlope * newSuper.width + h.originIntercept, v.originSlope * newSuper.height + v.originIntercept,
      h.sizeSlope * newSuper.width + h.sizeIntercept, v.sizeSlope * newSuper.height + v.sizeIntercept));
}

// The layout pass sets the frame here; the rect is used as given, without the null check or
// standardizing of setFrame.
void View::applyLayoutFrame(const Rect& f, bool autoresizeSubviews) {
  const Rect before = frame();
  const Size oldSize = bounds_.size;
  center_ = {f.midX(), f.midY()};
  bounds_.size = f.size;
  // An unchanged frame returns early and skips every hook.
  if (before == frame()) return;
  if (Animation::isInsideAnimationBlock()) Animation::recordChange(*this, "frame", before, frame());
  if (oldSize != bounds_.size) {
    if (autoresizeSubviews) resizeSubviewsWithOldSize(oldSize);
    // Only this view's flag is set; the root is not dirtied again, because this runs inside the
    // layout pass itself.
    needsLayout_ = true;
    // Runs only for a size change, after any autoresizing of subviews.
    boundsSizeDidChange(oldSize);
  }
}

}  // namespace kavrel::platform::ui
