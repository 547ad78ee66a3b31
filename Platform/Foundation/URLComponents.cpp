/*
 * Splits a URL reference into scheme, user, password, host, port, path, query and fragment,
 * keeping each part exactly as written. parse removes parts from the text in a fixed order: scheme
 * first, then fragment, then query, then the authority, and the rest is the path. It checks each
 * part with `matches` against the character class the grammar allows for it. The decoded accessors
 * percent-decode the stored text only when called, and string() joins the stored parts back
 * together.
 */
#include "Platform/Foundation/URLComponents.h"

#include <arpa/inet.h>

#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  // Only called after isHex. OR-ing with 0x20 turns 'A'–'F' into 'a'–'f', so both cases give
  // 10–15.
  return (c | 0x20) - 'a' + 10;
}

// True when every character of `part` is either a valid percent escape or accepted by `allowed`.
template <typename Pred>
bool matches(std::string_view part, Pred allowed) {
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '%') {
      // An escape needs two characters after the "%", so "%4" at the end of a part is rejected.
      if (i + 2 >= part.size()) return false;
      if (!isHex(part[i + 1]) || !isHex(part[i + 2])) return false;
      i += 2;
    } else if (!allowed(part[i])) {
      return false;
    }
  }
  return true;
}

bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }
bool isQueryChar(char c) { return isPchar(c) || c == '/' || c == '?'; }
bool isPathChar(char c) { return isPchar(c) || c == '/'; }
bool isUserInfoChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(char c) { return isUnreserved(c) || isSubDelim(c); }

