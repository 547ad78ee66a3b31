#include "Platform/UI/LayoutEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/Cassowary/Solver.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace kavrel::platform::ui {

namespace cw = cassowary;

AxisResize autoresizeAxis(double origin, double size, double oldSuperSize, bool flexibleLeading,
                          bool flexibleSize, bool flexibleTrailing) {
  AxisResize r{0, origin, 0, size};
  const double lengths[3] = {std::max(origin, 0.0), std::max(size, 0.0),
                             std::max(oldSuperSize - origin - size, 0.0)};
  const bool flexible[3] = {flexibleLeading, flexibleSize, flexibleTrailing};
  double total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (flexible[i]) {
      total += lengths[i];
      ++count;
    }
  }
  if (count == 0) return r;
  auto share = [&](int i) { return !flexible[i] ? 0.0 : total > 0 ? lengths[i] / total : 1.0 / count; };
  r.originSlope = share(0);
  r.originIntercept = origin - oldSuperSize * r.originSlope;
  r.sizeSlope = share(1);
  r.sizeIntercept = size - oldSuperSize * r.sizeSlope;
  return r;
}

double LayoutEngine::strengthForPriority(LayoutPriority priority) {
  if (priority >= kLayoutPriorityRequired) return cw::strength::required;
  const float p = std::max(priority, 0.0f);
  // Every constraint asks on every pass, and nearly all priorities are whole numbers: those come from a
  // table of the same powers.
  static const auto* const table = [] {
    auto* t = new std::array<double, 1000>();
    for (size_t i = 0; i < t->size(); ++i) (*t)[i] = std::pow(2.0, static_cast<float>(i) / 50.0);
    return t;
  }();
  if (p < static_cast<float>(table->size())) {
    const auto whole = static_cast<size_t>(p);
    if (static_cast<float>(whole) == p) return (*table)[whole];
  }
  return std::pow(2.0, p / 50.0);
}

namespace {

// Below every priority: only decides what nothing else does.
constexpr double kKeepStrength = 1e-3;

double snap(double value) {
  const double scale = 3 * 1000;  // pixel grid of a 3× screen, refined: only solver noise is removed
  const double r = std::round(value * scale) / scale;
  return std::fabs(r - value) < 1e-6 ? r : value;
}

struct ItemVars {
  cw::Variable left, top, width, height;
  uint64_t pass = 0;  // the last pass that used them
};

Rect layoutRect(const View& v) {
  const Point c = v.center();
  const Size s = v.bounds().size;
  return Rect(c.x - s.width / 2, c.y - s.height / 2, s.width, s.height);
}

}  // namespace

// A hierarchy's constraint system. The solver and the variables outlive a pass: the next pass derives
// the constraints again and, when they differ from the last ones in constants only (a moved constant, a
// new text size), edits just those in the solver instead of solving everything again. Any other change,
// or a system with constraints that had to be broken, is solved from scratch in the fixed order, so what
// gets broken stays the same as in a fresh system.
class LayoutEngine::System {
 public:
  explicit System(bool rootSizeFree) : rootSizeFree_(rootSizeFree) {}

  bool busy() const { return busy_; }
  class BusyScope {
   public:
    explicit BusyScope(System& system) : system_(system) { system_.busy_ = true; }
    ~BusyScope() { system_.busy_ = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    System& system_;
  };

  // Collects the tree. Returns false when nothing in it uses Auto Layout (frames stay as they are).
  bool collect(View& root) {
    root_ = &root;
    views_.clear();
    inTree_.clear();
    referencedGuides_.clear();
    oldParentSizes_.clear();
    intrinsicUsed_.clear();
    insetsUsed_.clear();
    ++pass_;
    pendingCount_ = 0;
    std::vector<View*> stack{root_};
    bool anyConstraint = false;
    while (!stack.empty()) {
      View* v = stack.back();
      stack.pop_back();
      views_.push_back(v);
      inTree_.insert(v);
      if (v->safeAreaGuide_) inTree_.insert(v->safeAreaGuide_.get());
      if (v->marginsGuide_) inTree_.insert(v->marginsGuide_.get());
      for (auto& g : v->guides_) inTree_.insert(g.get());
      if (!v->translatesAutoresizingMask_ || !v->constraints_.empty()) anyConstraint = true;
      for (auto it = v->subviews_.rbegin(); it != v->subviews_.rend(); ++it) stack.push_back(it->get());
    }
    return anyConstraint || rootSizeFree_;
  }

