#pragma once

#include <optional>
#include <string>

// The shared test for web URLs that the click routes open or show. Class methods only; any thread.
class KavrelUrlPolicy {
 public:
  KavrelUrlPolicy() = delete;

  // The text trimmed of white space and line breaks, when it parses as a URL whose scheme (any case) is
  // "https", or "http" when `allowingHTTP`, and whose host is not blank. Nothing otherwise. The text is
  // not rewritten beyond the trim.
  static std::optional<std::string> normalizeURL(const std::optional<std::string>& urlString,
                                                 bool allowingHTTP);
  static std::optional<std::string> normalizeHttpOrHttpsURL(const std::optional<std::string>& urlString);
  static bool isHttpOrHttpsURL(const std::optional<std::string>& urlString);
  static std::optional<std::string> normalizeHttpsURL(const std::optional<std::string>& urlString);
  static bool isHttpsURL(const std::optional<std::string>& urlString);
};
