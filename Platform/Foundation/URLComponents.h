#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::platform::foundation {

// A URL reference split into its parts by the strict grammar of RFC 3986, with NSURLComponents'
// notions: a part that is present but empty ("https://h?" has the query "") differs from an absent one
// (std::nullopt). Parsing never changes the text: the percent-encoded accessors return the parts as
// written (scheme and host keep their case, an IPv6 host keeps its brackets), so `string()` gives back
// the parsed text, except that an empty port ("h:") is dropped.
// An immutable value; any thread.
class URLComponents {
 public:
  struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // absent when the item has no "="
    bool operator==(const QueryItem&) const = default;
  };

  // Parses `text` as NSURLComponents' componentsWithString: does. Returns nothing for text outside the
  // grammar: characters that must be percent-encoded (spaces, non-ASCII, "<", ">", "\"", "{", "}", "|",
  // "\\", "^", "`", controls), malformed percent escapes, a bad scheme, a port that isn't 0–65535, a
  // malformed IP literal, or a first path segment with ":" in a reference without a scheme.
  static std::optional<URLComponents> parse(std::string_view text);

  // "mailto:a@b.c" has the scheme "mailto", no host and the path "a@b.c"; "hello" has only a path.
  const std::optional<std::string>& scheme() const { return scheme_; }
  // Present whenever the text has an authority ("//"), even an empty one ("file:///x" has host "").
  const std::optional<std::string>& percentEncodedHost() const { return host_; }
  const std::optional<std::string>& percentEncodedUser() const { return user_; }
  const std::optional<std::string>& percentEncodedPassword() const { return password_; }
  std::optional<uint16_t> port() const { return port_; }
  const std::string& percentEncodedPath() const { return path_; }
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }

  // The same parts with percent escapes decoded. A part whose decoded bytes are not valid UTF-8 comes
  // back in its percent-encoded form (NSURLComponents would answer nil there; we keep the text usable).
  std::optional<std::string> host() const;
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  std::string path() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  // The query split at "&" and then at the first "=", names and values as written. Absent without a
  // query; an empty list for an empty query.
  std::optional<std::vector<QueryItem>> percentEncodedQueryItems() const;

  // The URL reassembled from its parts.
  std::string string() const;

 private:
  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace kavrel::platform::foundation