  // Returns false when the solver failed; the failure is logged and the variables keep their values.
  bool build(Size rootTarget = {}, LayoutPriority hPriority = 0, LayoutPriority vPriority = 0) {
    // User constraints and arrangements, with the guides they mention. The user list's slots (and their
    // term storage) are kept from pass to pass.
    size_t userCount = 0;
    arranged_.clear();
    for (View* v : views_) {
      for (auto& c : v->constraints_) {
        if (!c->isActive()) continue;
        if (userCount == user_.size()) user_.emplace_back();
        if (convert(*c, user_[userCount])) ++userCount;
      }
      v->appendArrangementConstraints(arranged_);
    }
    const std::span<const EngineConstraint> user(user_.data(), userCount);
    const std::span<const EngineConstraint> arranged(arranged_);
    for (auto list : {user, arranged}) {
      for (auto& e : list) {
        for (auto& t : e.terms) {
          if (t.item != nullptr && t.item->asLayoutGuide() != nullptr)
            referencedGuides_.insert(t.item->asLayoutGuide());
        }
      }
    }

    addStructure(rootTarget, hPriority, vPriority);
    for (auto list : {user, arranged}) {
      for (auto& e : list) {
        if (e.priority >= kLayoutPriorityRequired) add(e);
      }
    }
    for (auto list : {user, arranged}) {
      for (auto& e : list) {
        if (e.priority < kLayoutPriorityRequired) add(e);
      }
    }
    try {
      commit();
    } catch (const cw::SolverError& e) {
      // A layout must not take the app down: the pass ends with the frames it has, as for a conflict,
      // and the next one starts from scratch, whatever state the failure left the solver in.
      pendingCount_ = 0;
      clean_ = false;
      foundation::platformLog(6, "Layout", std::string("Layout pass ended early: ") + e.what());
      return false;
    }
    pendingCount_ = 0;  // the slots point into this call's lists
    solver_.updateVariables();
    return true;
  }

  // Writes frames, guide frames and content sizes. Frame-based views follow their autoresizing rule
  // exactly, so a view nobody resized keeps the frame it was given to the last bit.
  void apply() {
    // Every view of the tree has variables by now.
    auto solvedLeft = [&](const View* v) { return usedVars(v)->left.value(); };
    auto solvedTop = [&](const View* v) { return usedVars(v)->top.value(); };
    for (View* v : views_) {
      const ItemVars& iv = vars(v);
      if (v == root_) {
        if (rootSizeFree_) {
          const Rect f = layoutRect(*v);
          v->applyLayoutFrame(Rect(f.origin, Size{snap(iv.width.value()), snap(iv.height.value())}), false);
        }
        continue;
      }
      View* parent = v->superview_.lock().get();
      Rect frame;
      if (v->translatesAutoresizingMask_) {
        frame = autoresizedFrame(*v, oldParentSizes_.at(parent));
      } else {
        frame = Rect(snap(solvedLeft(v) - solvedLeft(parent)), snap(solvedTop(v) - solvedTop(parent)),
                     snap(iv.width.value()), snap(iv.height.value()));
      }
      v->applyLayoutFrame(frame, false);
    }
    for (View* v : views_) {
      for (auto* g : allGuides(v)) {
        const ItemVars* used = usedVars(g);
        if (used == nullptr) continue;
        const ItemVars& gv = *used;
        g->layoutFrame_ = Rect(snap(gv.left.value() - solvedLeft(v)), snap(gv.top.value() - solvedTop(v)),
                               snap(gv.width.value()), snap(gv.height.value()));
        if (g->kind() == LayoutGuide::Kind::ScrollContent && referencedGuides_.count(g) != 0) {
          v->contentLayoutGuideDidResolve(g->layoutFrame_.size);
        }
      }
    }
  }

  // Whether the inputs taken from the old geometry changed with the new one.
  bool inputsChanged() const {
    for (const auto& [v, size] : intrinsicUsed_) {
      if (v->hasWidthDependentIntrinsicSize() && v->intrinsicContentSize() != size) return true;
    }
    for (const auto& [v, insets] : insetsUsed_) {
      if (v->safeAreaInsets() != insets) return true;
    }
    return false;
  }

