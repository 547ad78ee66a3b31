/*
 * Compares header names ignoring ASCII case, and tells whether a name or value can be written into
 * a request without ending or splitting a header line.
 */
#include "Platform/Net/HTTPHeaders.h"

#include <algorithm>

namespace kavrel::platform::net {
namespace {
// Folds only A to Z; every other byte, non-ASCII ones included, compares as it is, so no locale
// changes the order.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  // Compares folded characters in turn, and a proper prefix sorts first: "Accept" sorts before
  // "accept-encoding", while "ETag" and "etag" are equivalent because neither is less.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return lowerAscii(x) < lowerAscii(y); });
}

bool isValidHeaderName(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\r' || c == '\n' || c == '\0' || c == ':' || c == ' ' || c == '\t';
  });
}

bool isValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace kavrel::platform::net
