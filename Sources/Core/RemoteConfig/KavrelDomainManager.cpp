/*
 * Holds the three server origins for configuration, ad loading and log reporting, and builds the
 * endpoint URLs from them. The origins live in one lazily created, mutex-guarded State that starts
 * at the build's defaults; applyConfig replaces them with validated values from a JSON object, and
 * resetToDefaults, also run by the process-reset hook, restores them. Readers take a locked copy
 * of all three, so each call sees one consistent set, and each URL is an origin plus a fixed path.
 */
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"

#if !defined(KAVREL_DEFAULT_CONFIG_BASE_URL) || !defined(KAVREL_DEFAULT_AD_BASE_URL) || \
    !defined(KAVREL_DEFAULT_LOG_REPORT_BASE_URL)
#error "The build must define the three default server origins"
#endif

namespace foundation = kavrel::platform::foundation;

// Build-time defaults; the Bases initializers and the default checks below compare against these
// exact strings.
const char* const KavrelDomainDefaultConfigBaseURL = KAVREL_DEFAULT_CONFIG_BASE_URL;
const char* const KavrelDomainDefaultAdBaseURL = KAVREL_DEFAULT_AD_BASE_URL;
const char* const KavrelDomainDefaultLogReportBaseURL = KAVREL_DEFAULT_LOG_REPORT_BASE_URL;

namespace {

constexpr std::string_view kAdPath = "/api/v1/ad";
constexpr std::string_view kLogPath = "/api/v1/log/report";
constexpr std::string_view kConfigPath = "/api/v1/config";

// Default member initializers make Bases{} the default set, which is how resetToDefaults restores
// it.
struct Bases {
  std::string config = KavrelDomainDefaultConfigBaseURL;
  std::string ad = KavrelDomainDefaultAdBaseURL;
  std::string logReport = KavrelDomainDefaultLogReportBaseURL;
};

struct State {
  std::mutex mutex;
  Bases bases;
};

// Static-local initialization creates the State once even under concurrent first calls and
// registers the reset hook only then; the State is never deleted, so it stays valid through static
// destruction.
State& state() {
  static State* s = [] {
    auto* created = new State();
    foundation::registerProcessReset([] { KavrelDomainManager::resetToDefaults(); });
    return created;
  }();
  return *s;
}

// Copies under the lock so callers never hold it while using the strings.
Bases snapshot() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.bases;
}

std::string join(std::string base, std::string_view path) {
  base += path;
  return base;
}

}  // namespace

std::string KavrelDomainManager::configBaseURL() { return snapshot().config; }
std::string KavrelDomainManager::adBaseURL() { return snapshot().ad; }
std::string KavrelDomainManager::logReportBaseURL() { return snapshot().logReport; }
std::string KavrelDomainManager::baseURL() { return adBaseURL(); }

std::string KavrelDomainManager::loadURL() { return join(adBaseURL(), kAdPath); }
std::string KavrelDomainManager::logURL() { return join(logReportBaseURL(), kLogPath); }
std::string KavrelDomainManager::configURL() { return join(configBaseURL(), kConfigPath); }
// Ignores any applied configuration and always uses the build default.
std::string KavrelDomainManager::defaultConfigURL() {
  return join(KavrelDomainDefaultConfigBaseURL, kConfigPath);
}

// Exact string comparison, so a configured origin equal to the default still counts as using it.
bool KavrelDomainManager::isUsingDefaultConfigBaseURL() {
  return configBaseURL() == KavrelDomainDefaultConfigBaseURL;
}

// Adds a slash only when missing: "x" and "/x" both give the ad origin plus "/x"; an empty path
// returns the bare ad origin.
std::string KavrelDomainManager::URLWithPath(std::string_view path) {
  std::string base = adBaseURL();
  if (path.empty()) return base;
  if (!path.starts_with('/')) base += '/';
  base += path;
  return base;
}

std::optional<std::string> KavrelDomainManager::normalizeBaseURL(const nlohmann::json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string trimmed = foundation::trimWhitespaceAndNewlines(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  const auto components = foundation::URLComponents::parse(trimmed);
  if (!components || !components->scheme()) return std::nullopt;
  if (foundation::lowercasedPosix(*components->scheme()) != "https") return std::nullopt;
  // The host as written: a decoded one could smuggle a "/" or "@" into what must stay a bare origin.
  const auto& host = components->percentEncodedHost();
  if (!host || host->empty()) return std::nullopt;
  if (components->percentEncodedUser() || components->percentEncodedPassword() ||
      components->percentEncodedQuery() || components->percentEncodedFragment()) {
    return std::nullopt;
  }
  const std::string& path = components->percentEncodedPath();
  if (!path.empty() && path != "/") return std::nullopt;
  std::string result = "https://" + foundation::lowercasedPosix(*host);
  if (const auto port = components->port()) result += ":" + std::to_string(*port);
  return result;
}

// Each of the three keys is handled on its own: a missing key or a rejected value keeps the
// current origin, so a partly bad config still applies its good entries. All updates happen under
// one lock, so readers see either the whole old set or the whole new one.
void KavrelDomainManager::applyConfig(const nlohmann::json& config) {
  if (!config.is_object()) return;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  const std::pair<const char*, std::string*> targets[] = {
      {KavrelDomainConfigBaseURLKey, &s.bases.config},
      {KavrelDomainAdBaseURLKey, &s.bases.ad},
      {KavrelDomainLogReportBaseURLKey, &s.bases.logReport},
  };
  for (const auto& [key, base] : targets) {
    const auto it = config.find(key);
    if (it == config.end()) continue;
    if (auto normalized = normalizeBaseURL(*it); normalized && !normalized->empty())
      *base = std::move(*normalized);
  }
}

void KavrelDomainManager::resetToDefaults() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.bases = Bases{};
}

std::string KavrelDomainManager::dump() {
  const Bases bases = snapshot();
  return foundation::stringWithFormat(
      "DomainManager{configBaseUrl='%@', adBaseUrl='%@', logReportBaseUrl='%@', loadUrl='%@', logUrl='%@', "
      "configUrl='%@'}",
      bases.config, bases.ad, bases.logReport, join(bases.ad, kAdPath), join(bases.logReport, kLogPath),
      join(bases.config, kConfigPath));
}
