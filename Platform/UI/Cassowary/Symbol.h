#pragma once

#include <cstdint>

namespace kavrel::platform::ui::cassowary {

// A column of the simplex tableau. External symbols stand for the user's variables; slack symbols turn
// inequalities into equations; error symbols measure how far an optional constraint is violated; dummy
// symbols mark required equations (they never enter the basis). Symbols are compared by id, which is
// also their creation order, so iteration over a tableau is deterministic.
class Symbol {
 public:
  enum class Type : uint8_t { Invalid, External, Slack, Error, Dummy };

  Symbol() = default;
  Symbol(Type type, uint64_t id) : id_(id), type_(type) {}

  uint64_t id() const { return id_; }
  Type type() const { return type_; }
  bool isValid() const { return type_ != Type::Invalid; }
  // Slack and error symbols may be pivoted on; external and dummy ones are not restricted to ≥ 0.
  bool isPivotable() const { return type_ == Type::Slack || type_ == Type::Error; }
  bool isExternal() const { return type_ == Type::External; }
  bool isDummy() const { return type_ == Type::Dummy; }
  bool isError() const { return type_ == Type::Error; }

  bool operator==(const Symbol& other) const { return id_ == other.id_; }
  bool operator<(const Symbol& other) const { return id_ < other.id_; }

 private:
  uint64_t id_ = 0;
  Type type_ = Type::Invalid;
};

}  // namespace kavrel::platform::ui::cassowary