  Size rootSize() const {
    const ItemVars& iv = const_cast<System*>(this)->vars(root_);
    return {snap(iv.width.value()), snap(iv.height.value())};
  }

 private:
  std::vector<LayoutGuide*> allGuides(View* v) {
    std::vector<LayoutGuide*> out;
    if (v->safeAreaGuide_) out.push_back(v->safeAreaGuide_.get());
    if (v->marginsGuide_) out.push_back(v->marginsGuide_.get());
    for (auto& g : v->guides_) out.push_back(g.get());
    return out;
  }

  ItemVars& vars(const LayoutItem* item) {
    auto it = vars_.find(item);
    if (it == vars_.end()) it = vars_.emplace(item, ItemVars{}).first;
    it->second.pass = pass_;
    return it->second;
  }

  // The variables of an item this pass already uses, or null.
  const ItemVars* usedVars(const LayoutItem* item) const {
    auto it = vars_.find(item);
    return it != vars_.end() && it->second.pass == pass_ ? &it->second : nullptr;
  }

  // `variable == rhs`, required.
  void require(const cw::Variable& variable, double rhs) {
    bound(variable, cw::RelationalOperator::Equal, rhs);
  }

  // `variable (op) value` at `strength`, as `(variable op value) | strength` makes it.
  void bound(const cw::Variable& variable, cw::RelationalOperator op, double value,
             double strength = cw::strength::required, const char* what = nullptr) {
    cw::Expression& expression = begin(0.0 + value * -1.0);
    expression.terms.push_back({variable, 1.0});
    finish(op, strength, what, nullptr);
  }

  // A constraint of this pass: `expression (op) 0` with its terms reduced as a cw::Constraint reduces
  // them, and what names it if it has to be broken. The slots and their term storage are kept from pass
  // to pass: a pass that changes nothing, or only constants, makes no constraint objects at all.
  struct Pending {
    cw::Expression expression;
    cw::RelationalOperator op = cw::RelationalOperator::Equal;
    double strength = 0;
    const char* what = nullptr;
    const EngineConstraint* engine = nullptr;
  };

  // Opens the next slot with `constant`; its terms are appended to the result, then `finish` closes it.
  // A slot opened and not finished is dropped.
  cw::Expression& begin(double constant) {
    if (pendingCount_ == pending_.size()) pending_.emplace_back();
    cw::Expression& expression = pending_[pendingCount_].expression;
    expression.terms.clear();
    expression.constant = constant;
    return expression;
  }

  void finish(cw::RelationalOperator op, double strength, const char* what, const EngineConstraint* engine) {
    Pending& p = pending_[pendingCount_++];
    reduce(p.expression);
    p.op = op;
    p.strength = cw::strength::clip(strength);
    p.what = what;
    p.engine = engine;
  }

  void addRaw(const cw::Constraint& c, const char* what = nullptr) {
    cw::Expression& expression = begin(c.expression().constant);
    expression.terms.assign(c.expression().terms.begin(), c.expression().terms.end());
    finish(c.op(), c.strength(), what, nullptr);
  }

  // One term per variable in the order of first appearance, terms that cancel out dropped: what
  // cw::Constraint does to the expression it is made from, so a slot compares equal to the constraint
  // made from the same expression.
  static void reduce(cw::Expression& expression) {
    auto& terms = expression.terms;
    size_t kept = 0;
    for (size_t i = 0; i < terms.size(); ++i) {
      size_t same = 0;
      while (same < kept && !terms[same].variable.is(terms[i].variable)) ++same;
      if (same == kept) {
        if (kept != i) terms[kept] = std::move(terms[i]);
        ++kept;
      } else {
        terms[same].coefficient += terms[i].coefficient;
      }
    }
    terms.resize(kept);
    std::erase_if(terms, [](const cw::Term& t) { return t.coefficient == 0.0; });
  }

  static cw::Constraint make(const Pending& p) { return cw::Constraint(p.expression, p.op, p.strength); }

