/*
 * Keeps an ordered list of arranged views, which are also real subviews. Each layout pass turns
 * the axis, distribution, alignment and spacing into constraints for the layout engine. Every
 * setter only stores its value and asks for layout; appendArrangementConstraints rebuilds the
 * constraints on each pass. Custom spacing is keyed by the view's raw pointer and dropped when the
 * view leaves the arrangement. Removing a subview also removes it from the arrangement, but
 * removing it from the arrangement leaves it a subview.
 */
#include "Platform/UI/StackView.h"

#include <algorithm>

#include "Platform/UI/LayoutEngine.h"
#include "Platform/UI/LayoutGuide.h"

namespace kavrel::platform::ui {

std::shared_ptr<StackView> StackView::create(const std::vector<std::shared_ptr<View>>& arrangedSubviews) {
  auto stack = std::make_shared<StackView>();
  for (const auto& v : arrangedSubviews) stack->addArrangedSubview(v);
  return stack;
}

void StackView::addArrangedSubview(const std::shared_ptr<View>& view) {
  insertArrangedSubview(view, arranged_.size());
}

void StackView::insertArrangedSubview(const std::shared_ptr<View>& view, size_t index) {
  // Null and the stack itself are ignored.
  if (!view || view.get() == this) return;
  auto it = std::find(arranged_.begin(), arranged_.end(), view);
  if (it != arranged_.end()) {
    const size_t from = static_cast<size_t>(it - arranged_.begin());
    arranged_.erase(it);
    // An arranged view is moved: once it is erased, later positions shift down by one. Moving a
    // from [a, b, c] to index 3 gives [b, c, a].
    if (index > from) --index;
  }
  index = std::min(index, arranged_.size());
  arranged_.insert(arranged_.begin() + static_cast<ptrdiff_t>(index), view);
  // Arranged views are placed only by constraints, so their autoresizing translation is turned
  // off.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  // When the view is already ours, addSubview is skipped, so rearranging keeps the subview order.
  if (view->superview().get() != this) addSubview(view);
  setNeedsLayout();
}

void StackView::removeArrangedSubview(const std::shared_ptr<View>& view) {
  auto it = std::find(arranged_.begin(), arranged_.end(), view);
  if (it == arranged_.end()) return;
  arranged_.erase(it);
  // The spacing entry goes too, so a pointer key does not outlive the view's place in the
  // arrangement.
  customSpacing_.erase(view.get());
  setNeedsLayout();
}

void StackView::willRemoveSubview(const std::shared_ptr<View>& subview) {
  View::willRemoveSubview(subview);
  // The base hook runs first, then the view leaves the arrangement, so a removed subview is never
  // left arranged.
  removeArrangedSubview(subview);
}

void StackView::setAxis(LayoutAxis axis) {
  axis_ = axis;
  setNeedsLayout();
}

void StackView::setDistribution(StackViewDistribution distribution) {
  distribution_ = distribution;
  setNeedsLayout();
}

void StackView::setAlignment(StackViewAlignment alignment) {
  alignment_ = alignment;
  setNeedsLayout();
}

void StackView::setSpacing(double spacing) {
  spacing_ = spacing;
  setNeedsLayout();
}

void StackView::setCustomSpacing(double spacing, const std::shared_ptr<View>& afterView) {
  if (!afterView) return;
  // Spacing set for a view that is not arranged is still stored and applies once the view is
  // arranged.
  customSpacing_[afterView.get()] = spacing;
  setNeedsLayout();
}

std::optional<double> StackView::customSpacingAfterView(const std::shared_ptr<View>& view) const {
  auto it = customSpacing_.find(view.get());
  if (it == customSpacing_.end()) return std::nullopt;
  return it->second;
}

void StackView::setLayoutMarginsRelativeArrangement(bool relative) {
  marginsRelative_ = relative;
  // The arrangement refers to the margins guide; a layout pass only takes in guides that exist when it
  // collects the tree, so the guide is made now rather than halfway through the first pass.
  if (relative) layoutMarginsGuide();
  setNeedsLayout();
}

void StackView::appendArrangementConstraints(std::vector<EngineConstraint>& out) {
  // The arranged views are pinned either to the margins guide or to the stack's own edges.
  LayoutItem* canvas = marginsRelative_ ? static_cast<LayoutItem*>(layoutMarginsGuide().get()) : this;
  const bool horizontal = axis_ == LayoutAxis::Horizontal;
  // Uppercase names run along the axis (start, end, size, center) and lowercase names across it; a
  // vertical stack uses top, bottom and height along it.
  const LayoutAttribute A = horizontal ? LayoutAttribute::Leading : LayoutAttribute::Top;
  const LayoutAttribute Z = horizontal ? LayoutAttribute::Trailing : LayoutAttribute::Bottom;
  const LayoutAttribute S = horizontal ? LayoutAttribute::Width : LayoutAttribute::Height;
  const LayoutAttribute C = horizontal ? LayoutAttribute::CenterX : LayoutAttribute::CenterY;
  const LayoutAttribute a = horizontal ? LayoutAttribute::Top : LayoutAttribute::Leading;
  const LayoutAttribute z = horizontal ? LayoutAttribute::Bottom : LayoutAttribute::Trailing;
  const LayoutAttribute s = horizontal ? LayoutAttribute::Height : LayoutAttribute::Width;
  const LayoutAttribute c = horizontal ? LayoutAttribute::CenterY : LayoutAttribute::CenterX;
  // Weaker than any content priority: decides the stack's own cross size only when nothing else does.
  constexpr LayoutPriority kCanvasFit = 49;

  // Every constraint is tagged with this stack as its owner and is required unless a priority is
  // given.
  auto add = [&](std::vector<EngineTerm> terms, double constant, LayoutRelation relation,
                 LayoutPriority priority = kLayoutPriorityRequired) {
    out.push_back(EngineConstraint{std::move(terms), constant, relation, priority, this, nullptr});
  };
  // Gives the two terms x.xa and y.ya with coefficients 1 and -1.
  auto diff = [](LayoutItem* x, LayoutAttribute xa, LayoutItem* y, LayoutAttribute ya) {
    return std::vector<EngineTerm>{{x, xa, 1}, {y, ya, -1}};
  };

  std::vector<View*> shown;
  for (const auto& v : arranged_) {
    // Hidden views and views that now have another superview take no space and get no constraints.
    if (!v->isHidden() && v->superview().get() == this) shown.push_back(v.get());
  }
  // An empty stack pulls its own width and height toward 0 at priority 49, so any stronger
  // constraint wins.
  if (shown.empty()) {
    add({{this, S, 1}}, 0, LayoutRelation::Equal, kCanvasFit);
    add({{this, s, 1}}, 0, LayoutRelation::Equal, kCanvasFit);
    return;
  }

  // Along the axis.
  add(diff(shown.front(), A, canvas, A), 0, LayoutRelation::Equal);
  add(diff(shown.back(), Z, canvas, Z), 0, LayoutRelation::Equal);
  for (size_t i = 1; i < shown.size(); ++i) {
    // Custom spacing after the previous view replaces the stack spacing for this one gap.
    auto custom = customSpacing_.find(shown[i - 1]);
    const double gap = custom != customSpacing_.end() ? custom->second : spacing_;
    auto terms = diff(shown[i], A, shown[i - 1], Z);  // the gap
    switch (distribution_) {
      case StackViewDistribution::Fill:
      case StackViewDistribution::FillEqually:
      case StackViewDistribution::FillProportionally:
        add(terms, -gap, LayoutRelation::Equal);
        break;
      case StackViewDistribution::EqualSpacing:
        add(terms, -gap, LayoutRelation::GreaterThanOrEqual);
        // EqualSpacing: each gap is at least the spacing, and each gap from the second on equals
        // the first, since (i.A − (i−1).Z) − (1.A − 0.Z) = 0.
        if (i >= 2) {
          add({{shown[i], A, 1}, {shown[i - 1], Z, -1}, {shown[1], A, -1}, {shown[0], Z, 1}}, 0,
              LayoutRelation::Equal);
        }
        break;
      case StackViewDistribution::EqualCentering:
        add(terms, -gap, LayoutRelation::GreaterThanOrEqual);
        // EqualCentering: each center-to-center distance equals the one between the first two
        // views.
        if (i >= 2) {
          add({{shown[i], C, 1}, {shown[i - 1], C, -1}, {shown[1], C, -1}, {shown[0], C, 1}}, 0,
              LayoutRelation::Equal);
        }
        break;
    }
    if (distribution_ == StackViewDistribution::FillEqually) {
      // FillEqually: each view's size along the axis equals the first view's.
      add(diff(shown[i], S, shown[0], S), 0, LayoutRelation::Equal);
    }
    if (distribution_ == StackViewDistribution::FillProportionally) {
      const auto size = [&](View* v) {
        const Size ic = v->intrinsicContentSize();
        return horizontal ? ic.width : ic.height;
      };
      const double s0 = size(shown[0]);
      const double si = size(shown[i]);
      // Views with intrinsic sizes 50 and 100 get size_i·50 = size_0·100 at priority 999, so view
      // i is twice as long as view 0. A view with no positive intrinsic size on the axis, such as
      // -1, gets no ratio.
      if (s0 > 0 && si > 0) add({{shown[i], S, s0}, {shown[0], S, -si}}, 0, LayoutRelation::Equal, 999);
    }
  }

  // Across the axis.
  for (View* v : shown) {
    switch (alignment_) {
      case StackViewAlignment::Fill:
        // Fill pins both cross edges, so every view takes the canvas's cross size.
        add(diff(v, a, canvas, a), 0, LayoutRelation::Equal);
        add(diff(v, z, canvas, z), 0, LayoutRelation::Equal);
        break;
      case StackViewAlignment::Leading:
      // The baseline alignments are laid out as Leading and Trailing; no baseline is read.
      case StackViewAlignment::FirstBaseline:
        add(diff(v, a, canvas, a), 0, LayoutRelation::Equal);
        add(diff(v, z, canvas, z), 0, LayoutRelation::LessThanOrEqual);
        // The end stays inside the canvas, and a weak pull draws the canvas end to the view's end;
        // when nothing stronger sets the size, the canvas ends at the largest view.
        add(diff(canvas, z, v, z), 0, LayoutRelation::Equal, kCanvasFit);
        break;
      case StackViewAlignment::Center:
        add(diff(v, c, canvas, c), 0, LayoutRelation::Equal);
        // The centers match and the start stays inside the canvas; by symmetry this keeps the end
        // inside as well.
        add(diff(v, a, canvas, a), 0, LayoutRelation::GreaterThanOrEqual);
        add(diff(canvas, a, v, a), 0, LayoutRelation::Equal, kCanvasFit);
        break;
      case StackViewAlignment::Trailing:
      case StackViewAlignment::LastBaseline:
        add(diff(v, z, canvas, z), 0, LayoutRelation::Equal);
        // Trailing pins the end, keeps the start inside, and weakly pulls the canvas start to the
        // view's start.
        add(diff(v, a, canvas, a), 0, LayoutRelation::GreaterThanOrEqual);
        add(diff(canvas, a, v, a), 0, LayoutRelation::Equal, kCanvasFit);
        break;
    }
  }
}

}  // namespace kavrel::platform::ui
