// Layout pass cost of a 40-view, 120-constraint tree: four stacked cards of nine labels each, the
// shape of an ad template. The raw-solver case adds the same kind of system directly to the solver, to
// show what the view layer adds on top of solving.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Cassowary/Solver.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"

namespace ui = kavrel::platform::ui;
namespace cw = kavrel::platform::ui::cassowary;

namespace {

struct Tree {
  std::shared_ptr<ui::View> root;
  std::shared_ptr<ui::LayoutConstraint> firstTop;
  size_t views = 0;
  size_t constraints = 0;
};

Tree buildTree() {
  Tree tree;
  tree.root = ui::View::create(ui::Rect(0, 0, 390, 844));
  std::vector<std::shared_ptr<ui::LayoutConstraint>> all;
  std::shared_ptr<ui::View> previousCard;
  for (int c = 0; c < 4; ++c) {
    auto card = ui::View::create();
    card->setTranslatesAutoresizingMaskIntoConstraints(false);
    tree.root->addSubview(card);
    ++tree.views;
    auto top = previousCard ? card->topAnchor().constraintEqualToAnchor(previousCard->bottomAnchor(), 8)
                            : card->topAnchor().constraintEqualToAnchor(tree.root->topAnchor(), 50);
    if (!previousCard) tree.firstTop = top;
    all.push_back(top);
    all.push_back(card->leadingAnchor().constraintEqualToAnchor(tree.root->leadingAnchor(), 16));
    all.push_back(card->trailingAnchor().constraintEqualToAnchor(tree.root->trailingAnchor(), -16));
    std::shared_ptr<ui::View> previousLabel;
    for (int l = 0; l < 9; ++l) {
      auto label = ui::Label::create();
      label->setTranslatesAutoresizingMaskIntoConstraints(false);
      label->setText("Row " + std::to_string(l) + " of card " + std::to_string(c));
      card->addSubview(label);
      ++tree.views;
      all.push_back(label->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 8));
      all.push_back(previousLabel
                        ? label->topAnchor().constraintEqualToAnchor(previousLabel->bottomAnchor(), 4)
                        : label->topAnchor().constraintEqualToAnchor(card->topAnchor(), 8));
      all.push_back(
          l == 8 ? label->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor(), -8)
                 : label->trailingAnchor().constraintLessThanOrEqualToAnchor(card->trailingAnchor(), -8));
      previousLabel = label;
    }
    previousCard = card;
  }
  ui::LayoutConstraint::activateConstraints(all);
  tree.constraints = all.size();
  return tree;
}

// A full layout pass of the tree after one constant changed.
void BM_LayoutPass40Views120Constraints(benchmark::State& state) {
  Tree tree = buildTree();
  tree.root->layoutIfNeeded();
  double top = 50;
  for (auto _ : state) {
    top = top == 50 ? 60 : 50;
    tree.firstTop->setConstant(top);
    tree.root->layoutIfNeeded();
    benchmark::DoNotOptimize(tree.root->subviews().front()->frame());
  }
  state.counters["views"] = static_cast<double>(tree.views);
  state.counters["constraints"] = static_cast<double>(tree.constraints);
}
BENCHMARK(BM_LayoutPass40Views120Constraints)->Unit(benchmark::kMicrosecond);

// Building the tree, activating its constraints and laying it out once.
void BM_BuildAndLayout40Views(benchmark::State& state) {
  for (auto _ : state) {
    Tree tree = buildTree();
    tree.root->layoutIfNeeded();
    benchmark::DoNotOptimize(tree.root->subviews().back()->frame());
  }
}
BENCHMARK(BM_BuildAndLayout40Views)->Unit(benchmark::kMicrosecond);

// The reward-video portrait template (layout 10010) built by its strategy and laid out once on the
// reference screen: the real template next to the synthetic 40-view tree above.
void BM_InflateAndLayoutRewardVideoPortrait(benchmark::State& state) {
  KavrelRewardVideoTemplateStrategy strategy;
  auto context = KavrelTemplateContext::withView(ui::View::create(ui::Rect(0, 0, 390, 844)));
  size_t views = 0;
  for (auto _ : state) {
    auto result = strategy.inflateWithContext(context, "portrait", "10010");
    result->rootView()->layoutIfNeeded();
    benchmark::DoNotOptimize(result->components()->adCard->frame());
    if (views == 0) {
      std::vector<std::shared_ptr<ui::View>> pending{result->rootView()};
      while (!pending.empty()) {
        auto view = pending.back();
        pending.pop_back();
        ++views;
        pending.insert(pending.end(), view->subviews().begin(), view->subviews().end());
      }
    }
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_InflateAndLayoutRewardVideoPortrait)->Unit(benchmark::kMicrosecond);

// The solver alone on a system of the same size: 41 items of four variables, their fixed parts, and 120
// relations plus 72 content-size wishes.
void BM_RawSolverSameSize(benchmark::State& state) {
  for (auto _ : state) {
    cw::Solver solver;
    struct Item {
      cw::Variable x, y, w, h;
    };
    std::vector<Item> items(41);
    solver.addConstraint(items[0].x == 0.0);
    solver.addConstraint(items[0].y == 0.0);
    solver.addConstraint(items[0].w == 390.0);
    solver.addConstraint(items[0].h == 844.0);
    size_t next = 1;
    for (int c = 0; c < 4; ++c) {
      Item& card = items[next++];
      Item& root = items[0];
      solver.addConstraint(
          cw::Expression(card.y) ==
          (c == 0 ? cw::Expression(root.y) + 50.0 : items[next - 11].y + items[next - 11].h + 8.0));
      solver.addConstraint(cw::Expression(card.x) == root.x + 16.0);
      solver.addConstraint(card.x + card.w == root.x + root.w - 16.0);
      for (int l = 0; l < 9; ++l) {
        Item& label = items[next++];
        Item& prev = items[next - 2];
        solver.addConstraint(cw::Expression(label.x) == card.x + 8.0);
        solver.addConstraint(cw::Expression(label.y) == (l == 0 ? card.y + 8.0 : prev.y + prev.h + 4.0));
        if (l == 8) {
          solver.addConstraint(label.y + label.h == card.y + card.h - 8.0);
        } else {
          solver.addConstraint(label.x + label.w <= card.x + card.w - 8.0);
        }
        for (auto* v : {&label.w, &label.h}) {
          solver.addConstraint((*v <= 80.0) | 32.0);
          solver.addConstraint((*v >= 80.0) | 32768.0);
        }
      }
    }
    solver.updateVariables();
    benchmark::DoNotOptimize(items[40].y.value());
  }
}
BENCHMARK(BM_RawSolverSameSize)->Unit(benchmark::kMicrosecond);

}  // namespace