  static bool sameShape(const cw::Constraint& a, const Pending& b) {
    if (a.op() != b.op || a.strength() != b.strength) return false;
    const auto& ta = a.expression().terms;
    const auto& tb = b.expression.terms;
    if (ta.size() != tb.size()) return false;
    for (size_t i = 0; i < ta.size(); ++i) {
      if (!ta[i].variable.is(tb[i].variable) || ta[i].coefficient != tb[i].coefficient) return false;
    }
    return true;
  }

  // Hands this pass's constraints to the solver: only the changed constants when that is all that
  // changed, else everything from scratch.
  void commit() {
    if (clean_ && committed_.size() == pendingCount_) {
      bool sameShapes = true;
      for (size_t i = 0; i < pendingCount_ && sameShapes; ++i) {
        sameShapes = sameShape(committed_[i], pending_[i]);
      }
      if (sameShapes && editConstants()) return;
    }
    solveFromScratch();
  }

  // A moved constant is changed in the tableau where the solver can do that exactly (the solution is
  // the one removing and adding would give); otherwise the constraint is removed and added again. A
  // system whose optimum the solver can't show to be the only one is edited by removing and adding
  // until it is solved afresh: it rarely stops being so, and each refusal costs a look at every row.
  bool editConstants() {
    for (size_t i = 0; i < pendingCount_; ++i) {
      const double constant = pending_[i].expression.constant;
      if (committedConstants_[i] == constant) continue;
      if (mayChangeInPlace_) {
        const auto change = solver_.changeConstant(committed_[i], constant);
        if (change == cw::Solver::ConstantChange::Changed) {
          committedConstants_[i] = constant;
          continue;
        }
        if (change == cw::Solver::ConstantChange::Ambiguous) mayChangeInPlace_ = false;
      }
      const cw::Constraint next = make(pending_[i]);
      try {
        solver_.removeConstraint(committed_[i]);
        committed_[i] = next;
        committedConstants_[i] = constant;
        solver_.addConstraint(next);
      } catch (const cw::UnsatisfiableConstraint&) {
        return false;  // breaking is decided in the fixed order of a fresh system
      }
    }
    return true;
  }

  void solveFromScratch() {
    solver_.reset();
    committed_.clear();
    committed_.reserve(pendingCount_);
    committedConstants_.clear();
    clean_ = true;
    mayChangeInPlace_ = true;
    for (size_t i = 0; i < pendingCount_; ++i) {
      const Pending& p = pending_[i];
      committed_.push_back(make(p));
      committedConstants_.push_back(p.expression.constant);
      try {
        solver_.addConstraint(committed_.back());
      } catch (const cw::UnsatisfiableConstraint&) {
        clean_ = false;
        foundation::platformLog(5, "Layout",
                                "Unable to simultaneously satisfy constraints; breaking " + describe(p));
      }
    }
    // Items that left the tree keep no variables.
    for (auto it = vars_.begin(); it != vars_.end();) {
      it = it->second.pass == pass_ ? std::next(it) : vars_.erase(it);
    }
  }

  static std::string describe(const Pending& p) {
    if (p.engine == nullptr) return p.what != nullptr ? p.what : "a structural constraint";
    const EngineConstraint& e = *p.engine;
    return e.source != nullptr ? e.source->description()
           : e.coordinateSpace != nullptr
               ? "an arrangement constraint of " + e.coordinateSpace->debugDescription()
               : std::string("a constraint");
  }

  Rect autoresizedFrame(const View& v, Size oldParentSize) const {
    const Rect f = layoutRect(v);
    const uint32_t m = v.autoresizingMask_;
    const Size newParent = sizeOf(v.superview_.lock().get());
    const AxisResize h =
        autoresizeAxis(f.origin.x, f.size.width, oldParentSize.width, m & AutoresizingFlexibleLeftMargin,
                       m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin);
    const AxisResize vv =
        autoresizeAxis(f.origin.y, f.size.height, oldParentSize.height, m & AutoresizingFlexibleTopMargin,
                       m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin);
    return Rect(h.originSlope * newParent.width + h.originIntercept,
                vv.originSlope * newParent.height + vv.originIntercept,
                h.sizeSlope * newParent.width + h.sizeIntercept,
                vv.sizeSlope * newParent.height + vv.sizeIntercept);
  }

