#include "Platform/UI/Cassowary/Constraint.h"

#include <cmath>
#include <map>

namespace kavrel::platform::ui::cassowary {

namespace {

// Merges the terms of one variable so the solver sees each variable once per row; terms that cancel out
// are dropped.
Expression reduce(const Expression& expression) {
  std::map<Variable, double> merged;
  std::vector<Variable> order;
  for (const auto& term : expression.terms) {
    auto [it, inserted] = merged.emplace(term.variable, 0.0);
    if (inserted) order.push_back(term.variable);
    it->second += term.coefficient;
  }
  Expression out;
  out.constant = expression.constant;
  for (const auto& v : order) {
    const double c = merged[v];
    if (c != 0.0) out.terms.push_back({v, c});
  }
  return out;
}

}  // namespace

Constraint::Constraint(const Expression& expression, RelationalOperator op, double strength)
    : data_(std::make_shared<const Data>(Data{reduce(expression), op, strength::clip(strength)})) {}

bool Constraint::isSatisfied() const {
  const double v = data_->expression.value();
  constexpr double kTolerance = 1e-6;
  switch (data_->op) {
    case RelationalOperator::LessOrEqual:
      return v <= kTolerance;
    case RelationalOperator::GreaterOrEqual:
      return v >= -kTolerance;
    case RelationalOperator::Equal:
      return std::fabs(v) <= kTolerance;
  }
  return false;
}

}  // namespace kavrel::platform::ui::cassowary
