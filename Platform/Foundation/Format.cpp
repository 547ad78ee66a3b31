/*
 * Renders a printf-style format against a list of typed arguments. The format loop copies literal
 * text, hands each '%' to parseDirective, takes the next argument in order and dispatches on the
 * conversion letter. Numbers are rebuilt as a C format string with a 64-bit length and printed by
 * snprintf in the C locale, while text is cut and padded in UTF-16 units. An unknown conversion, a
 * wrong argument kind, an oversized width or a wrong argument count ends in fail, which throws
 * FormatError naming the directive's offset.
 */
#include "Platform/Foundation/Format.h"

#include <locale.h>

#include <cstdio>

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation::format_detail {
namespace {

using Kind = Arg::Kind;

// Bounds keep a hostile or mistaken width from asking for gigabytes.
constexpr int kMaxWidthOrPrecision = 4096;

// One parsed conversion; width and precision stay -1 when the format gives none, and length holds
// the modifier exactly as written.
struct Directive {
  std::string flags;
  int width = -1;
  int precision = -1;
  std::string length;
  char conversion = 0;
  size_t offset = 0;  // of the '%', for messages
};

[[noreturn]] void fail(const Directive& directive, const std::string& what) {
  throw FormatError("stringWithFormat: " + what + " (conversion at offset " +
                    std::to_string(directive.offset) + ")");
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kSigned:
      return "signed integer";
    case Kind::kUnsigned:
      return "unsigned integer";
    case Kind::kChar:
      return "char";
    case Kind::kBool:
      return "bool";
    case Kind::kDouble:
      return "floating-point number";
    case Kind::kString:
      return "string";
    case Kind::kNull:
      return "null";
  }
  return "?";
}

[[noreturn]] void mismatch(const Directive& directive, const Arg& arg) {
  fail(directive, std::string("a ") + kindName(arg.kind) + " can't be formatted with %" + directive.length +
                      directive.conversion);
}

int readNumber(std::string_view fmt, size_t& pos, const Directive& directive) {
  int value = 0;
  while (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9') {
    value = value * 10 + (fmt[pos++] - '0');
    // Checked after every digit, so the value never nears int overflow: "5000" fails as soon as it
    // reaches 5000.
    if (value > kMaxWidthOrPrecision) fail(directive, "width or precision too large");
  }
  return value;
}

Directive parseDirective(std::string_view fmt, size_t& pos) {
  Directive directive;
  directive.offset = pos;
  ++pos;  // '%'
  while (pos < fmt.size() && std::string_view("-+ 0#").find(fmt[pos]) != std::string_view::npos) {
    directive.flags.push_back(fmt[pos++]);
  }
  if (pos < fmt.size() && fmt[pos] == '*') fail(directive, "'*' widths are not supported");
  if (pos < fmt.size() && fmt[pos] >= '0' && fmt[pos] <= '9')
    directive.width = readNumber(fmt, pos, directive);
  // A '$' right after the digits means the number was an argument position, as in "%1$d", which is
  // refused.
  if (pos < fmt.size() && fmt[pos] == '$') fail(directive, "positional arguments are not supported");
  if (pos < fmt.size() && fmt[pos] == '.') {
    ++pos;
    if (pos < fmt.size() && fmt[pos] == '*') fail(directive, "'*' precisions are not supported");
    // A '.' with no digits leaves the precision at 0, as C reads it.
    directive.precision = readNumber(fmt, pos, directive);
  }
  // Two-letter modifiers come first so that "hh" and "ll" are not read as "h" or "l".
  static constexpr std::string_view kLengths[] = {"hh", "ll", "h", "l", "q", "z", "t", "j", "L"};
  for (std::string_view length : kLengths) {
    if (fmt.substr(pos, length.size()) == length) {
      directive.length = std::string(length);
      pos += length.size();
      break;
    }
  }
  if (pos >= fmt.size()) fail(directive, "the format ends inside a conversion");
  // Any character is accepted here; format checks it against the known conversions.
  directive.conversion = fmt[pos++];
  return directive;
}

// Runs snprintf in the C locale, so the decimal separator is "." whatever the host set.
template <typename T>
std::string cFormat(const std::string& cFormatString, T value) {
  // Made once and shared. uselocale changes only the calling thread, and when newlocale fails the
  // thread's own locale is used unchanged.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  std::string out(128, '\0');
  int needed = std::snprintf(out.data(), out.size(), cFormatString.c_str(), value);
  // snprintf reports the full length without the NUL, so a result over 127 characters gets an
  // exact buffer and a second run.
  if (needed >= 0 && static_cast<size_t>(needed) >= out.size()) {
    out.resize(static_cast<size_t>(needed) + 1);
    needed = std::snprintf(out.data(), out.size(), cFormatString.c_str(), value);
  }
  if (previous != nullptr) uselocale(previous);
  // Drops the NUL and the spare space; a negative snprintf result gives an empty text.
  out.resize(needed < 0 ? 0 : static_cast<size_t>(needed));
  return out;
}

// The directive's own length modifier is never copied: callers pass an "ll" conversion for
// integers, so the C format matches the long long or unsigned long long value actually passed.
std::string cFormatFor(const Directive& directive, const char* lengthAndConversion) {
  std::string s = "%" + directive.flags;
  if (directive.width >= 0) s += std::to_string(directive.width);
  // Appended piece by piece: GCC 12 misreads `"." + std::to_string(...)` as an overlapping copy
  // (-Wrestrict) once it inlines the string operators at -O3.
  if (directive.precision >= 0) {
    s += '.';
    s += std::to_string(directive.precision);
  }
  return s + lengthAndConversion;
}

// Pads a text to the width, counted in UTF-16 units as NSString counts; precision cuts it first.
std::string padText(const Directive& directive, std::string_view text) {
  std::string out = directive.precision >= 0 ? utf16Prefix(text, static_cast<size_t>(directive.precision))
                                             : std::string(text);
  const size_t length = utf16Length(out);
  // The '0' flag has no effect on text; padding is spaces only, put on the right when '-' is
  // given.
  if (directive.width > 0 && length < static_cast<size_t>(directive.width)) {
    const std::string padding(static_cast<size_t>(directive.width) - length, ' ');
    out = directive.flags.find('-') != std::string::npos ? out + padding : padding + out;
  }
  return out;
}

// Only hh, h and no modifier narrow the wrap; every other modifier means 64 bits.
unsigned modifierBits(const std::string& length) {
  if (length == "hh") return 8;
  if (length == "h") return 16;
  if (length.empty()) return 32;
  return 64;
}

std::string formatSigned(const Directive& directive, const Arg& arg) {
  switch (arg.kind) {
    case Kind::kSigned:
    case Kind::kChar:
    case Kind::kBool:
      return cFormat(cFormatFor(directive, "lld"), static_cast<long long>(arg.i));
    case Kind::kUnsigned:
      // An unsigned argument under %d is printed with %llu, so a large value never turns negative.
      return cFormat(cFormatFor(directive, "llu"), static_cast<unsigned long long>(arg.u));
    default:
      mismatch(directive, arg);
  }
}

std::string formatUnsigned(const Directive& directive, const Arg& arg) {
  const char* conversion = directive.conversion == 'u'   ? "llu"
                           : directive.conversion == 'x' ? "llx"
                           : directive.conversion == 'X' ? "llX"
                                                         : "llo";
  uint64_t value = 0;
  switch (arg.kind) {
    case Kind::kUnsigned:
      value = arg.u;
      break;
    case Kind::kSigned:
    case Kind::kChar:
    case Kind::kBool: {
      value = static_cast<uint64_t>(arg.i);
      // A negative value wraps as C does at the modifier's width, unless it doesn't fit there.
      const unsigned bits = modifierBits(directive.length);
      // For example, -1 with %hhx is masked to 0xFF and prints "ff", and with %x it prints
      // "ffffffff"; -300 doesn't fit in 8 bits, so %hhx prints its full 64-bit form
      // "fffffffffffffed4".
      if (arg.i < 0 && bits < 64 && arg.i >= -(int64_t{1} << (bits - 1))) value &= (uint64_t{1} << bits) - 1;
      break;
    }
    default:
      mismatch(directive, arg);
  }
  return cFormat(cFormatFor(directive, conversion), static_cast<unsigned long long>(value));
}

std::string formatDouble(const Directive& directive, const Arg& arg) {
  if (arg.kind != Kind::kDouble) mismatch(directive, arg);
  // Only the conversion letter is passed, without the length modifier, so the double argument
  // matches what snprintf expects even under L.
  const char conversion[2] = {directive.conversion, '\0'};
  return cFormat(cFormatFor(directive, conversion), arg.d);
}

std::string formatObject(const Directive& directive, const Arg& arg) {
  if (!directive.length.empty()) fail(directive, "%@ takes no length modifier");
  switch (arg.kind) {
    case Kind::kString:
      return padText(directive, arg.str());
    case Kind::kNull:
      return padText(directive, "(null)");
    case Kind::kSigned:
      return padText(directive, std::to_string(arg.i));
    case Kind::kUnsigned:
      return padText(directive, std::to_string(arg.u));
    case Kind::kDouble:
      return padText(directive, numberDescription(arg.d));
    // Chars and bools have no %@ form and end up here.
    default:
      mismatch(directive, arg);
  }
}

std::string formatCString(const Directive& directive, const Arg& arg) {
  // Any modifier, such as %ls, is refused.
  if (!directive.length.empty()) fail(directive, "wide strings are not supported");
  if (arg.kind == Kind::kString) return padText(directive, arg.str());
  if (arg.kind == Kind::kNull) return padText(directive, "(null)");
  mismatch(directive, arg);
}

std::string formatChar(const Directive& directive, const Arg& arg) {
  int64_t code = 0;
  if (arg.kind == Kind::kChar || arg.kind == Kind::kSigned) {
    code = arg.i;
  } else if (arg.kind == Kind::kUnsigned && arg.u <= 0x10FFFF) {
    code = static_cast<int64_t>(arg.u);
  } else {
    mismatch(directive, arg);
  }
  // A char is emitted as its single byte, unchanged; only integers are taken as code points, so
  // 0x4E2D becomes three UTF-8 bytes counting as one UTF-16 unit for the width.
  if (arg.kind == Kind::kChar) return padText(directive, std::string(1, static_cast<char>(code)));
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    fail(directive, "%c needs a character or a Unicode code point");
  }
  std::string utf8;
  appendUtf8(utf8, static_cast<char32_t>(code));
  return padText(directive, utf8);
}

}  // namespace