  Size sizeOf(View* v) const {
    // The solved size for constrained views, the current one (already written, pre-order) otherwise.
    return v->bounds_.size;
  }

  void addStructure(Size rootTarget, LayoutPriority hPriority, LayoutPriority vPriority) {
    for (View* v : views_) {
      ItemVars& iv = vars(v);
      if (v == root_) {
        require(iv.left, 0);
        require(iv.top, 0);
        const Size s = v->bounds_.size;
        if (!rootSizeFree_) {
          require(iv.width, s.width);
          require(iv.height, s.height);
        } else {
          if (hPriority > 0) {
            bound(iv.width, cw::RelationalOperator::Equal, rootTarget.width,
                  LayoutEngine::strengthForPriority(hPriority));
            bound(iv.height, cw::RelationalOperator::Equal, rootTarget.height,
                  LayoutEngine::strengthForPriority(vPriority));
          }
          bound(iv.width, cw::RelationalOperator::GreaterOrEqual, 0.0);
          bound(iv.height, cw::RelationalOperator::GreaterOrEqual, 0.0);
          bound(iv.width, cw::RelationalOperator::Equal, s.width, kKeepStrength);
          bound(iv.height, cw::RelationalOperator::Equal, s.height, kKeepStrength);
        }
      } else {
        View* parent = v->superview_.lock().get();
        ItemVars& pv = vars(parent);
        oldParentSizes_.emplace(parent, parent->bounds_.size);
        if (v->translatesAutoresizingMask_) {
          const Rect f = layoutRect(*v);
          const Size old = parent->bounds_.size;
          const uint32_t m = v->autoresizingMask_;
          const AxisResize h =
              autoresizeAxis(f.origin.x, f.size.width, old.width, m & AutoresizingFlexibleLeftMargin,
                             m & AutoresizingFlexibleWidth, m & AutoresizingFlexibleRightMargin);
          const AxisResize vv =
              autoresizeAxis(f.origin.y, f.size.height, old.height, m & AutoresizingFlexibleTopMargin,
                             m & AutoresizingFlexibleHeight, m & AutoresizingFlexibleBottomMargin);
          addRaw(cw::Expression(iv.left) == pv.left + pv.width * h.originSlope + h.originIntercept);
          addRaw(cw::Expression(iv.width) == pv.width * h.sizeSlope + h.sizeIntercept);
          addRaw(cw::Expression(iv.top) == pv.top + pv.height * vv.originSlope + vv.originIntercept);
          addRaw(cw::Expression(iv.height) == pv.height * vv.sizeSlope + vv.sizeIntercept);
        }
      }
      if (!v->translatesAutoresizingMask_ || (v == root_ && rootSizeFree_)) addIntrinsic(*v, iv);
      addGuides(*v, iv);
    }
  }

  void addIntrinsic(View& v, ItemVars& iv) {
    const Size ic = v.intrinsicContentSize();
    intrinsicUsed_[&v] = ic;
    auto axis = [&](const cw::Variable& var, double value, LayoutAxis a) {
      if (value < 0) return;
      const int i = static_cast<int>(a);
      bound(var, cw::RelationalOperator::LessOrEqual, value, LayoutEngine::strengthForPriority(v.hugging_[i]),
            "content hugging");
      bound(var, cw::RelationalOperator::GreaterOrEqual, value,
            LayoutEngine::strengthForPriority(v.compression_[i]), "compression resistance");
    };
    axis(iv.width, ic.width, LayoutAxis::Horizontal);
    axis(iv.height, ic.height, LayoutAxis::Vertical);
  }

