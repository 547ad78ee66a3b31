/*
 * Validates web URLs by trimming, parsing, and checking scheme and host. Every public variant goes
 * through normalizeURL, with HTTP allowed or not, and each is* form only tests whether a value
 * came back.
 */
#include "Sources/Click/KavrelUrlPolicy.h"

#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"

namespace foundation = kavrel::platform::foundation;

std::optional<std::string> KavrelUrlPolicy::normalizeURL(const std::optional<std::string>& urlString,
                                                         bool allowingHTTP) {
  if (!urlString) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(*urlString);
  if (trimmed.empty()) return std::nullopt;
  auto components = foundation::URLComponents::parse(trimmed);
  if (!components || !components->scheme()) return std::nullopt;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  if (scheme != "https" && !(allowingHTTP && scheme == "http")) return std::nullopt;
  auto host = components->host();
  if (!host || foundation::trimWhitespaceAndNewlines(*host).empty()) return std::nullopt;
  // Returns the trimmed input itself, not text rebuilt from the components, so its case and
  // encoding are kept.
  return trimmed;
}

std::optional<std::string> KavrelUrlPolicy::normalizeHttpOrHttpsURL(
    const std::optional<std::string>& urlString) {
  return normalizeURL(urlString, true);
}

bool KavrelUrlPolicy::isHttpOrHttpsURL(const std::optional<std::string>& urlString) {
  return normalizeHttpOrHttpsURL(urlString).has_value();
}

std::optional<std::string> KavrelUrlPolicy::normalizeHttpsURL(const std::optional<std::string>& urlString) {
  return normalizeURL(urlString, false);
}

bool KavrelUrlPolicy::isHttpsURL(const std::optional<std::string>& urlString) {
  return normalizeHttpsURL(urlString).has_value();
}
