/*
 * Builds linear expressions for the constraint solver. A Term is a coefficient times a Variable,
 * and an Expression is a list of terms plus a constant. The operators combine variables, terms and
 * numbers by scaling and concatenating term lists. No operator here merges repeated variables, so
 * `x + x` holds two terms until a Constraint reduces it. `value()` evaluates the expression with
 * each variable's current value.
 */
#pragma once

#include <utility>
#include <vector>

#include "Platform/UI/Cassowary/Variable.h"

namespace kavrel::platform::ui::cassowary {

// coefficient × variable.
struct Term {
  Variable variable;
  // Defaults to 1, so a Term given only a variable stands for the variable itself.
  double coefficient = 1.0;
  double value() const { return coefficient * variable.value(); }
};

// A linear expression: Σ terms + constant. Terms are not merged until a constraint reduces them.
struct Expression {
  std::vector<Term> terms;
  double constant = 0.0;

  Expression() = default;
  // These implicit conversions let a number, variable or term appear wherever an Expression is
  // expected, as the constraint builders rely on.
  Expression(double c) : constant(c) {}               // NOLINT: a constant is an expression
  Expression(const Variable& v) : terms{{v, 1.0}} {}  // NOLINT
  Expression(const Term& t) : terms{t} {}             // NOLINT
  Expression(std::vector<Term> t, double c) : terms(std::move(t)), constant(c) {}

  double value() const {
    double sum = constant;
    for (const auto& t : terms) sum += t.value();
    return sum;
  }
};

// Arithmetic that builds expressions, so tests and the layout engine can write `a + b * 2 - 10`.
inline Term operator*(const Variable& v, double c) { return {v, c}; }
inline Term operator*(double c, const Variable& v) { return {v, c}; }
// Scales the existing coefficient: (2 * x) * 3 gives coefficient 6.
inline Term operator*(const Term& t, double c) { return {t.variable, t.coefficient * c}; }
inline Term operator-(const Variable& v) { return {v, -1.0}; }
inline Term operator-(const Term& t) { return {t.variable, -t.coefficient}; }

// The constant is scaled together with every coefficient: (x + 3) * 2 becomes 2x + 6.
inline Expression operator*(const Expression& e, double c) {
  Expression r(e.terms, e.constant * c);
  for (auto& t : r.terms) t.coefficient *= c;
  return r;
}
inline Expression operator*(double c, const Expression& e) { return e * c; }
inline Expression operator-(const Expression& e) { return e * -1.0; }

// Concatenates the term lists and adds the constants. A variable present on both sides appears
// twice.
inline Expression operator+(const Expression& a, const Expression& b) {
  Expression r(a.terms, a.constant + b.constant);
  r.terms.insert(r.terms.end(), b.terms.begin(), b.terms.end());
  return r;
}
// Adds the negated right side: (x + 3) - (y + 1) gives terms x and -1·y with constant 2.
inline Expression operator-(const Expression& a, const Expression& b) { return a + (-b); }
// Mixed operands are each wrapped in an Expression and go through the general operators above.
inline Expression operator+(const Variable& a, const Variable& b) { return Expression(a) + Expression(b); }
inline Expression operator-(const Variable& a, const Variable& b) { return Expression(a) - Expression(b); }
inline Expression operator+(const Variable& a, double c) { return Expression(a) + Expression(c); }
inline Expression operator-(const Variable& a, double c) { return Expression(a) - Expression(c); }
inline Expression operator+(const Term& a, double c) { return Expression(a) + Expression(c); }
inline Expression operator-(const Term& a, double c) { return Expression(a) - Expression(c); }
inline Expression operator+(const Term& a, const Variable& b) { return Expression(a) + Expression(b); }
inline Expression operator+(const Variable& a, const Term& b) { return Expression(a) + Expression(b); }
inline Expression operator-(const Variable& a, const Term& b) { return Expression(a) - Expression(b); }
inline Expression operator+(const Term& a, const Term& b) { return Expression(a) + Expression(b); }

}  // namespace kavrel::platform::ui::cassowary