  void addGuides(View& v, ItemVars& iv) {
    const Point origin = v.bounds_.origin;
    auto tie = [&](LayoutGuide* g, const EdgeInsets& in) {
      ItemVars& gv = vars(g);
      addRaw(cw::Expression(gv.left) == iv.left + (origin.x + in.left));
      addRaw(cw::Expression(gv.top) == iv.top + (origin.y + in.top));
      addRaw(cw::Expression(gv.width) == iv.width - (in.left + in.right));
      addRaw(cw::Expression(gv.height) == iv.height - (in.top + in.bottom));
    };
    const bool needSafe = (v.safeAreaGuide_ && referencedGuides_.count(v.safeAreaGuide_.get())) ||
                          (v.marginsGuide_ && referencedGuides_.count(v.marginsGuide_.get()));
    EdgeInsets safe;
    if (needSafe) {
      safe = v.safeAreaInsets();
      insetsUsed_[&v] = safe;
    }
    if (v.safeAreaGuide_ && referencedGuides_.count(v.safeAreaGuide_.get()))
      tie(v.safeAreaGuide_.get(), safe);
    if (v.marginsGuide_ && referencedGuides_.count(v.marginsGuide_.get())) {
      EdgeInsets m = v.layoutMargins_;
      if (v.insetsMarginsFromSafeArea_) {
        m = {m.top + safe.top, m.left + safe.left, m.bottom + safe.bottom, m.right + safe.right};
      }
      tie(v.marginsGuide_.get(), m);
    }
    for (auto& g : v.guides_) {
      if (referencedGuides_.count(g.get()) == 0) continue;
      ItemVars& gv = vars(g.get());
      switch (g->kind()) {
        case LayoutGuide::Kind::ScrollContent: {
          // The content starts at the content origin; its size is what the constraints make of it.
          addRaw(cw::Expression(gv.left) == iv.left);
          addRaw(cw::Expression(gv.top) == iv.top);
          bound(gv.width, cw::RelationalOperator::Equal, g->layoutFrame_.size.width, kKeepStrength);
          bound(gv.height, cw::RelationalOperator::Equal, g->layoutFrame_.size.height, kKeepStrength);
          break;
        }
        case LayoutGuide::Kind::ScrollFrame:
          tie(g.get(), {});
          break;
        default:
          break;
      }
    }
  }

  // The common ancestor (or self) of the hosts of two items, or null.
  static View* commonAncestor(View* a, View* b) {
    if (b == nullptr || a == nullptr) return b == nullptr ? a : nullptr;
    // Both chains climbed to the same depth, then together until they meet (at null when they don't).
    auto parent = [](View* v) { return v->superview_.lock().get(); };
    auto depth = [&](View* v) {
      int d = 0;
      for (View* p = parent(v); p != nullptr; p = parent(p)) ++d;
      return d;
    };
    int da = depth(a);
    int db = depth(b);
    for (; da > db; --da) a = parent(a);
    for (; db > da; --db) b = parent(b);
    while (a != b) {
      a = parent(a);
      b = parent(b);
    }
    return a;
  }

  // Fills `e` with `c` as the engine sees it; false when `c` doesn't take part in this tree's layout.
  bool convert(const LayoutConstraint& c, EngineConstraint& e) {
    auto first = c.firstItem();
    if (!first || inTree_.count(first.get()) == 0) return false;
    auto second = c.secondItem();
    if (c.hasSecondItem() && (!second || inTree_.count(second.get()) == 0)) return false;
    e.terms.clear();
    e.relation = c.relation();
    e.priority = c.priority();
    e.constant = -c.constant();
    e.terms.push_back({first.get(), c.firstAttribute(), 1});
    View* hostA = first->layoutHostView().get();
    View* hostB = nullptr;
    if (c.hasSecondItem()) {
      e.terms.push_back({second.get(), c.secondAttribute(), -c.multiplier()});
      hostB = second->layoutHostView().get();
    }
    e.coordinateSpace = commonAncestor(hostA, hostB);
    if (e.coordinateSpace == nullptr) return false;
    e.source = &c;
    return true;
  }

  // The offset of an item's coordinate chain below `space`: the bounds origins (scroll offsets) of the
  // views between the item and the space.
  bool chainOffset(LayoutItem* item, View* space, Point* offset) {
    *offset = {};
    if (item->asView() == space) return true;
    for (auto v = item->layoutParentView(); v; v = v->superview()) {
      if (v.get() == space) return true;
      offset->x += v->bounds_.origin.x;
      offset->y += v->bounds_.origin.y;
    }
    return false;
  }

