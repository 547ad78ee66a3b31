#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace kavrel::platform::ui::cassowary {

// An unknown of the system. Copies share one identity (and one value); the solver writes the value when
// asked to update its variables. Not thread-safe: a variable belongs to the thread using its solver.
class Variable {
 public:
  Variable() : Variable(std::string()) {}
  explicit Variable(std::string name) : data_(std::make_shared<Data>(Data{std::move(name), 0.0})) {}

  const std::string& name() const { return data_->name; }
  double value() const { return data_->value; }
  void setValue(double value) { data_->value = value; }

  // Identity, not value: `==` between variables builds a constraint (see Constraint.h).
  bool is(const Variable& other) const { return data_ == other.data_; }
  bool operator<(const Variable& other) const { return data_ < other.data_; }
  const void* identity() const { return data_.get(); }

 private:
  struct Data {
    std::string name;
    double value;
  };
  std::shared_ptr<Data> data_;
};

struct VariableHash {
  size_t operator()(const Variable& v) const { return std::hash<const void*>()(v.identity()); }
};
struct VariableIs {
  bool operator()(const Variable& a, const Variable& b) const { return a.is(b); }
};

}  // namespace kavrel::platform::ui::cassowary
