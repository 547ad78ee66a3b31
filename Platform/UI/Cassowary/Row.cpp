#include "Platform/UI/Cassowary/Row.h"

#include <algorithm>

namespace kavrel::platform::ui::cassowary {

std::vector<Row::Cell>::iterator Row::find(const Symbol& symbol) {
  return std::lower_bound(cells_.begin(), cells_.end(), symbol,
                          [](const Cell& cell, const Symbol& s) { return cell.first < s; });
}

void Row::insert(const Symbol& symbol, double coefficient) {
  auto it = find(symbol);
  if (it != cells_.end() && it->first == symbol) {
    it->second += coefficient;
    if (nearZero(it->second)) cells_.erase(it);
  } else if (!nearZero(coefficient)) {
    cells_.insert(it, {symbol, coefficient});
    mark(symbol);
  }
}

void Row::insert(const Row& row, double coefficient) {
  constant_ += row.constant_ * coefficient;
  // Both cell lists are sorted: one merge instead of a search per cell (substitution is the solver's
  // hot path).
  // The merge goes into a reused buffer and is copied back, so the buffer keeps its capacity and the
  // cells grow only when the row does.
  thread_local std::vector<Cell> merged;
  merged.clear();
  merged.reserve(cells_.size() + row.cells_.size());
  // The filter is rebuilt from the merged cells, which drops the bits of symbols that cancelled out.
  for (auto& word : filter_) word = 0;
  auto a = cells_.begin();
  auto b = row.cells_.begin();
  while (a != cells_.end() || b != row.cells_.end()) {
    if (b == row.cells_.end() || (a != cells_.end() && a->first < b->first)) {
      merged.push_back(*a++);
    } else if (a == cells_.end() || b->first < a->first) {
      const double c = b->second * coefficient;
      if (!nearZero(c)) merged.push_back({b->first, c});
      ++b;
    } else {
      const double c = a->second + b->second * coefficient;
      if (!nearZero(c)) merged.push_back({a->first, c});
      ++a;
      ++b;
    }
  }
  if (merged.size() > cells_.capacity()) cells_.reserve(std::max(merged.size(), 2 * cells_.capacity()));
  cells_.assign(merged.begin(), merged.end());
  for (const auto& cell : cells_) mark(cell.first);
}

void Row::remove(const Symbol& symbol) {
  auto it = find(symbol);
  if (it != cells_.end() && it->first == symbol) cells_.erase(it);
}

void Row::reverseSign() {
  constant_ = -constant_;
  for (auto& cell : cells_) cell.second = -cell.second;
}

void Row::solveFor(const Symbol& symbol) {
  auto it = find(symbol);
  const double coefficient = -1.0 / it->second;
  cells_.erase(it);
  constant_ *= coefficient;
  for (auto& cell : cells_) cell.second *= coefficient;
}

void Row::solveFor(const Symbol& lhs, const Symbol& rhs) {
  insert(lhs, -1.0);
  solveFor(rhs);
}

double Row::coefficientFor(const Symbol& symbol) const {
  if (!mayHold(symbol)) return 0.0;
  auto it = std::lower_bound(cells_.begin(), cells_.end(), symbol,
                             [](const Cell& cell, const Symbol& s) { return cell.first < s; });
  return it != cells_.end() && it->first == symbol ? it->second : 0.0;
}

void Row::substitute(const Symbol& symbol, const Row& row) {
  if (!mayHold(symbol)) return;
  auto it = find(symbol);
  if (it == cells_.end() || !(it->first == symbol)) return;
  const double coefficient = it->second;
  cells_.erase(it);
  insert(row, coefficient);
}

}  // namespace kavrel::platform::ui::cassowary
