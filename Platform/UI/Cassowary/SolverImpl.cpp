#include "Platform/UI/Cassowary/SolverImpl.h"

#include <algorithm>
#include <cmath>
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
  basisFacts_.known = false;

  // Creating the row may insert error symbols into the objective; only required constraints can fail
  // below, and those insert none, so a failure leaves an equivalent tableau.
  Tag tag;
  tag.constant = constraint.expression().constant;
  const uint64_t lastOldSymbol = nextSymbolId_;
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
    if (subject.id() > lastOldSymbol) {
      // A symbol made for this constraint (a variable seen for the first time, or its own slack or
      // error) is in no row yet: only the objective may hold it. Building a system adds most of its
      // constraints this way, and scanning every row for each of them cost more than the rest.
      objective_.substitute(subject, row);
    } else {
      substitute(subject, row);
    }
    rows_.put(subject, std::move(row));
  }

  constraints_.emplace(constraint, tag);
  optimize(objective_);
}

void SolverImpl::removeConstraint(const Constraint& constraint) {
  auto it = constraints_.find(constraint);
  if (it == constraints_.end()) throw UnknownConstraint();
  const Tag tag = it->second;
  constraints_.erase(it);
  basisFacts_.known = false;

  removeConstraintEffects(constraint, tag);

  // The marker is basic: dropping its row drops the constraint. Otherwise pivot it into the basis first.
  if (!rows_.erase(tag.marker)) {
    // Every row is a combination of the constraints' equations, and the marker and the other error
    // symbol occur in this constraint's equation only, always together: when the other is basic, its
    // row is the only one that holds the marker (anywhere else the marker is rounding noise).
    const Row* otherRow = tag.other.isValid() ? rows_.find(tag.other) : nullptr;
    const Symbol leaving = otherRow != nullptr && otherRow->coefficientFor(tag.marker) != 0.0
                               ? tag.other
                               : markerLeavingRow(tag.marker);
    if (!leaving.isValid()) throw InternalSolverError("failed to find leaving row");
    Row row = rows_.take(leaving);
    row.solveFor(leaving, tag.marker);
    substitute(tag.marker, row);
  }
  // For the same reason, once the marker's row is gone the other error symbol has no place left in the
  // tableau; what remains of it is rounding noise. Left in, noise of either sign lingers in the
  // objective (whose coefficients are sums of strengths twelve orders of magnitude apart, so their
  // errors exceed the zero tolerance): a slightly negative cost makes the symbol enter, no row bounds
  // it, and the next optimisation fails as unbounded.
  if (tag.other.isValid()) {
    rows_.erase(tag.other);
    for (const auto& entry : rows_.entries()) rows_.at(entry).remove(tag.other);
    objective_.remove(tag.other);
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
  basisFacts_.known = false;

  // The edit constraint is `v - c = e+ - e-`: moving c shows up in whichever of its error symbols is
  // basic, or in every row that mentions the marker.
  if (Row* markerRow = rows_.find(info.tag.marker)) {
    if (markerRow->add(-delta) < 0.0) infeasibleRows_.push_back(info.tag.marker);
    dualOptimize();
    return;
  }
  if (Row* otherRow = rows_.find(info.tag.other)) {
    if (otherRow->add(delta) < 0.0) infeasibleRows_.push_back(info.tag.other);
    dualOptimize();
    return;
  }
  for (const auto& entry : rows_.entries()) {
    Row& row = rows_.at(entry);
    const double c = row.coefficientFor(info.tag.marker);
    if (c != 0.0 && row.add(delta * c) < 0.0 && !entry.symbol.isExternal()) {
      infeasibleRows_.push_back(entry.symbol);
    }
  }
  dualOptimize();
}

void SolverImpl::updateVariables() {
  for (auto& [variable, symbol] : variables_) {
    const Row* row = rows_.find(symbol);
    Variable v = variable;
    v.setValue(row == nullptr ? 0.0 : row->constant());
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
  basisFacts_.known = false;
}

Solver::ConstantChange SolverImpl::changeConstant(const Constraint& constraint, double constant) {
  auto it = constraints_.find(constraint);
  if (it == constraints_.end()) throw UnknownConstraint();
  Tag& tag = it->second;
  const double delta = constant - tag.constant;
  if (delta == 0.0) return Solver::ConstantChange::Changed;
  // The constraint's row was `expression + m × marker + o × other = 0` (see createRow). A new constant
  // is the old row with the marker (or the other error symbol) shifted by −delta / m: the shifted
  // symbol's own row if it is basic, else every row (and the objective) it appears in. No symbol
  // enters or leaves the basis, so the objective stays optimal; the change is taken when every
  // restricted row stays feasible and the optimum stays the only one, so that removing and adding the
  // constraint could not have settled elsewhere.
  const bool required = constraint.strength() >= strength::required;
  double markerCoefficient = 1.0;
  double otherCoefficient = 0.0;
  switch (constraint.op()) {
    case RelationalOperator::LessOrEqual:
      otherCoefficient = -1.0;
      break;
    case RelationalOperator::GreaterOrEqual:
      markerCoefficient = -1.0;
      otherCoefficient = 1.0;
      break;
    case RelationalOperator::Equal:
      if (!required) {
        markerCoefficient = -1.0;
        otherCoefficient = 1.0;
      }
      break;
  }
  Row* basicRow = nullptr;
  double shift = 0.0;
  if (Row* row = rows_.find(tag.marker)) {
    // A basic dummy belongs to a redundant equation: another constant may contradict the rest.
    if (tag.marker.isDummy()) return Solver::ConstantChange::NeedsPivot;
    basicRow = row;
    shift = -delta / markerCoefficient;
  } else if (Row* otherRow = tag.other.isValid() ? rows_.find(tag.other) : nullptr) {
    basicRow = otherRow;
    shift = -delta / otherCoefficient;
  } else {
    shift = delta / markerCoefficient;
  }
  // The constant a row gets: computed here exactly as applied below.
  auto next = [&](const Row& row) {
    if (basicRow != nullptr) return &row == basicRow ? row.constant() + shift : row.constant();
    const double c = row.coefficientFor(tag.marker);
    return c == 0.0 ? row.constant() : row.constant() + c * shift;
  };
  if (const auto verdict = staysOnlyOptimum(next); verdict != Solver::ConstantChange::Changed) return verdict;

  if (basicRow != nullptr) {
    basicRow->add(shift);
  } else {
    for (const auto& entry : rows_.entries()) {
      Row& row = rows_.at(entry);
      const double c = row.coefficientFor(tag.marker);
      if (c != 0.0) row.add(c * shift);
    }
    const double c = objective_.coefficientFor(tag.marker);
    if (c != 0.0) objective_.add(c * shift);
  }
  tag.constant = constant;
  return Solver::ConstantChange::Changed;
}

const SolverImpl::BasisFacts& SolverImpl::basisFacts() {
  if (!basisFacts_.known) {
    basisFacts_.known = true;
    basisFacts_.freeVariable = false;
    basisFacts_.freeSymbols.clear();
    for (const auto& entry : rows_.entries()) {
      for (const auto& [symbol, c] : rows_.at(entry).cells()) {
        if (symbol.isDummy()) continue;
        if (symbol.isExternal()) {
          basisFacts_.freeVariable = true;
          basisFacts_.freeSymbols.clear();
          return basisFacts_;
        } else if (!(objective_.coefficientFor(symbol) > 0.0)) {
          basisFacts_.freeSymbols.push_back(symbol);
        }
      }
    }
    auto& free = basisFacts_.freeSymbols;
    std::sort(free.begin(), free.end());
    free.erase(std::unique(free.begin(), free.end()), free.end());
  }
  return basisFacts_;
}

template <typename NextConstant>
Solver::ConstantChange SolverImpl::staysOnlyOptimum(const NextConstant& next) {
  // Feasibility first: it is the cheaper test, and a refused change is followed by a removal and an
  // addition that change the basis, so facts gathered for it would be thrown away.
  for (const auto& entry : rows_.entries()) {
    if (entry.symbol.isExternal()) continue;
    const double constant = next(rows_.at(entry));
    // A basic dummy is a redundant equation, held only while its row is zero: a change that moves the
    // row makes the equations contradict each other, which removing and adding reports.
    if (entry.symbol.isDummy() ? !nearZero(constant) : constant < 0.0 && !nearZero(constant)) {
      return Solver::ConstantChange::NeedsPivot;
    }
  }
  const BasisFacts& facts = basisFacts();
  if (facts.freeVariable) return Solver::ConstantChange::Ambiguous;
  const auto& free = facts.freeSymbols;
  if (free.empty()) return Solver::ConstantChange::Changed;
  blocked_.assign(free.size(), 0);
  size_t blockedCount = 0;
  auto freeIndex = [&](const Symbol& symbol) -> ptrdiff_t {
    auto it = std::lower_bound(free.begin(), free.end(), symbol);
    return it != free.end() && *it == symbol ? it - free.begin() : -1;
  };
  for (const auto& entry : rows_.entries()) {
    if (entry.symbol.isExternal()) continue;
    const Row& row = rows_.at(entry);
    if (next(row) != 0.0) continue;
    // A row at zero that only falls as its free symbols grow holds every one of them at zero.
    bool holds = true;
    for (const auto& [symbol, c] : row.cells()) {
      if (c > 0.0 && freeIndex(symbol) >= 0) {
        holds = false;
        break;
      }
    }
    if (!holds) continue;
    for (const auto& [symbol, c] : row.cells()) {
      const ptrdiff_t i = freeIndex(symbol);
      if (i >= 0 && blocked_[i] == 0) {
        blocked_[i] = 1;
        ++blockedCount;
      }
    }
  }
  return blockedCount == free.size() ? Solver::ConstantChange::Changed : Solver::ConstantChange::Ambiguous;
}

std::string SolverImpl::dump() const {
  std::ostringstream out;
  out << "Objective\n---------\n";
  printRow(out, objective_);
  out << "\nTableau\n-------\n";
  for (const auto& entry : rows_.entries()) {
    out << typeName(entry.symbol.type()) << entry.symbol.id() << " | ";
    printRow(out, rows_.at(entry));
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
  row.reserve(expression.terms.size() + 4);
  for (const auto& term : expression.terms) {
    if (nearZero(term.coefficient)) continue;
    const Symbol symbol = symbolFor(term.variable);
    if (const Row* basic = rows_.find(symbol)) {
      row.insert(*basic, term.coefficient);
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
  rows_.put(art, row);
  artificial_ = std::make_unique<Row>(row);

  optimize(*artificial_);
  const bool success = nearZero(artificial_->constant());
  artificial_.reset();

  const bool artBasic = rows_.find(art) != nullptr;
  if (!success) {
    // The artificial variable stays positive, so it is basic: dropping its row restores a tableau
    // equivalent to the one before the call. Pivoting it out instead (as for success) would keep the
    // violated row as a definition of some other symbol and corrupt the system.
    rows_.erase(art);
    for (const auto& entry : rows_.entries()) rows_.at(entry).remove(art);
    objective_.remove(art);
    return false;
  }
  if (artBasic) {
    Row artRow = rows_.take(art);
    if (artRow.cells().empty()) return success;
    const Symbol entering = anyPivotableSymbol(artRow);
    if (!entering.isValid()) return false;
    artRow.solveFor(art, entering);
    substitute(entering, artRow);
    rows_.put(entering, std::move(artRow));
  }

  for (const auto& entry : rows_.entries()) rows_.at(entry).remove(art);
  objective_.remove(art);
  return success;
}

void SolverImpl::substitute(const Symbol& symbol, const Row& row) {
  for (const auto& entry : rows_.entries()) {
    Row& r = rows_.at(entry);
    if (r.mayHold(symbol)) r.substitute(symbol, row);
    if (!entry.symbol.isExternal() && r.constant() < 0.0) infeasibleRows_.push_back(entry.symbol);
  }
  objective_.substitute(symbol, row);
  if (artificial_) artificial_->substitute(symbol, row);
}

// Primal simplex: pivot while the objective can still decrease.
//
// The objective is a sum of weighted errors, none negative, so it has a lower bound, and a symbol that
// no row bounds cannot truly lower it: its negative cost is rounding error. The objective's
// coefficients are sums of strengths up to twelve orders of magnitude apart, so a cost that should
// cancel to zero keeps the rounding error of the largest strength it met, far above a row's zero
// tolerance (a variable that only a removed constraint held is such a symbol). That cost is zero, and
// is made so; a cost too large to be rounding error means a broken tableau.
void SolverImpl::optimize(Row& objective) {
  while (true) {
    const Symbol entering = enteringSymbol(objective);
    if (!entering.isValid()) return;
    const Symbol leaving = leavingRow(entering);
    if (!leaving.isValid()) {
      constexpr double kRoundingError = 1.0e-12;
      double largest = 0.0;
      for (const auto& cell : objective.cells()) largest = std::max(largest, std::abs(cell.second));
      if (-objective.coefficientFor(entering) > largest * kRoundingError) {
        throw InternalSolverError("the objective is unbounded");
      }
      objective.remove(entering);
      continue;
    }
    pivot(leaving, entering);
  }
}

void SolverImpl::pivot(const Symbol& leaving, const Symbol& entering) {
  Row row = rows_.take(leaving);
  row.solveFor(leaving, entering);
  substitute(entering, row);
  rows_.put(entering, std::move(row));
}

// Dual simplex: restores feasibility after edit suggestions while keeping the objective optimal.
void SolverImpl::dualOptimize() {
  while (!infeasibleRows_.empty()) {
    const Symbol leavingSymbol = infeasibleRows_.back();
    infeasibleRows_.pop_back();
    const Row* row = rows_.find(leavingSymbol);
    if (row == nullptr || nearZero(row->constant()) || row->constant() >= 0.0) continue;
    const Symbol entering = dualEnteringSymbol(*row);
    if (!entering.isValid()) throw InternalSolverError("dual optimize failed");
    pivot(leavingSymbol, entering);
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
Symbol SolverImpl::leavingRow(const Symbol& entering) const {
  double ratio = std::numeric_limits<double>::max();
  Symbol found;
  for (const auto& entry : rows_.entries()) {
    if (entry.symbol.isExternal()) continue;
    const Row& row = rows_.at(entry);
    const double c = row.coefficientFor(entering);
    if (c < 0.0) {
      const double r = -row.constant() / c;
      if (r < ratio) {
        ratio = r;
        found = entry.symbol;
      }
    }
  }
  return found;
}

// Chooses the row to pivot a non-basic marker into the basis when its constraint is removed: the row
// of a redundant equation that repeats the constraint, else a restricted row where the marker has a
// negative coefficient (smallest ratio), else one with a positive coefficient, else an unrestricted row.
//
// A basic dummy says that its equation follows from the ones whose dummies its row holds; the tableau
// enforces it only while that row holds nothing but dummies (at zero). Pivoting the removed marker
// through any other row would leave the redundant equation's row with slack or error symbols in it and
// a value the solver never holds at zero: an equation that stays would silently stop holding. Through
// the dummy row, the redundant equation simply takes the removed one's place.
Symbol SolverImpl::markerLeavingRow(const Symbol& marker) const {
  const double dmax = std::numeric_limits<double>::max();
  double r1 = dmax;
  double r2 = dmax;
  Symbol first;
  Symbol second;
  Symbol third;
  for (const auto& entry : rows_.entries()) {
    const Row& row = rows_.at(entry);
    const double c = row.coefficientFor(marker);
    if (c == 0.0) continue;
    if (entry.symbol.isDummy()) return entry.symbol;
    if (entry.symbol.isExternal()) {
      third = entry.symbol;
    } else if (c < 0.0) {
      const double r = -row.constant() / c;
      if (r < r1) {
        r1 = r;
        first = entry.symbol;
      }
    } else {
      const double r = row.constant() / c;
      if (r < r2) {
        r2 = r;
        second = entry.symbol;
      }
    }
  }
  if (first.isValid()) return first;
  if (second.isValid()) return second;
  return third;
}

void SolverImpl::removeConstraintEffects(const Constraint& constraint, const Tag& tag) {
  if (tag.marker.isError()) removeMarkerEffects(tag.marker, constraint.strength());
  if (tag.other.isError()) removeMarkerEffects(tag.other, constraint.strength());
}

void SolverImpl::removeMarkerEffects(const Symbol& marker, double strength) {
  if (const Row* row = rows_.find(marker)) {
    objective_.insert(*row, -strength);
  } else {
    objective_.insert(marker, -strength);
  }
}

// --- RowTable -------------------------------------------------------------------------------------

std::vector<SolverImpl::RowTable::Entry>::const_iterator SolverImpl::RowTable::lowerBound(
    const Symbol& symbol) const {
  return std::lower_bound(index_.begin(), index_.end(), symbol,
                          [](const Entry& entry, const Symbol& s) { return entry.symbol < s; });
}

Row* SolverImpl::RowTable::find(const Symbol& symbol) {
  return const_cast<Row*>(static_cast<const RowTable*>(this)->find(symbol));
}

const Row* SolverImpl::RowTable::find(const Symbol& symbol) const {
  auto it = lowerBound(symbol);
  return it != index_.end() && it->symbol == symbol ? &pool_[it->slot] : nullptr;
}

void SolverImpl::RowTable::put(const Symbol& symbol, Row row) {
  auto it = lowerBound(symbol);
  if (it != index_.end() && it->symbol == symbol) {
    pool_[it->slot] = std::move(row);
    return;
  }
  uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
    pool_[slot] = std::move(row);
  } else {
    slot = static_cast<uint32_t>(pool_.size());
    pool_.push_back(std::move(row));
  }
  index_.insert(it, Entry{symbol, slot});
}

Row SolverImpl::RowTable::take(const Symbol& symbol) {
  auto it = lowerBound(symbol);
  Row row = std::move(pool_[it->slot]);
  pool_[it->slot] = Row();
  free_.push_back(it->slot);
  index_.erase(it);
  return row;
}

bool SolverImpl::RowTable::erase(const Symbol& symbol) {
  auto it = lowerBound(symbol);
  if (it == index_.end() || !(it->symbol == symbol)) return false;
  pool_[it->slot] = Row();
  free_.push_back(it->slot);
  index_.erase(it);
  return true;
}

void SolverImpl::RowTable::clear() {
  index_.clear();
  pool_.clear();
  free_.clear();
}

}  // namespace kavrel::platform::ui::cassowary
