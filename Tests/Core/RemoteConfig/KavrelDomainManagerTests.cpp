/*
 * Tests cover KavrelDomainManager, which keeps the config, ad and log-report base URLs as static
 * state and builds endpoint URLs by appending a fixed path to each. normalizeBaseURL decides which
 * JSON values count as a base URL. applyConfig uses it to override only the keys whose values
 * pass, and resetToDefaults or a process reset puts the deployment defaults back. Each test
 * expects to start from the defaults.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
using nlohmann::json;

class KavrelDomainManagerTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(KavrelDomainManagerTest, DefaultsComeFromTheDeploymentSettings) {
  EXPECT_EQ(KavrelDomainManager::configBaseURL(), KavrelDomainDefaultConfigBaseURL);
  EXPECT_EQ(KavrelDomainManager::adBaseURL(), KavrelDomainDefaultAdBaseURL);
  EXPECT_EQ(KavrelDomainManager::logReportBaseURL(), KavrelDomainDefaultLogReportBaseURL);
  // baseURL returns the same value as the ad base URL.
  EXPECT_EQ(KavrelDomainManager::baseURL(), KavrelDomainManager::adBaseURL());
  // Each default must already be in normalised form, so normalising it changes nothing.
  for (const char* origin : {KavrelDomainDefaultConfigBaseURL, KavrelDomainDefaultAdBaseURL,
                             KavrelDomainDefaultLogReportBaseURL}) {
    EXPECT_EQ(KavrelDomainManager::normalizeBaseURL(origin), origin)
        << "a default must be a normalised origin";
  }
  // Each endpoint is its base plus a fixed path: /api/v1/ad, /api/v1/log/report and
  // /api/v1/config.
  EXPECT_EQ(KavrelDomainManager::loadURL(), std::string(KavrelDomainDefaultAdBaseURL) + "/api/v1/ad");
  EXPECT_EQ(KavrelDomainManager::logURL(),
            std::string(KavrelDomainDefaultLogReportBaseURL) + "/api/v1/log/report");
  EXPECT_EQ(KavrelDomainManager::configURL(),
            std::string(KavrelDomainDefaultConfigBaseURL) + "/api/v1/config");
  EXPECT_TRUE(KavrelDomainManager::isUsingDefaultConfigBaseURL());
}

TEST_F(KavrelDomainManagerTest, NormalisationAcceptsOnlyBareHttpsOrigins) {
  const std::pair<json, std::optional<std::string>> cases[] = {
      {" \n HTTPS://Ad.Example.COM/ \t", "https://ad.example.com"},
      {"https://ad.example.com:8443", "https://ad.example.com:8443"},
      {"https://AD.example.com:443/", "https://ad.example.com:443"},
      {"https://[::1]:9443", "https://[::1]:9443"},
      {"http://ad.example.com", std::nullopt},
      {"https://ad.example.com/api", std::nullopt},
      {"https://ad.example.com//", std::nullopt},
      {"https://user@ad.example.com", std::nullopt},
      {"https://user:pw@ad.example.com", std::nullopt},
      {"https://ad.example.com?", std::nullopt},
      {"https://ad.example.com?a=1", std::nullopt},
      {"https://ad.example.com#", std::nullopt},
      {"https://ad.example.com/#top", std::nullopt},
      {"https://", std::nullopt},
      {"https:ad.example.com", std::nullopt},
      {"ad.example.com", std::nullopt},
      {"https://ad example.com", std::nullopt},
      {"", std::nullopt},
      {"  \n", std::nullopt},
      {443, std::nullopt},
      {nullptr, std::nullopt},
      {json::array({"https://ad.example.com"}), std::nullopt},
      {json{{"url", "https://ad.example.com"}}, std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    // dump() puts the offending JSON value in the failure message.
    EXPECT_EQ(KavrelDomainManager::normalizeBaseURL(value), expected) << value.dump();
  }
}

TEST_F(KavrelDomainManagerTest, ApplyConfigMovesOnlyTheServersItNames) {
  // Snapshots of the other two endpoints show that the ad override leaves them alone.
  const std::string config = KavrelDomainManager::configURL();
  const std::string log = KavrelDomainManager::logURL();
  KavrelDomainManager::applyConfig(json{{"ad_base_url", "https://Ads.Example.NET:9443/"}});
  // The host is lowercased, the trailing slash dropped and port 9443 kept before the path is
  // added.
  EXPECT_EQ(KavrelDomainManager::loadURL(), "https://ads.example.net:9443/api/v1/ad");
  EXPECT_EQ(KavrelDomainManager::configURL(), config);
  EXPECT_EQ(KavrelDomainManager::logURL(), log);

  // Rejected values and other keys leave the earlier override in force.
  KavrelDomainManager::applyConfig(json{{"ad_base_url", "http://evil.example"},
                                        {"log_report_base_url", "https://logs.example.net"},
                                        {"config_base_url", 42}});
  // The rejected http value does not fall back to the default; the earlier override stays in
  // force.
  EXPECT_EQ(KavrelDomainManager::adBaseURL(), "https://ads.example.net:9443");
  // A valid key in the same call still applies, so each key is judged on its own.
  EXPECT_EQ(KavrelDomainManager::logURL(), "https://logs.example.net/api/v1/log/report");
  // A number for config_base_url is ignored.
  EXPECT_TRUE(KavrelDomainManager::isUsingDefaultConfigBaseURL());

  // A config that is not an object is ignored whole, even an array holding an object with a valid
  // key.
  for (const json& notAnObject : {json::array({json{{"ad_base_url", "https://x.example"}}}),
                                  json("https://x.example"), json(nullptr)}) {
    KavrelDomainManager::applyConfig(notAnObject);
  }
  EXPECT_EQ(KavrelDomainManager::adBaseURL(), "https://ads.example.net:9443");
}

TEST_F(KavrelDomainManagerTest, ConfigOverrideAndResetToDefaults) {
  KavrelDomainManager::applyConfig(json{{"config_base_url", "https://cfg.example.org"}});
  EXPECT_FALSE(KavrelDomainManager::isUsingDefaultConfigBaseURL());
  EXPECT_EQ(KavrelDomainManager::configURL(), "https://cfg.example.org/api/v1/config");
  // defaultConfigURL is built from the deployment default whatever override is in force.
  EXPECT_EQ(KavrelDomainManager::defaultConfigURL(),
            std::string(KavrelDomainDefaultConfigBaseURL) + "/api/v1/config");
  // dump lists the three bases and then the three endpoint URLs, each in single quotes.
  EXPECT_EQ(KavrelDomainManager::dump(),
            "DomainManager{configBaseUrl='https://cfg.example.org', adBaseUrl='" +
                std::string(KavrelDomainDefaultAdBaseURL) + "', logReportBaseUrl='" +
                KavrelDomainDefaultLogReportBaseURL + "', loadUrl='" + KavrelDomainDefaultAdBaseURL +
                "/api/v1/ad', logUrl='" + KavrelDomainDefaultLogReportBaseURL +
                "/api/v1/log/report', configUrl='https://cfg.example.org/api/v1/config'}");

  // Puts the config base back to its default, so the override flag clears.
  KavrelDomainManager::resetToDefaults();
  EXPECT_TRUE(KavrelDomainManager::isUsingDefaultConfigBaseURL());
  EXPECT_EQ(KavrelDomainManager::configBaseURL(), KavrelDomainDefaultConfigBaseURL);

  // The test environment restores the defaults too.
  KavrelDomainManager::applyConfig(json{{"ad_base_url", "https://x.example"}});
  // Running the registered process resets restores the default ad base, as resetToDefaults does
  // for the config base.
  kavrel::platform::foundation::runProcessResets();
  EXPECT_EQ(KavrelDomainManager::adBaseURL(), KavrelDomainDefaultAdBaseURL);
}

TEST_F(KavrelDomainManagerTest, URLWithPathJoinsWithOneSlash) {
  KavrelDomainManager::applyConfig(json{{"ad_base_url", "https://ad.example.net"}});
  // An empty path gives the bare base with no trailing slash; a path with or without a leading
  // slash is joined with exactly one.
  EXPECT_EQ(KavrelDomainManager::URLWithPath(""), "https://ad.example.net");
  EXPECT_EQ(KavrelDomainManager::URLWithPath("/api/v1/x"), "https://ad.example.net/api/v1/x");
  EXPECT_EQ(KavrelDomainManager::URLWithPath("api/v1/x"), "https://ad.example.net/api/v1/x");
}

}  // namespace