  bool term(const EngineTerm& t, View* space, cw::Expression& out) {
    ItemVars& iv = vars(t.item);
    const double k = t.coefficient;
    switch (t.attribute) {
      case LayoutAttribute::Width:
        out.terms.push_back({iv.width, k});
        return true;
      case LayoutAttribute::Height:
        out.terms.push_back({iv.height, k});
        return true;
      default:
        break;
    }
    Point offset;
    if (space == nullptr || !chainOffset(t.item, space, &offset)) return false;
    ItemVars& sv = vars(space);
    const bool horizontal = isHorizontalAttribute(t.attribute);
    double sizeFactor = 0;
    double extra = 0;
    switch (t.attribute) {
      case LayoutAttribute::Right:
      case LayoutAttribute::Trailing:
      case LayoutAttribute::Bottom:
        sizeFactor = 1;
        break;
      case LayoutAttribute::CenterX:
      case LayoutAttribute::CenterY:
        sizeFactor = 0.5;
        break;
      case LayoutAttribute::FirstBaseline:
      case LayoutAttribute::LastBaseline: {
        View::BaselineMetric m;
        if (View* v = t.item->asView()) m = v->baselineMetric(t.attribute == LayoutAttribute::FirstBaseline);
        sizeFactor = m.heightCoefficient;
        extra = m.offset;
        break;
      }
      default:
        break;
    }
    const cw::Variable& pos = horizontal ? iv.left : iv.top;
    const cw::Variable& size = horizontal ? iv.width : iv.height;
    const cw::Variable& spacePos = horizontal ? sv.left : sv.top;
    // Appended in place: a pass derives every constraint again, and fresh expressions per term cost
    // more than the solving of an unchanged system.
    out.terms.push_back({pos, k});
    if (sizeFactor != 0) out.terms.push_back({size, sizeFactor * k});
    out.terms.push_back({spacePos, -k});
    out.constant += (extra - (horizontal ? offset.x : offset.y)) * k;
    return true;
  }

  void add(const EngineConstraint& e) {
    cw::Expression& expr = begin(e.constant);
    for (const auto& t : e.terms) {
      if (t.item == nullptr || inTree_.count(t.item) == 0 || !term(t, e.coordinateSpace, expr)) return;
    }
    const cw::RelationalOperator op = e.relation == LayoutRelation::Equal ? cw::RelationalOperator::Equal
                                      : e.relation == LayoutRelation::LessThanOrEqual
                                          ? cw::RelationalOperator::LessOrEqual
                                          : cw::RelationalOperator::GreaterOrEqual;
    finish(op, LayoutEngine::strengthForPriority(e.priority), nullptr, &e);
  }

