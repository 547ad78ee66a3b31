#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// The remote-configuration keys that move the three servers.
inline constexpr const char* KavrelDomainConfigBaseURLKey = "config_base_url";
inline constexpr const char* KavrelDomainAdBaseURLKey = "ad_base_url";
inline constexpr const char* KavrelDomainLogReportBaseURLKey = "log_report_base_url";

// The built-in origins of the three servers: settings of the deployment, fixed when the library is built.
extern const char* const KavrelDomainDefaultConfigBaseURL;
extern const char* const KavrelDomainDefaultAdBaseURL;
extern const char* const KavrelDomainDefaultLogReportBaseURL;

// The base URLs of the library's three servers (configuration, ad, log report) and the endpoint URLs
// built from them. Each base is an https origin ("https://host[:port]", no path, no trailing "/") that
// starts as the deployment's built-in default and may be moved by the remote configuration.
//
// Class methods only; process-wide state. Thread-safe: every read and write of the bases happens under
// the class's lock, and applyConfig replaces all its bases under one hold of it.
class KavrelDomainManager {
 public:
  KavrelDomainManager() = delete;

  static std::string configBaseURL();
  static std::string adBaseURL();
  static std::string logReportBaseURL();
  // The ad base URL.
  static std::string baseURL();

  static std::string loadURL();    // ad base + "/api/v1/ad"
  static std::string logURL();     // log-report base + "/api/v1/log/report"
  static std::string configURL();  // configuration base + "/api/v1/config"
  // The built-in configuration base + "/api/v1/config", whatever the current base.
  static std::string defaultConfigURL();
  static bool isUsingDefaultConfigBaseURL();

  // The ad base URL joined with `path`: "" gives the base itself, a path starting with "/" is appended
  // as it stands, any other after a "/".
  static std::string URLWithPath(std::string_view path);

  // Takes the remote configuration's data object and moves each base whose key ("config_base_url",
  // "ad_base_url", "log_report_base_url") holds a value normalizeBaseURL accepts. Keys that are missing
  // or rejected leave their base as it was; anything but an object changes nothing.
  static void applyConfig(const nlohmann::json& config);
  // Restores the three built-in bases.
  static void resetToDefaults();

  // The value as a normalised https origin ("https://" + lower-case host + optional ":port"), or
  // nullopt when it is not a string, is blank, does not parse, is not https, has no host, has a user,
  // password, query or fragment (even an empty one), or has a path other than "/".
  static std::optional<std::string> normalizeBaseURL(const nlohmann::json& value);

  // "DomainManager{configBaseUrl='…', adBaseUrl='…', logReportBaseUrl='…', loadUrl='…', logUrl='…',
  // configUrl='…'}".
  static std::string dump();
};