std::string format(std::string_view fmt, const Arg* args, size_t count) {
  std::string out;
  // A guess at the output size: the format plus 16 bytes per argument.
  out.reserve(fmt.size() + 16 * count);
  size_t next = 0;
  size_t pos = 0;
  while (pos < fmt.size()) {
    const size_t percent = fmt.find('%', pos);
    out.append(fmt.substr(pos, percent == std::string_view::npos ? std::string_view::npos : percent - pos));
    if (percent == std::string_view::npos) break;
    pos = percent;
    const Directive directive = parseDirective(fmt, pos);
    // "%%", like "%5%", consumes no argument.
    if (directive.conversion == '%') {
      out.push_back('%');
      continue;
    }
    static constexpr std::string_view kKnown = "@diuxXofFeEgGaAsc";
    // Checked before the argument count, so an unknown conversion is reported even when the
    // arguments have run out.
    if (kKnown.find(directive.conversion) == std::string_view::npos) {
      // Appended in place: GCC 12 misreads the inlined temporaries of `string + char + "..."` as an
      // out-of-bounds copy (-Warray-bounds).
      std::string what = "unknown conversion '%";
      what += directive.conversion;
      what += '\'';
      fail(directive, what);
    }
    if (next >= count) fail(directive, "too few arguments");
    const Arg& arg = args[next++];
    switch (directive.conversion) {
      case '@':
        out += formatObject(directive, arg);
        break;
      case 'd':
      case 'i':
        out += formatSigned(directive, arg);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'o':
        out += formatUnsigned(directive, arg);
        break;
      case 's':
        out += formatCString(directive, arg);
        break;
      case 'c':
        out += formatChar(directive, arg);
        break;
      default:
        out += formatDouble(directive, arg);
        break;
    }
  }
  // Checked only after the whole format has been rendered; an empty format given one argument
  // throws here.
  if (next < count) {
    throw FormatError("stringWithFormat: too many arguments (" + std::to_string(count) + " given, " +
                      std::to_string(next) + " used)");
  }
  return out;
}

}  // namespace kavrel::platform::foundation::format_detail
