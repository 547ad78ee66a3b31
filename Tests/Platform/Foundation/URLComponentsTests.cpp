/*
 * Tests URLComponents::parse. It splits URL text into scheme, userinfo, host, port, path, query
 * and fragment, keeping each part percent-encoded, with decoded accessors alongside. Optional
 * parts tell absent (nullopt) apart from present but empty, and string() rebuilds the input text.
 * Text outside the URL grammar gives nullopt. Query items are split on "&" and then on the first
 * "=".
 */
#include <gtest/gtest.h>

#include "Platform/Foundation/URLComponents.h"

namespace kavrel::platform::foundation {
namespace {

using Opt = std::optional<std::string>;
// Shorthand that keeps the rows of the table below readable.
const Opt kAbsent = std::nullopt;

// One row per input. The path is a plain string because a parse always has one, even if it is
// empty.
struct Expected {
  std::string input;
  Opt scheme, user, password, host;
  std::optional<uint16_t> port;
  std::string path;
  Opt query, fragment;
};

TEST(URLComponentsTest, SplitsPartsAndKeepsPresentButEmptyOnesApart) {
  const Expected cases[] = {
      {"https://h:8443/p?q#f", "https", kAbsent, kAbsent, "h", 8443, "/p", "q", "f"},
      {"mailto:a@b.c", "mailto", kAbsent, kAbsent, kAbsent, std::nullopt, "a@b.c", kAbsent, kAbsent},
      {"hello", kAbsent, kAbsent, kAbsent, kAbsent, std::nullopt, "hello", kAbsent, kAbsent},
      {"", kAbsent, kAbsent, kAbsent, kAbsent, std::nullopt, "", kAbsent, kAbsent},
      {"https://h?", "https", kAbsent, kAbsent, "h", std::nullopt, "", "", kAbsent},
      {"https://h#", "https", kAbsent, kAbsent, "h", std::nullopt, "", kAbsent, ""},
      {"https://h/?#", "https", kAbsent, kAbsent, "h", std::nullopt, "/", "", ""},
      {"https://@h", "https", "", kAbsent, "h", std::nullopt, "", kAbsent, kAbsent},
      {"https://:@h", "https", "", "", "h", std::nullopt, "", kAbsent, kAbsent},
      {"https://u:p:w@h", "https", "u", "p:w", "h", std::nullopt, "", kAbsent, kAbsent},
      {"file:///tmp/x", "file", kAbsent, kAbsent, "", std::nullopt, "/tmp/x", kAbsent, kAbsent},
      {"http://[::1]:8080/a", "http", kAbsent, kAbsent, "[::1]", 8080, "/a", kAbsent, kAbsent},
      {"http://[2001:db8::ff00:42:8329]", "http", kAbsent, kAbsent, "[2001:db8::ff00:42:8329]", std::nullopt,
       "", kAbsent, kAbsent},
      {"http://h:0", "http", kAbsent, kAbsent, "h", 0, "", kAbsent, kAbsent},
      {"http://h:65535", "http", kAbsent, kAbsent, "h", 65535, "", kAbsent, kAbsent},
      {"http://h:", "http", kAbsent, kAbsent, "h", std::nullopt, "", kAbsent, kAbsent},
      {"//cdn.example/x.js", kAbsent, kAbsent, kAbsent, "cdn.example", std::nullopt, "/x.js", kAbsent,
       kAbsent},
      {"HTTPS://Example.COM/A%20B?x=%E4%B8%AD", "HTTPS", kAbsent, kAbsent, "Example.COM", std::nullopt,
       "/A%20B", "x=%E4%B8%AD", kAbsent},
      {"a/b:c?x?y#z/?", kAbsent, kAbsent, kAbsent, kAbsent, std::nullopt, "a/b:c", "x?y", "z/?"},
  };
  for (const auto& c : cases) {
    const auto parsed = URLComponents::parse(c.input);
    ASSERT_TRUE(parsed.has_value()) << c.input;
    EXPECT_EQ(parsed->scheme(), c.scheme) << c.input;
    EXPECT_EQ(parsed->percentEncodedUser(), c.user) << c.input;
    EXPECT_EQ(parsed->percentEncodedPassword(), c.password) << c.input;
    EXPECT_EQ(parsed->percentEncodedHost(), c.host) << c.input;
    EXPECT_EQ(parsed->port(), c.port) << c.input;
    EXPECT_EQ(parsed->percentEncodedPath(), c.path) << c.input;
    EXPECT_EQ(parsed->percentEncodedQuery(), c.query) << c.input;
    EXPECT_EQ(parsed->percentEncodedFragment(), c.fragment) << c.input;
    // The empty port of this row reads back as absent, so the row is left out of the round-trip
    // check.
    if (c.input != "http://h:") {
      EXPECT_EQ(parsed->string(), c.input);
    }
  }
}

TEST(URLComponentsTest, RefusesTextOutsideTheGrammar) {
  // Refused: spaces, raw non-ASCII, unencoded delimiters, bad percent escapes, ports outside
  // 0-65535 or not all digits, broken IPv6 literals, a second "@" or "#", a scheme that is empty
  // or starts with a digit, and NUL bytes.
  const std::string bad[] = {
      "hello world",
      "https://exa mple.com",
      " https://h",
      "https://h/\xE4\xB8\xAD",  // non-ASCII must be percent-encoded
      "https://h/a b",
      "https://h/<x>",
      "https://h/\"",
      "https://h/{}",
      "https://h/a|b",
      "https://h/a\\b",
      "https://h/%zz",
      "https://h/%4",
      "https://h:65536",
      "https://h:99999999999999999999",
      "https://h:-1",
      "https://h:8a",
      "https://[::1",
      "https://[::g]",
      "https://[::1]x",
      "https://h@i@j",
      "https://h#a#b",
      "1abc:x",
      ":nothing",
      std::string("https://h/\0", 11),
      // inet_pton stops at a NUL, so the bytes after one inside an IPv6 literal must still be checked.
      std::string("a://[::\0\n]", 10),
      std::string("https://[::1\0\r\nx-injected: yes]", 31),
      "https://[::1 ]",
  };
  for (const auto& text : bad) EXPECT_FALSE(URLComponents::parse(text).has_value()) << text;
  // A colon is fine in a scheme and after the first path segment.
  EXPECT_EQ(URLComponents::parse("a:b")->scheme(), "a");
  // The "./" prefix puts a slash before the colon, so it stays part of the path instead of ending
  // a scheme.
  EXPECT_EQ(URLComponents::parse("./a:b")->percentEncodedPath(), "./a:b");
}

TEST(URLComponentsTest, DecodedPartsAndQueryItems) {
  // The decoded accessors undo %40, %3A, %2F and %20, so the decoded path no longer shows which
  // slashes were encoded.
  const auto parsed = URLComponents::parse("https://us%40er:p%3Aw@h/a%2Fb%20c?a=1&b=&c&=x&d=%26#f%20g");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->user(), "us@er");
  EXPECT_EQ(parsed->password(), "p:w");
  EXPECT_EQ(parsed->path(), "/a/b c");
  EXPECT_EQ(parsed->fragment(), "f g");
  using Item = URLComponents::QueryItem;
  // "b=" gives an empty value, "c" without "=" gives a nullopt value, and "=x" gives an empty
  // name. Values stay encoded, as "%26" shows.
  const std::vector<Item> items = {{"a", "1"}, {"b", ""}, {"c", std::nullopt}, {"", "x"}, {"d", "%26"}};
  EXPECT_EQ(parsed->percentEncodedQueryItems(), items);

  // An empty query gives an empty list, while a missing query gives nullopt.
  EXPECT_EQ(URLComponents::parse("https://h?")->percentEncodedQueryItems(), std::vector<Item>{});
  EXPECT_EQ(URLComponents::parse("https://h")->percentEncodedQueryItems(), std::nullopt);
  // Bytes that don't decode to UTF-8 stay encoded rather than vanishing.
  EXPECT_EQ(URLComponents::parse("/%FF")->path(), "/%FF");
}

}  // namespace
}  // namespace kavrel::platform::foundation
