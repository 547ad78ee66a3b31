#include "Platform/UI/Cassowary/SolverImpl.h"

#include <limits>
#include <sstream>

#include "Platform/UI/Cassowary/Errors.h"

namespace kavrel::platform::ui::cassowary {

namespace {

const char* typeName(Symbol::Type type) {
  switch (type) {
    case Symbol::Type::External:
      return "v";
    case Symbol::Type::Slack:
      return "s";
    case Symbol::Type::Error:
      return "e";
    case Symbol::Type::Dummy:
      return "d";
    case Symbol::Type::Invalid:
      break;
  }
  return "i";
}

void printRow(std::ostream& out, const Row& row) {
  out << row.constant();
  for (const auto& [symbol, c] : row.cells())
    out << " + " << c << " * " << typeName(symbol.type()) << symbol.id();
  out << "\n";
}

}  // namespace

void SolverImpl::addConstraint(const Constraint& constraint) {
  if (constraints_.count(constraint) != 0) throw DuplicateConstraint();

  // Creating the row may insert error symbols into the objective; only required constraints can fail
  // below, and those insert none, so a failure leaves an equivalent tableau.
  Tag tag;
  Row row = createRow(constraint, tag);
  Symbol subject = chooseSubject(row, tag);

  // A row of dummies only is either redundant (constant 0) or contradicts required equations.
  if (!subject.isValid() && allDummies(row)) {
    if (!nearZero(row.constant())) throw UnsatisfiableConstraint();
    subject = tag.marker;
  }

  if (!subject.isValid()) {
    if (!addWithArtificialVariable(row)) {
      // Phase one may have moved the basis; the solution must stay optimal for the constraints kept.
      infeasibleRows_.clear();
      optimize(objective_);
      throw UnsatisfiableConstraint();
    }
  } else {
    row.solveFor(subject);
    substitute(subject, row);
    rows_[subject] = std::move(row);
  }

  constraints_.emplace(constraint, tag);
  optimize(objective_);
}

void SolverImpl::removeConstraint(const Constraint& constraint) {
  auto it = constraints_.find(constraint);
  if (it == constraints_.end()) throw UnknownConstraint();
  const Tag tag = it->second;
  constraints_.erase(it);

  removeConstraintEffects(constraint, tag);

  // The marker is basic: dropping its row drops the constraint. Otherwise pivot it into the basis first.
  auto rowIt = rows_.find(tag.marker);
  if (rowIt != rows_.end()) {
    rows_.erase(rowIt);
  } else {
    auto leaving = markerLeavingRow(tag.marker);
    if (leaving == rows_.end()) throw InternalSolverError("failed to find leaving row");
    const Symbol leavingSymbol = leaving->first;
    Row row = std::move(leaving->second);
    rows_.erase(leaving);
    row.solveFor(leavingSymbol, tag.marker);
    substitute(tag.marker, row);
  }
  optimize(objective_);
}

void SolverImpl::addEditVariable(const Variable& variable, double strength) {
  if (edits_.count(variable) != 0) throw DuplicateEditVariable();
  strength = strength::clip(strength);
  if (strength >= strength::required) throw BadRequiredStrength();
  Constraint constraint(Expression(variable), RelationalOperator::Equal, strength);
  addConstraint(constraint);
  edits_.emplace(variable, EditInfo{constraints_.at(constraint), constraint, 0.0});
}

void SolverImpl::removeEditVariable(const Variable& variable) {
  auto it = edits_.find(variable);
  if (it == edits_.end()) throw UnknownEditVariable();
  removeConstraint(it->second.constraint);
  edits_.erase(it);
}

void SolverImpl::suggestValue(const Variable& variable, double value) {
  auto it = edits_.find(variable);
  if (it == edits_.end()) throw UnknownEditVariable();
  EditInfo& info = it->second;
  const double delta = value - info.constant;
  info.constant = value;

  // The edit constraint is `v - c = e+ - e-`: moving c shows up in whichever of its error symbols is
  // basic, or in every row that mentions the marker.
  auto markerRow = rows_.find(info.tag.marker);
  if (markerRow != rows_.end()) {
    if (markerRow->second.add(-delta) < 0.0) infeasibleRows_.push_back(markerRow->first);
    dualOptimize();
    return;
  }
  auto otherRow = rows_.find(info.tag.other);
  if (otherRow != rows_.end()) {
    if (otherRow->second.add(delta) < 0.0) infeasibleRows_.push_back(otherRow->first);
    dualOptimize();
    return;
  }
  for (auto& [symbol, row] : rows_) {
    const double c = row.coefficientFor(info.tag.marker);
    if (c != 0.0 && row.add(delta * c) < 0.0 && !symbol.isExternal()) infeasibleRows_.push_back(symbol);
  }
  dualOptimize();
}

void SolverImpl::updateVariables() {
  for (auto& [variable, symbol] : variables_) {
    auto it = rows_.find(symbol);
    Variable v = variable;
    v.setValue(it == rows_.end() ? 0.0 : it->second.constant());
  }
}

void SolverImpl::reset() {
  constraints_.clear();
  rows_.clear();
  variables_.clear();
  edits_.clear();
  infeasibleRows_.clear();
  objective_ = Row();
  artificial_.reset();
  nextSymbolId_ = 0;
}

std::string SolverImpl::dump() const {
  std::ostringstream out;
  out << "Objective\n---------\n";
  printRow(out, objective_);
  out << "\nTableau\n-------\n";
  for (const auto& [symbol, row] : rows_) {
    out << typeName(symbol.type()) << symbol.id() << " | ";
    printRow(out, row);
  }
  out << "\nInfeasible\n----------\n";
  for (const auto& symbol : infeasibleRows_) out << typeName(symbol.type()) << symbol.id() << "\n";
  out << "\nVariables\n---------\n";
  for (const auto& [variable, symbol] : variables_) {
    out << (variable.name().empty() ? "<unnamed>" : variable.name()) << " = " << typeName(symbol.type())
        << symbol.id() << "\n";
  }
  out << "\nEdits: " << edits_.size() << "\nConstraints: " << constraints_.size() << "\n";
  return out.str();
}

Symbol SolverImpl::symbolFor(const Variable& variable) {
  auto it = variables_.find(variable);
  if (it != variables_.end()) return it->second;
  const Symbol symbol = makeSymbol(Symbol::Type::External);
  variables_.emplace(variable, symbol);
  return symbol;
}

// Turns the constraint into a row over the current parametric symbols, adding the slack, error and dummy
// symbols its relation and strength call for.
Row SolverImpl::createRow(const Constraint& constraint, Tag& tag) {
  const Expression& expression = constraint.expression();
  Row row(expression.constant);
  for (const auto& term : expression.terms) {
    if (nearZero(term.coefficient)) continue;
    const Symbol symbol = symbolFor(term.variable);
    auto basic = rows_.find(symbol);
    if (basic != rows_.end()) {
      row.insert(basic->second, term.coefficient);
    } else {
      row.insert(symbol, term.coefficient);
    }
  }

  const double strength = constraint.strength();
  const bool required = strength >= strength::required;
  switch (constraint.op()) {
    case RelationalOperator::LessOrEqual:
    case RelationalOperator::GreaterOrEqual: {
      const double coefficient = constraint.op() == RelationalOperator::LessOrEqual ? 1.0 : -1.0;
      const Symbol slack = makeSymbol(Symbol::Type::Slack);
      tag.marker = slack;
      row.insert(slack, coefficient);
      if (!required) {
        const Symbol error = makeSymbol(Symbol::Type::Error);
        tag.other = error;
        row.insert(error, -coefficient);
        objective_.insert(error, strength);
      }
      break;
    }
    case RelationalOperator::Equal: {
      if (!required) {
        const Symbol plus = makeSymbol(Symbol::Type::Error);
        const Symbol minus = makeSymbol(Symbol::Type::Error);
        tag.marker = plus;
        tag.other = minus;
        row.insert(plus, -1.0);
        row.insert(minus, 1.0);
        objective_.insert(plus, strength);
        objective_.insert(minus, strength);
      } else {
        const Symbol dummy = makeSymbol(Symbol::Type::Dummy);
        tag.marker = dummy;
        row.insert(dummy);
      }
      break;
    }
  }
  // The basic value of a row must not be negative.
  if (row.constant() < 0.0) row.reverseSign();
  return row;
}

// The symbol the new row is solved for: any external symbol, else a new slack or error symbol with a
// negative coefficient (so its value stays ≥ 0). Invalid when none qualifies.
Symbol SolverImpl::chooseSubject(const Row& row, const Tag& tag) {
  for (const auto& [symbol, c] : row.cells()) {
    if (symbol.isExternal()) return symbol;
  }
  if (tag.marker.isPivotable() && row.coefficientFor(tag.marker) < 0.0) return tag.marker;
  if (tag.other.isPivotable() && row.coefficientFor(tag.other) < 0.0) return tag.other;
  return Symbol();
}

bool SolverImpl::allDummies(const Row& row) {
  for (const auto& [symbol, c] : row.cells()) {
    if (!symbol.isDummy()) return false;
  }
  return true;
}

// Phase one of the simplex method for a row without a usable subject: minimise an artificial variable
// standing for the row; the constraint can hold exactly when the minimum is zero.
bool SolverImpl::addWithArtificialVariable(const Row& row) {
  const Symbol art = makeSymbol(Symbol::Type::Slack);
  rows_[art] = row;
  artificial_ = std::make_unique<Row>(row);

  optimize(*artificial_);
  const bool success = nearZero(artificial_->constant());
  artificial_.reset();

  auto it = rows_.find(art);
  if (!success) {
    // The artificial variable stays positive, so it is basic: dropping its row restores a tableau
    // equivalent to the one before the call. Pivoting it out instead (as for success) would keep the
    // violated row as a definition of some other symbol and corrupt the system.
    if (it != rows_.end()) rows_.erase(it);
    for (auto& [symbol, r] : rows_) r.remove(art);
    objective_.remove(art);
    return false;
  }
  if (it != rows_.end()) {
    Row artRow = std::move(it->second);
    rows_.erase(it);
    if (artRow.cells().empty()) return success;
    const Symbol entering = anyPivotableSymbol(artRow);
    if (!entering.isValid()) return false;
    artRow.solveFor(art, entering);
    substitute(entering, artRow);
    rows_[entering] = std::move(artRow);
  }

  for (auto& [symbol, r] : rows_) r.remove(art);
  objective_.remove(art);
  return success;
}

void SolverImpl::substitute(const Symbol& symbol, const Row& row) {
  for (auto& [basic, r] : rows_) {
    r.substitute(symbol, row);
    if (!basic.isExternal() && r.constant() < 0.0) infeasibleRows_.push_back(basic);
  }
  objective_.substitute(symbol, row);
  if (artificial_) artificial_->substitute(symbol, row);
}

// Primal simplex: pivot while the objective can still decrease.
void SolverImpl::optimize(Row& objective) {
  while (true) {
    const Symbol entering = enteringSymbol(objective);
    if (!entering.isValid()) return;
    auto leaving = leavingRow(entering);
    if (leaving == rows_.end()) throw InternalSolverError("the objective is unbounded");
    const Symbol leavingSymbol = leaving->first;
    Row row = std::move(leaving->second);
    rows_.erase(leaving);
    row.solveFor(leavingSymbol, entering);
    substitute(entering, row);
    rows_[entering] = std::move(row);
  }
}

// Dual simplex: restores feasibility after edit suggestions while keeping the objective optimal.
void SolverImpl::dualOptimize() {
  while (!infeasibleRows_.empty()) {
    const Symbol leavingSymbol = infeasibleRows_.back();
    infeasibleRows_.pop_back();
    auto it = rows_.find(leavingSymbol);
    if (it == rows_.end() || nearZero(it->second.constant()) || it->second.constant() >= 0.0) continue;
    const Symbol entering = dualEnteringSymbol(it->second);
    if (!entering.isValid()) throw InternalSolverError("dual optimize failed");
    Row row = std::move(it->second);
    rows_.erase(it);
    row.solveFor(leavingSymbol, entering);
    substitute(entering, row);
    rows_[entering] = std::move(row);
  }
}

Symbol SolverImpl::enteringSymbol(const Row& objective) const {
  for (const auto& [symbol, c] : objective.cells()) {
    if (!symbol.isDummy() && c < 0.0) return symbol;
  }
  return Symbol();
}

Symbol SolverImpl::dualEnteringSymbol(const Row& row) const {
  Symbol entering;
  double ratio = std::numeric_limits<double>::max();
  for (const auto& [symbol, c] : row.cells()) {
    if (c > 0.0 && !symbol.isDummy()) {
      const double r = objective_.coefficientFor(symbol) / c;
      if (r < ratio) {
        ratio = r;
        entering = symbol;
      }
    }
  }
  return entering;
}

Symbol SolverImpl::anyPivotableSymbol(const Row& row) {
  for (const auto& [symbol, c] : row.cells()) {
    if (symbol.isPivotable()) return symbol;
  }
  return Symbol();
}

// The row that limits how far `entering` can grow: the minimum ratio test over restricted rows.
std::map<Symbol, Row>::iterator SolverImpl::leavingRow(const Symbol& entering) {
  double ratio = std::numeric_limits<double>::max();
  auto found = rows_.end();
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    if (it->first.isExternal()) continue;
    const double c = it->second.coefficientFor(entering);
    if (c < 0.0) {
      const double r = -it->second.constant() / c;
      if (r < ratio) {
        ratio = r;
        found = it;
      }
    }
  }
  return found;
}

