#pragma once

#include <memory>

#include "Platform/UI/Cassowary/Expression.h"
#include "Platform/UI/Cassowary/Strength.h"

namespace kavrel::platform::ui::cassowary {

enum class RelationalOperator { LessOrEqual, Equal, GreaterOrEqual };

// `expression (op) 0` with a strength. The expression is reduced (one term per variable) when the
// constraint is made. Copies share one identity, which is how the solver knows a constraint again;
// the strength is fixed for the constraint's life (remove and add a new one to change it).
class Constraint {
 public:
  Constraint() = default;
  Constraint(const Expression& expression, RelationalOperator op, double strength = strength::required);
  // `lhs (op) rhs`.
  Constraint(const Expression& lhs, RelationalOperator op, const Expression& rhs,
             double strength = strength::required)
      : Constraint(lhs - rhs, op, strength) {}

  const Expression& expression() const { return data_->expression; }
  RelationalOperator op() const { return data_->op; }
  double strength() const { return data_->strength; }
  bool isNull() const { return data_ == nullptr; }
  // Whether the current variable values satisfy the relation (within a small tolerance).
  bool isSatisfied() const;

  bool operator==(const Constraint& other) const { return data_ == other.data_; }
  bool operator<(const Constraint& other) const { return data_ < other.data_; }
  const void* identity() const { return data_.get(); }

 private:
  struct Data {
    Expression expression;
    RelationalOperator op;
    double strength;
  };
  std::shared_ptr<const Data> data_;
};

// Builders in the solver's own notation: `x + w == 100`, `x >= 0`, `(w == 50) | strength::weak`.
inline Constraint operator==(const Expression& a, const Expression& b) {
  return Constraint(a, RelationalOperator::Equal, b);
}
inline Constraint operator<=(const Expression& a, const Expression& b) {
  return Constraint(a, RelationalOperator::LessOrEqual, b);
}
inline Constraint operator>=(const Expression& a, const Expression& b) {
  return Constraint(a, RelationalOperator::GreaterOrEqual, b);
}
inline Constraint operator==(const Variable& a, double b) { return Expression(a) == Expression(b); }
inline Constraint operator<=(const Variable& a, double b) { return Expression(a) <= Expression(b); }
inline Constraint operator>=(const Variable& a, double b) { return Expression(a) >= Expression(b); }
inline Constraint operator==(const Variable& a, const Variable& b) { return Expression(a) == Expression(b); }
inline Constraint operator<=(const Variable& a, const Variable& b) { return Expression(a) <= Expression(b); }
inline Constraint operator>=(const Variable& a, const Variable& b) { return Expression(a) >= Expression(b); }
inline Constraint operator|(const Constraint& c, double strength) {
  return Constraint(c.expression(), c.op(), strength);
}

}  // namespace kavrel::platform::ui::cassowary
