#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/UI/Cassowary/Constraint.h"
#include "Platform/UI/Cassowary/Row.h"
#include "Platform/UI/Cassowary/Solver.h"
#include "Platform/UI/Cassowary/Symbol.h"

namespace kavrel::platform::ui::cassowary {

// The simplex tableau behind `Solver`: basic symbols mapped to their rows, the objective row, and the
// bookkeeping that ties constraints and edit variables to their marker symbols. Each algorithmic step is
// a method of its own. Rows are kept in symbol order so pivots are chosen deterministically.
class SolverImpl {
 public:
  // The basic rows in symbol order. The ordered index holds small entries, so adding and dropping a
  // row during a pivot shifts a few bytes per row instead of allocating a tree node; the rows themselves
  // sit in a pool whose slots are reused. Scanning every row (the solver's hot loop) walks one array.
  class RowTable {
   public:
    struct Entry {
      Symbol symbol;
      uint32_t slot;
    };
    Row* find(const Symbol& symbol);
    const Row* find(const Symbol& symbol) const;
    // Adds the row of `symbol` (which must not have one).
    void put(const Symbol& symbol, Row row);
    // Removes the row of `symbol` (which must have one) and returns it.
    Row take(const Symbol& symbol);
    bool erase(const Symbol& symbol);
    void clear();
    size_t size() const { return index_.size(); }
    const std::vector<Entry>& entries() const { return index_; }
    Row& at(const Entry& entry) { return pool_[entry.slot]; }
    const Row& at(const Entry& entry) const { return pool_[entry.slot]; }

   private:
    std::vector<Entry>::const_iterator lowerBound(const Symbol& symbol) const;
    std::vector<Entry> index_;
    std::vector<Row> pool_;
    std::vector<uint32_t> free_;
  };

  void addConstraint(const Constraint& constraint);
  void removeConstraint(const Constraint& constraint);
  bool hasConstraint(const Constraint& constraint) const { return constraints_.count(constraint) != 0; }
  Solver::ConstantChange changeConstant(const Constraint& constraint, double constant);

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
    double constant = 0.0;  // the expression's constant the tableau holds the constraint with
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
  // The basic symbol whose row leaves the basis, or an invalid symbol when none qualifies.
  Symbol leavingRow(const Symbol& entering) const;
  Symbol markerLeavingRow(const Symbol& marker) const;
  // Pivots: `leaving`'s row is solved for `entering`, which becomes basic in its place.
  void pivot(const Symbol& leaving, const Symbol& entering);
  void removeConstraintEffects(const Constraint& constraint, const Tag& tag);
  void removeMarkerEffects(const Symbol& marker, double strength);
  // What the basis says about other optima: whether a parametric variable shows up in a row, and the
  // non-basic slack and error symbols in rows that the objective doesn't charge for (sorted). Kept until
  // the basis or the objective change.
  struct BasisFacts {
    bool known = false;
    bool freeVariable = false;
    std::vector<Symbol> freeSymbols;
  };
  const BasisFacts& basisFacts();
  // Whether, with row constants `next(row)`, every restricted row is feasible and the optimum is the
  // only one: each free symbol is held at zero by a restricted row at zero in which no free symbol has
  // a positive coefficient (growing it would make that row negative).
  template <typename NextConstant>
  Solver::ConstantChange staysOnlyOptimum(const NextConstant& next);

  std::map<Constraint, Tag> constraints_;
  RowTable rows_;
  std::unordered_map<Variable, Symbol, VariableHash, VariableIs> variables_;
  std::map<Variable, EditInfo> edits_;
  std::vector<Symbol> infeasibleRows_;
  Row objective_;
  std::unique_ptr<Row> artificial_;
  uint64_t nextSymbolId_ = 0;
  BasisFacts basisFacts_;
  std::vector<char> blocked_;
};

}  // namespace kavrel::platform::ui::cassowary
