#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::platform::foundation {

// NSString behaviours on UTF-8 text. Strings are UTF-8 `std::string`s; where Foundation counts or cuts in
// UTF-16 units, these helpers do the same. All functions are pure and thread-safe. Bytes that are not
// valid UTF-8 are never dropped silently by the trimming and cutting helpers: each one counts as one unit
// (as a replacement character would) and is never taken for white space.

// Decodes the UTF-8 sequence starting at `pos`. Returns its length in bytes (1–4) and writes the code
// point to `out`; returns 0 for a sequence that is not strict UTF-8 (overlong forms, surrogates, values
// above U+10FFFF, truncated or stray bytes) or when `pos` is at or past the end.
size_t decodeUtf8At(std::string_view text, size_t pos, char32_t* out);

// Appends the UTF-8 form of the code point `c` (which must not be a surrogate or above U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// True for the Unicode White_Space set, which is what NSCharacterSet's
// whitespaceAndNewlineCharacterSet holds: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isWhitespaceOrNewline(char32_t c);

// `text` without leading and trailing white space and line breaks (the set above).
std::string trimWhitespaceAndNewlines(std::string_view text);
// The same as a view into `text`, for a caller that only reads or copies the result once.
std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text);
// `text` without leading white space and line breaks only.
std::string_view trimLeadingWhitespaceAndNewlines(std::string_view text);

// The length NSString would report: UTF-16 code units (characters above U+FFFF count 2).
size_t utf16Length(std::string_view text);

// The longest prefix of `text` that is at most `units` UTF-16 units long and ends on a character
// boundary: a character whose surrogate pair would straddle the limit is left out entirely.
std::string utf16Prefix(std::string_view text, size_t units);

// Strict UTF-8: no overlong forms, no surrogates (U+D800–U+DFFF), nothing above U+10FFFF, no
// truncated sequences. The empty string is valid.
bool isValidUtf8(std::string_view text);
// `text` itself when it is valid UTF-8, else "" (what a protobuf string field may safely hold).
std::string validUtf8OrEmpty(std::string_view text);

// Lower-cases as the en_US_POSIX locale does for ASCII and for the simple one-to-one mappings of
// Latin-1, Greek, Cyrillic and the full-width Latin letters; every other byte stays as it is, so
// invalid UTF-8 passes through unchanged.
std::string lowercasedPosix(std::string_view text);

}  // namespace kavrel::platform::foundation