bool isScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  for (char c : s) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// "[" IPv6address / IPvFuture "]", brackets included in `literal`.
bool isIPLiteral(std::string_view literal) {
  // Requiring at least three characters rejects "[]" and also ensures `inner` has a first
  // character to test.
  if (literal.size() < 3 || literal.front() != '[' || literal.back() != ']') return false;
  const std::string_view inner = literal.substr(1, literal.size() - 2);
  // An IPvFuture literal needs "v", at least one hex digit, a ".", and at least one more
  // character. For example "[v1.x]" passes and "[v.x]" fails.
  if (inner[0] == 'v' || inner[0] == 'V') {
    size_t pos = 1;
    while (pos < inner.size() && isHex(inner[pos])) ++pos;
    if (pos == 1 || pos >= inner.size() || inner[pos] != '.' || pos + 1 >= inner.size()) return false;
    for (char c : inner.substr(pos + 1)) {
      if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
    }
    return true;
  }
  // The longest textual IPv6 address, one with an embedded IPv4 part, is 45 characters.
  if (inner.size() > 45) return false;
  // inet_pton reads a C string: a NUL inside the literal would hide everything after it.
  for (char c : inner) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  // The address is copied so that inet_pton gets a NUL-terminated string.
  const std::string address(inner);
  in6_addr parsed;
  return inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

std::optional<std::string> decode(const std::optional<std::string>& encoded) {
  if (!encoded) return std::nullopt;
  std::string out;
  out.reserve(encoded->size());
  for (size_t i = 0; i < encoded->size(); ++i) {
    const char c = (*encoded)[i];
    // Only complete escapes are decoded. A "%" that does not start a valid escape is copied as is.
    if (c == '%' && i + 2 < encoded->size() && isHex((*encoded)[i + 1]) && isHex((*encoded)[i + 2])) {
      out.push_back(static_cast<char>(hexValue((*encoded)[i + 1]) * 16 + hexValue((*encoded)[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Falls back to the encoded text when the decoded bytes are not UTF-8. For example "%FF" stays
  // "%FF".
  if (!isValidUtf8(out)) return encoded;
  return out;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  URLComponents c;
  std::string_view rest = text;

  // A scheme is everything before the first ":" that comes before any "/", "?" or "#". Without a
  // valid scheme such a ":" would sit in the first path segment of a relative reference, which the
  // grammar forbids.
  const size_t delimiter = rest.find_first_of(":/?#");
  // "1a:b" is rejected because its scheme cannot start with a digit. In "a/b:c" the first
  // delimiter is "/", so there is no scheme and the ":" lies in a later segment.
  if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
    if (!isScheme(rest.substr(0, delimiter))) return std::nullopt;
    c.scheme_ = std::string(rest.substr(0, delimiter));
    rest.remove_prefix(delimiter + 1);
  }

  // The fragment is cut off before the query is looked for, so in "x#a?b" the fragment is "a?b"
  // and there is no query.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    const std::string_view fragment = rest.substr(hash + 1);
    if (!matches(fragment, isQueryChar)) return std::nullopt;
    c.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    const std::string_view query = rest.substr(question + 1);
    if (!matches(query, isQueryChar)) return std::nullopt;
    c.query_ = std::string(query);
    rest = rest.substr(0, question);
  }

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

    // The userinfo ends at the first "@". A second "@" would be left in the host, and
    // isRegNameChar rejects it.
    if (const size_t at = authority.find('@'); at != std::string_view::npos) {
      const std::string_view userInfo = authority.substr(0, at);
      if (!matches(userInfo, isUserInfoChar)) return std::nullopt;
      // The password starts at the first ":", so "u:p:q" gives the user "u" and the password
      // "p:q".
      const size_t colon = userInfo.find(':');
      c.user_ = std::string(userInfo.substr(0, colon));
      if (colon != std::string_view::npos) c.password_ = std::string(userInfo.substr(colon + 1));
      authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::optional<std::string_view> port;
    if (!authority.empty() && authority[0] == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      if (!isIPLiteral(host)) return std::nullopt;
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else {
      // A host that is not an IP literal cannot contain ":", so the first ":" starts the port.
      const size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      if (!matches(host, isRegNameChar)) return std::nullopt;
      if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    }
    c.host_ = std::string(host);
    // An empty port leaves port_ absent, so string() drops the trailing ":".
    if (port && !port->empty()) {
      uint32_t value = 0;
      for (char ch : *port) {
        if (!isDigit(ch)) return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
        // The check runs after each digit, so a long digit string can't wrap the uint32_t. "65536"
        // fails at its last digit.
        if (value > 65535) return std::nullopt;
      }
      c.port_ = static_cast<uint16_t>(value);
    }
  }

  // After an authority, the remaining path is either empty or starts with "/", because the
  // authority ends at the first "/".
  if (!matches(rest, isPathChar)) return std::nullopt;
  c.path_ = std::string(rest);
  return c;
}

std::optional<std::string> URLComponents::host() const { return decode(host_); }
std::optional<std::string> URLComponents::user() const { return decode(user_); }
std::optional<std::string> URLComponents::password() const { return decode(password_); }
// path_ goes into decode as a present optional, and decode returns nullopt only for an absent one,
// so dereferencing the result is always valid.
std::string URLComponents::path() const { return *decode(path_); }
std::optional<std::string> URLComponents::query() const { return decode(query_); }
std::optional<std::string> URLComponents::fragment() const { return decode(fragment_); }

std::optional<std::vector<URLComponents::QueryItem>> URLComponents::percentEncodedQueryItems() const {
  if (!query_) return std::nullopt;
  std::vector<QueryItem> items;
  // An empty query yields an empty list, not one item with an empty name.
  if (query_->empty()) return items;
  std::string_view rest = *query_;
  while (true) {
    const size_t amp = rest.find('&');
    const std::string_view item = rest.substr(0, amp);
    const size_t eq = item.find('=');
    // The split happens at the first "=", so "a=b=c" has the value "b=c". "a&" yields "a" followed
    // by an item with the empty name "" and no value.
    QueryItem parsed{std::string(item.substr(0, eq)), std::nullopt};
    if (eq != std::string_view::npos) parsed.value = std::string(item.substr(eq + 1));
    items.push_back(std::move(parsed));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return items;
}

std::string URLComponents::string() const {
  std::string out;
  if (scheme_) out += *scheme_ + ":";
  // Userinfo and the port are written only inside an authority, which matches parse: it sets them
  // only when the text has "//".
  if (host_) {
    out += "//";
    if (user_ || password_) {
      out += user_.value_or("");
      if (password_) out += ":" + *password_;
      out += "@";
    }
    out += *host_;
    // Appended piece by piece: GCC 12 misreads `":" + std::to_string(...)` as an overlapping copy
    // (-Wrestrict) once it inlines the string operators at -O3.
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  }
  out += path_;
  // A query or fragment that is present but empty still writes its "?" or "#".
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace kavrel::platform::foundation
