#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Cassowary/Constraint.h"
#include "Platform/UI/Cassowary/Errors.h"

namespace kavrel::platform::ui::cassowary {

class SolverImpl;

// An incremental Cassowary solver. Required constraints hold exactly; optional ones are satisfied as
// well as their strengths allow (the weighted sum of their violations is minimal). Edit variables take
// suggested values with a strength, which is how a constant is changed without rebuilding the system.
//
// Variable values change only in `updateVariables()`, which writes every value in one batch.
// Every method that throws leaves the system as it was. Not thread-safe; owns its tableau, holds the
// constraints and variables it was given (shared identities).
class Solver {
 public:
  Solver();
  ~Solver();
  Solver(Solver&&) noexcept;
  Solver& operator=(Solver&&) noexcept;

  // Throws DuplicateConstraint, or UnsatisfiableConstraint for a required constraint that cannot hold.
  void addConstraint(const Constraint& constraint);
  // Throws UnknownConstraint.
  void removeConstraint(const Constraint& constraint);
  bool hasConstraint(const Constraint& constraint) const;
  // Moves the constant of a constraint the solver holds to `constant` (the expression's constant as
  // if the constraint had been made with it) without removing it, when that is exact: the current basis
  // stays feasible with the new constant and its optimum is the only one, so the solution is the one
  // removing and adding the constraint would reach. Otherwise nothing changes and the answer says why
  // (the caller then removes and adds). Throws UnknownConstraint.
  enum class ConstantChange {
    Changed,
    NeedsPivot,  // the solution has to move to another basis (or the constraint is redundant)
    Ambiguous,   // the basis doesn't show that its optimum is the only one
  };
  ConstantChange changeConstant(const Constraint& constraint, double constant);

  // Throws DuplicateEditVariable or BadRequiredStrength.
  void addEditVariable(const Variable& variable, double strength);
  // Throws UnknownEditVariable.
  void removeEditVariable(const Variable& variable);
  bool hasEditVariable(const Variable& variable) const;
  // Asks for `value`; throws UnknownEditVariable.
  void suggestValue(const Variable& variable, double value);

  // Writes the solution into every variable the solver knows.
  void updateVariables();
  // Drops every constraint and edit variable.
  void reset();
  // The tableau in a readable form, for debugging.
  std::string dump() const;

 private:
  std::unique_ptr<SolverImpl> impl_;
};

}  // namespace kavrel::platform::ui::cassowary
