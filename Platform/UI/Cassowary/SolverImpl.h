#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/UI/Cassowary/Constraint.h"
#include "Platform/UI/Cassowary/Row.h"
#include "Platform/UI/Cassowary/Symbol.h"

namespace kavrel::platform::ui::cassowary {

// The simplex tableau behind `Solver`: basic symbols mapped to their rows, the objective row, and the
// bookkeeping that ties constraints and edit variables to their marker symbols. Each algorithmic step is
// a method of its own. Rows are kept in symbol order so pivots are chosen deterministically.
class SolverImpl {
 public:
  void addConstraint(const Constraint& constraint);
  void removeConstraint(const Constraint& constraint);
  bool hasConstraint(const Constraint& constraint) const { return constraints_.count(constraint) != 0; }

  void addEditVariable(const Variable& variable, double strength);
  void removeEditVariable(const Variable& variable);
  bool hasEditVariable(const Variable& variable) const { return edits_.count(variable) != 0; }
  void suggestValue(const Variable& variable, double value);

  void updateVariables();
  void reset();
  std::string dump() const;

 private:
  // The symbols a constraint added to the tableau: the marker (its slack, first error, or dummy) and,
  // for optional constraints, the other error symbol.
  struct Tag {
    Symbol marker;
    Symbol other;
  };
  struct EditInfo {
    Tag tag;
    Constraint constraint;
    double constant = 0.0;
  };

  Symbol makeSymbol(Symbol::Type type) { return Symbol(type, ++nextSymbolId_); }
  Symbol symbolFor(const Variable& variable);

  Row createRow(const Constraint& constraint, Tag& tag);
  static Symbol chooseSubject(const Row& row, const Tag& tag);
  static bool allDummies(const Row& row);
  bool addWithArtificialVariable(const Row& row);
  void substitute(const Symbol& symbol, const Row& row);
  void optimize(Row& objective);
  void dualOptimize();
  Symbol enteringSymbol(const Row& objective) const;
  Symbol dualEnteringSymbol(const Row& row) const;
  static Symbol anyPivotableSymbol(const Row& row);
  std::map<Symbol, Row>::iterator leavingRow(const Symbol& entering);
  std::map<Symbol, Row>::iterator markerLeavingRow(const Symbol& marker);
  void removeConstraintEffects(const Constraint& constraint, const Tag& tag);
  void removeMarkerEffects(const Symbol& marker, double strength);

  std::map<Constraint, Tag> constraints_;
  std::map<Symbol, Row> rows_;
  std::unordered_map<Variable, Symbol, VariableHash, VariableIs> variables_;
  std::map<Variable, EditInfo> edits_;
  std::vector<Symbol> infeasibleRows_;
  Row objective_;
  std::unique_ptr<Row> artificial_;
  uint64_t nextSymbolId_ = 0;
};

}  // namespace kavrel::platform::ui::cassowary
