/*
 * Plain UTF-8 helpers that work on byte strings without a Unicode library, built around one strict
 * decoder, decodeUtf8At. Trimming, UTF-16 counting and cutting, validation and lower-casing each
 * walk the text by calling it at the current position. Whenever it rejects a byte, the walker
 * moves on by one byte and treats that byte as one opaque unit. No state is shared between calls.
 */
#include "Platform/Foundation/Strings.h"

#include <cstdint>
#include <cstring>

namespace kavrel::platform::foundation {
namespace {

// The simple lower-case partner of `c` in the scripts we map, or `c` itself.
char32_t simpleLower(char32_t c) {
  // Each mapped range is a block of capitals whose lower-case letters sit a fixed distance above.
  // For example U+0410 + 0x20 = U+0430, and U+0400–U+040F map 0x50 up to U+0450–U+045F. U+00D7 and
  // U+03A2 are skipped because they have no lower-case partner.
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

// Length in bytes of the whitespace character ending at `end` (exclusive), or 0. UTF-8 lets us step
// back over continuation bytes to the lead byte and decode forward from there.
size_t trailingWhitespaceLength(std::string_view text, size_t end) {
  size_t start = end;
  // A character is at most four bytes long, so at most four steps back reach its lead byte. For
  // "a" followed by U+3000 (bytes 61 E3 80 80) with end 4, the loop stops at the E3 lead at index
  // 1. The decoder then reads three bytes, and 1 + 3 == 4.
  for (int back = 0; back < 4 && start > 0; ++back) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  char32_t c = 0;
  const size_t len = decodeUtf8At(text, start, &c);
  // A sequence that does not end exactly at `end` means a stray continuation byte or a broken
  // sequence. It counts as visible text, so trimming stops there.
  if (len == 0 || start + len != end || !isWhitespaceOrNewline(c)) return 0;
  return len;
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  // Does no range check: a surrogate or a value above U+10FFFF is written out as bytes anyway.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t decodeUtf8At(std::string_view text, size_t pos, char32_t* out) {
  if (pos >= text.size()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  size_t len;
  char32_t value;
  char32_t minimum;
  // C0 and C1 can only start overlong two-byte forms, so two-byte sequences begin at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;  // continuation byte, overlong two-byte lead (C0, C1) or beyond U+10FFFF (F5–FF)
  }
  if (pos + len > text.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // The minimum catches overlong three- and four-byte forms. E0 80 80 decodes to 0, which is below
  // 0x800 and is rejected.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *out = value;
  return len;
}

bool isWhitespaceOrNewline(char32_t c) {
  // Among the code points up to U+0020, only the space and the controls TAB through CR count as
  // white space.
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimLeadingWhitespaceAndNewlines(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t len = decodeUtf8At(text, pos, &c);
    if (len == 0 || !isWhitespaceOrNewline(c)) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text) {
  // Most text starts and ends with a visible ASCII character, which is a whole character and not white
  // space: nothing to trim, nothing to decode.
  const auto visibleAscii = [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x80;
  };
  // Only bytes 0x21–0x7F at both ends take this shortcut. A lead or continuation byte there goes
  // through the full decode.
  if (!text.empty() && visibleAscii(text.front()) && visibleAscii(text.back())) return text;
  text = trimLeadingWhitespaceAndNewlines(text);
  size_t end = text.size();
  while (end > 0) {
    const size_t len = trailingWhitespaceLength(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(0, end);
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
  return std::string(trimmedWhitespaceAndNewlinesView(text));
}

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t len = decodeUtf8At(text, pos, &c);
    // An invalid byte counts as one unit, as a replacement character would.
    if (len == 0) {
      ++units;
      ++pos;
      continue;
    }
    units += c > 0xFFFF ? 2 : 1;
    pos += len;
  }
  return units;
}

std::string utf16Prefix(std::string_view text, size_t units) {
  size_t used = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    size_t len = decodeUtf8At(text, pos, &c);
    // The cost is set before `len` is forced to 1, so an invalid byte costs 1. For "a😀" with units
    // = 2, 'a' brings `used` to 1, and then 1 + 2 > 2 leaves the emoji out, giving "a".
    const size_t cost = (len != 0 && c > 0xFFFF) ? 2 : 1;
    if (len == 0) len = 1;
    if (used + cost > units) break;
    used += cost;
    pos += len;
  }
  return std::string(text.substr(0, pos));
}

bool isValidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // ASCII runs are the common case in the library's traffic; skip them without decoding, eight bytes
    // at a time while no byte has its high bit set.
    uint64_t word = 0;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // When no byte in the eight has its high bit set, all eight are ASCII and need no decoding.
      if ((word & 0x8080808080808080ULL) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    // This covers the last bytes short of a full word, and ASCII bytes in a word that also holds
    // non-ASCII bytes.
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c = 0;
    const size_t len = decodeUtf8At(text, pos, &c);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string validUtf8OrEmpty(std::string_view text) {
  return isValidUtf8(text) ? std::string(text) : std::string();
}

std::string lowercasedPosix(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t len = decodeUtf8At(text, pos, &c);
    // An invalid byte is copied unchanged and never mapped.
    if (len == 0) {
      out.push_back(text[pos++]);
      continue;
    }
    appendUtf8(out, simpleLower(c));
    pos += len;
  }
  return out;
}

}  // namespace kavrel::platform::foundation
