#include "Platform/UI/Cassowary/Constraint.h"

#include <algorithm>
#include <cmath>

namespace kavrel::platform::ui::cassowary {

namespace {

// Merges the terms of one variable so the solver sees each variable once per row; terms that cancel out
// are dropped. Expressions have a handful of terms, so a linear search beats a map.
Expression reduce(const Expression& expression) {
  Expression out;
  out.constant = expression.constant;
  out.terms.reserve(expression.terms.size());
  for (const auto& term : expression.terms) {
    auto same = std::find_if(out.terms.begin(), out.terms.end(),
                             [&](const Term& t) { return t.variable.is(term.variable); });
    if (same == out.terms.end()) {
      out.terms.push_back(term);
    } else {
      same->coefficient += term.coefficient;
    }
  }
  std::erase_if(out.terms, [](const Term& t) { return t.coefficient == 0.0; });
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
