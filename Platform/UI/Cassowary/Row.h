#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/UI/Cassowary/Symbol.h"

namespace kavrel::platform::ui::cassowary {

// True for values the solver treats as zero.
inline bool nearZero(double value) {
  constexpr double kEpsilon = 1.0e-8;
  return value < 0 ? -value < kEpsilon : value < kEpsilon;
}

// One row of the tableau: `constant + Σ coefficient × symbol`. In the tableau a row is the value of its
// basic symbol; while a constraint is being added it is an expression equal to zero. Cells are kept
// sorted by symbol, and a coefficient that becomes (near) zero is removed.
class Row {
 public:
  using Cell = std::pair<Symbol, double>;

  Row() = default;
  explicit Row(double constant) : constant_(constant) {}

  double constant() const { return constant_; }
  const std::vector<Cell>& cells() const { return cells_; }

  void reserve(size_t cells) { cells_.reserve(cells); }
  // Adds `value` to the constant; returns the new constant.
  double add(double value) { return constant_ += value; }
  // Adds `coefficient × symbol`.
  void insert(const Symbol& symbol, double coefficient = 1.0);
  // Adds `coefficient × row` (constant included).
  void insert(const Row& row, double coefficient = 1.0);
  void remove(const Symbol& symbol);
  void reverseSign();
  // Turns `0 = this` into `symbol = …`: the symbol leaves the cells and the rest is scaled.
  void solveFor(const Symbol& symbol);
  // Turns `lhs = this` (lhs not in the row) into `rhs = …`.
  void solveFor(const Symbol& lhs, const Symbol& rhs);
  // 0 when the symbol is not in the row.
  double coefficientFor(const Symbol& symbol) const;
  // Replaces `symbol` by the expression `row` (the symbol's definition).
  void substitute(const Symbol& symbol, const Row& row);
  // False when the row surely does not hold `symbol`. Most rows of a tableau don't hold the symbol a
  // pivot substitutes, and this answers for them without searching the cells.
  bool mayHold(const Symbol& symbol) const {
    const uint64_t bit = symbol.id() % kFilterBits;
    return (filter_[bit / 64] >> (bit % 64)) & 1u;
  }

 private:
  static constexpr uint64_t kFilterBits = 256;
  std::vector<Cell>::iterator find(const Symbol& symbol);
  void mark(const Symbol& symbol) {
    const uint64_t bit = symbol.id() % kFilterBits;
    filter_[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  std::vector<Cell> cells_;
  double constant_ = 0.0;
  // A bit per symbol id modulo kFilterBits, set for every symbol in the cells (and possibly for some
  // that left them).
  uint64_t filter_[kFilterBits / 64] = {};
};

}  // namespace kavrel::platform::ui::cassowary
