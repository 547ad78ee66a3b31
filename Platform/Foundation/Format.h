#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace kavrel::platform::foundation {

// A format string and its arguments don't match: a conversion the formatter doesn't know, an argument
// of the wrong kind, too few or too many arguments. Where Objective-C would print garbage or crash,
// the formatter throws this.
class FormatError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

namespace format_detail {

// One argument, reduced to what the conversions need. Strings are viewed, not copied: the arguments
// outlive the formatting call.
struct Arg {
  enum class Kind : uint8_t { kSigned, kUnsigned, kChar, kBool, kDouble, kString, kNull };
  Kind kind = Kind::kNull;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string_view text;
  std::string owned;  // a description made for this call; `text` is empty then
  bool isOwned = false;
  std::string_view str() const { return isOwned ? std::string_view(owned) : text; }
};

template <typename T>
concept Describable = requires(const T& v) {
  { v.description() } -> std::convertible_to<std::string>;
};
template <typename T>
concept PointerToDescribable = requires(const T& p) {
  { p->description() } -> std::convertible_to<std::string>;
  static_cast<bool>(p);
};
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename>
inline constexpr bool kAlwaysFalse = false;

inline Arg nullArg() { return Arg{}; }
inline Arg stringArg(std::string_view s) {
  Arg a;
  a.kind = Arg::Kind::kString;
  a.text = s;
  return a;
}
inline Arg ownedArg(std::string s) {
  Arg a;
  a.kind = Arg::Kind::kString;
  a.owned = std::move(s);
  a.isOwned = true;
  return a;
}

template <typename T>
Arg makeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  Arg a;
  if constexpr (std::is_same_v<U, bool>) {
    a.kind = Arg::Kind::kBool;
    a.i = v ? 1 : 0;
  } else if constexpr (std::is_same_v<U, char>) {
    a.kind = Arg::Kind::kChar;
    a.i = static_cast<unsigned char>(v);
  } else if constexpr (std::is_enum_v<U>) {
    return makeArg(static_cast<std::underlying_type_t<U>>(v));
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    a.kind = Arg::Kind::kSigned;
    a.i = static_cast<int64_t>(v);
  } else if constexpr (std::is_integral_v<U>) {
    a.kind = Arg::Kind::kUnsigned;
    a.u = static_cast<uint64_t>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    a.kind = Arg::Kind::kDouble;
    a.d = static_cast<double>(v);
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return nullArg();
  } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
    return stringArg(std::string_view(v));  // an array is never null
  } else if constexpr (std::is_same_v<std::decay_t<U>, const char*> ||
                       std::is_same_v<std::decay_t<U>, char*>) {
    return v == nullptr ? nullArg() : stringArg(std::string_view(v));
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return stringArg(std::string_view(v));
  } else if constexpr (IsOptional<U>::value) {
    return v.has_value() ? makeArg(*v) : nullArg();
  } else if constexpr (Describable<U>) {
    return ownedArg(std::string(v.description()));
  } else if constexpr (PointerToDescribable<U>) {
    return v ? ownedArg(std::string(v->description())) : nullArg();
  } else {
    static_assert(kAlwaysFalse<U>, "stringWithFormat: this argument type has no textual form");
  }
  return a;
}

std::string format(std::string_view fmt, const Arg* args, size_t count);

}  // namespace format_detail

// Objective-C's stringWithFormat:, checked. Text outside conversions is copied byte for byte (the
// system's Chinese texts included). Conversions: %@ (strings, "(null)" for null pointers and empty
// optionals, integers in decimal, doubles as NSNumber describes them, objects with a `description()`),
// %d %i (integers, chars, bools), %u %x %X %o (integers; negatives wrap at the length modifier's width
// as in C), %f %F %e %E %g %G (floating point only), %s (strings), %c (chars, code points), %%; with
// the flags - + space 0 #, a width, a precision and the length modifiers hh h l ll q z t j L. Any
// integer type may meet any integer length modifier: values are never truncated to the modifier.
// Numbers use "." whatever the process locale. Returns the text; throws FormatError on any mismatch.
// Thread-safe.
template <typename... Args>
std::string stringWithFormat(std::string_view fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return format_detail::format(fmt, nullptr, 0);
  } else {
    const format_detail::Arg packed[] = {format_detail::makeArg(args)...};
    return format_detail::format(fmt, packed, sizeof...(Args));
  }
}

}  // namespace kavrel::platform::foundation