  View* root_ = nullptr;
  bool rootSizeFree_;
  std::vector<View*> views_;
  std::unordered_set<const LayoutItem*> inTree_;
  std::unordered_set<const LayoutGuide*> referencedGuides_;
  std::unordered_map<const LayoutItem*, ItemVars> vars_;
  std::unordered_map<const View*, Size> oldParentSizes_;
  std::unordered_map<View*, Size> intrinsicUsed_;
  std::unordered_map<View*, EdgeInsets> insetsUsed_;
  uint64_t pass_ = 0;  // counts collections: items whose variables this pass uses carry its number
  std::vector<EngineConstraint> user_;  // slots kept between passes
  std::vector<EngineConstraint> arranged_;
  std::vector<Pending> pending_;  // slots kept between passes; this pass's are the first pendingCount_
  size_t pendingCount_ = 0;
  std::vector<cw::Constraint> committed_;   // what the solver was given last, in order
  std::vector<double> committedConstants_;  // their constants as the solver holds them now
  bool clean_ = false;                      // nothing in `committed_` had to be broken
  bool mayChangeInPlace_ = true;            // see editConstants
  bool busy_ = false;
  cw::Solver solver_;
};

namespace {

void collectPreOrder(View& root, std::vector<std::shared_ptr<View>>& out) {
  out.push_back(root.sharedFromThis());
  for (size_t i = out.size() - 1; i < out.size(); ++i) {
    // Breadth is fine for hooks; keep parents before children.
    for (const auto& s : out[i]->subviews()) out.push_back(s);
  }
}

}  // namespace

std::shared_ptr<LayoutEngine::System> LayoutEngine::systemFor(View& root) {
  struct Cached {
    std::weak_ptr<View> root;
    std::shared_ptr<System> system;
  };
  static auto* cache = [] {
    auto* created = new std::unordered_map<const View*, Cached>();
    foundation::registerProcessReset([created] { created->clear(); });
    return created;
  }();
  // Systems of roots that are gone or now sit inside another tree are dropped.
  for (auto it = cache->begin(); it != cache->end();) {
    auto alive = it->second.root.lock();
    it = alive && alive.get() == it->first && !alive->superview() ? std::next(it) : cache->erase(it);
  }
  Cached& entry = (*cache)[&root];
  if (!entry.system) {
    entry.root = std::static_pointer_cast<View>(root.sharedFromThis());
    entry.system = std::make_shared<System>(false);
  }
  // A pass started from inside this root's pass (a frame or layout hook) gets a system of its own.
  if (entry.system->busy()) return std::make_shared<System>(false);
  return entry.system;
}

void LayoutEngine::layoutHierarchy(View& rootRef) {
  auto keep = rootRef.sharedFromThis();
  View& root = *keep;
  constexpr int kMaxRounds = 4;
  for (int round = 0; round < kMaxRounds && root.layoutDirty_; ++round) {
    root.layoutDirty_ = false;
    std::vector<std::shared_ptr<View>> views;
    collectPreOrder(root, views);
    for (auto& v : views) {
      if (v->needsUpdateConstraints_) {
        v->needsUpdateConstraints_ = false;
        v->updateConstraints();
      }
    }
    {
      const auto system = systemFor(root);
      System::BusyScope busy(*system);
      for (int solve = 0; solve < kMaxRounds; ++solve) {
        if (!system->collect(root)) break;
        if (!system->build()) break;
        system->apply();
        if (!system->inputsChanged()) break;
      }
    }
    // Passes marked by the frames just written are this pass.
    root.layoutDirty_ = false;
    views.clear();
    collectPreOrder(root, views);
    for (auto& v : views) {
      if (!v->needsLayout_) continue;
      v->needsLayout_ = false;
      auto controller = v->viewController();
      if (controller) controller->viewWillLayoutSubviews();
      v->layoutSubviews();
      if (controller) controller->viewDidLayoutSubviews();
    }
    if (dynamic_cast<Window*>(&root) != nullptr) {
      for (auto& v : views) {
        const EdgeInsets insets = v->safeAreaInsets();
        if (insets != v->lastSafeAreaInsets_) {
          v->lastSafeAreaInsets_ = insets;
          v->safeAreaInsetsDidChange();
        }
      }
    }
  }
  root.layoutDirty_ = false;
}

Size LayoutEngine::fittingSize(View& view, Size target, LayoutPriority horizontalPriority,
                               LayoutPriority verticalPriority) {
  auto keep = view.sharedFromThis();
  System system(true);
  system.collect(view);
  if (!system.build(target, std::max(horizontalPriority, 1.0f), std::max(verticalPriority, 1.0f))) {
    return view.bounds().size;
  }
  return system.rootSize();
}

// --- Scheduling -----------------------------------------------------------------------------------

namespace {
struct SchedulerState {
  std::vector<std::weak_ptr<View>> roots;
  std::shared_ptr<void> turnToken;
};
SchedulerState& scheduler() {
  static SchedulerState* state = [] {
    auto* s = new SchedulerState();
    foundation::registerProcessReset([s] {
      s->roots.clear();
      s->turnToken.reset();
    });
    return s;
  }();
  return *state;
}
}  // namespace

void LayoutScheduler::scheduleIfWindow(View& root) {
  if (dynamic_cast<Window*>(&root) == nullptr) return;
  auto& s = scheduler();
  if (!s.turnToken) {
    s.turnToken = dispatch::MainQueue::shared().addTurnObserver([] { LayoutScheduler::runPendingPasses(); });
  }
  for (auto& w : s.roots) {
    if (w.lock().get() == &root) return;
  }
  s.roots.push_back(std::static_pointer_cast<View>(root.sharedFromThis()));
}

void LayoutScheduler::runPendingPasses() {
  auto& s = scheduler();
  auto roots = std::move(s.roots);
  s.roots.clear();
  for (auto& weak : roots) {
    auto root = weak.lock();
    if (!root || root->superview() || !root->layoutDirty_) continue;
    LayoutEngine::layoutHierarchy(*root);
  }
}

}  // namespace kavrel::platform::ui