// Chooses the row to pivot a non-basic marker into the basis when its constraint is removed: a
// restricted row where the marker has a negative coefficient (smallest ratio), else one with a positive
// coefficient, else an unrestricted row.
std::map<Symbol, Row>::iterator SolverImpl::markerLeavingRow(const Symbol& marker) {
  const double dmax = std::numeric_limits<double>::max();
  double r1 = dmax;
  double r2 = dmax;
  auto first = rows_.end();
  auto second = rows_.end();
  auto third = rows_.end();
  for (auto it = rows_.begin(); it != rows_.end(); ++it) {
    const double c = it->second.coefficientFor(marker);
    if (c == 0.0) continue;
    if (it->first.isExternal()) {
      third = it;
    } else if (c < 0.0) {
      const double r = -it->second.constant() / c;
      if (r < r1) {
        r1 = r;
        first = it;
      }
    } else {
      const double r = it->second.constant() / c;
      if (r < r2) {
        r2 = r;
        second = it;
      }
    }
  }
  if (first != rows_.end()) return first;
  if (second != rows_.end()) return second;
  return third;
}

void SolverImpl::removeConstraintEffects(const Constraint& constraint, const Tag& tag) {
  if (tag.marker.isError()) removeMarkerEffects(tag.marker, constraint.strength());
  if (tag.other.isError()) removeMarkerEffects(tag.other, constraint.strength());
}

void SolverImpl::removeMarkerEffects(const Symbol& marker, double strength) {
  auto it = rows_.find(marker);
  if (it != rows_.end()) {
    objective_.insert(it->second, -strength);
  } else {
    objective_.insert(marker, -strength);
  }
}

}  // namespace kavrel::platform::ui::cassowary
