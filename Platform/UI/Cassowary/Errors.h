#pragma once

#include <stdexcept>
#include <string>

namespace kavrel::platform::ui::cassowary {

// Failures of the solver's facade. A failed call leaves the solver as it was before the call.
class SolverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A required constraint that contradicts the required constraints already added.
class UnsatisfiableConstraint : public SolverError {
 public:
  UnsatisfiableConstraint() : SolverError("unsatisfiable constraint") {}
};
class DuplicateConstraint : public SolverError {
 public:
  DuplicateConstraint() : SolverError("duplicate constraint") {}
};
class UnknownConstraint : public SolverError {
 public:
  UnknownConstraint() : SolverError("unknown constraint") {}
};
class DuplicateEditVariable : public SolverError {
 public:
  DuplicateEditVariable() : SolverError("duplicate edit variable") {}
};
class UnknownEditVariable : public SolverError {
 public:
  UnknownEditVariable() : SolverError("unknown edit variable") {}
};
// An edit variable must be weaker than required: suggestions are wishes, not laws.
class BadRequiredStrength : public SolverError {
 public:
  BadRequiredStrength() : SolverError("an edit variable cannot have the required strength") {}
};
// A state the algorithm should never reach (an unbounded objective, a failed dual pivot).
class InternalSolverError : public SolverError {
 public:
  explicit InternalSolverError(const std::string& what) : SolverError("internal solver error: " + what) {}
};

}  // namespace kavrel::platform::ui::cassowary
