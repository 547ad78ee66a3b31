/*
 * Covers the shared Taku adapter configuration, which turns mediation consent inputs and optional
 * overrides into an SDK config carrying a privacy provider wrapper. The wrapper asks a host
 * provider where one is set and otherwise falls back to Taku's own allowances. Also tested are the
 * process reset of that shared configuration and the CAID adapter, which catches its provider's
 * exceptions and reports failure instead.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelTakuAdapterConfiguration.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Device/KavrelCaidAdapter.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

// Each permission answer is optional, and leaving it unset means the host gives no answer. idfv is
// fixed so that the host's value can be told from the wrapper's.
struct HostProvider : KavrelPrivacyProvider {
  std::optional<bool> idfvAnswer, caidAnswer, sensorAnswer;
  std::optional<std::string> caidValue, caidVersionValue;
  std::optional<bool> canCollectIdfv() override { return idfvAnswer; }
  std::optional<std::string> idfv() override { return "HOST-IDFV"; }
  std::optional<bool> canCollectCaid() override { return caidAnswer; }
  std::optional<std::string> caid() override { return caidValue; }
  std::optional<std::string> caidVersion() override { return caidVersionValue; }
  std::optional<bool> canCollectSensorData() override { return sensorAnswer; }
};

class TakuAdapterTest : public ::testing::Test {
 protected:
  std::shared_ptr<KavrelTakuAdapterConfiguration> taku_ =
      KavrelTakuAdapterConfiguration::sharedConfiguration();
  kavrel::test::TestEnvironment env_;
};

TEST_F(TakuAdapterTest, StatusMapping) {
  // Each row supplies the third and fifth arguments and the age, sets the four overrides, and
  // lists the expected GDPR, COPPA, CCPA and limit-ad-tracking results and whether sensitive
  // identifiers are allowed.
  struct Row {
    const char* label;
    int64_t s, p;
    std::optional<int64_t> age;
    std::optional<int64_t> gdprOverride, coppaOverride, ccpaOverride, latOverride;
    int64_t gdpr, coppa, ccpa, lat;
    bool sensitive;
  };
  // Age 12 gives COPPA 1, age 14 gives 2, and no age gives 0; a COPPA override wins over age. GDPR
  // overrides 1 and 2 replace the status, while 3 and -1 are ignored. In this table, sensitive
  // identifiers are allowed only where the result is GDPR 1, LAT 1, CCPA 0 and COPPA other than 1.
  const std::vector<Row> rows = {
      {"consent both", 1, 1, {}, {}, {}, {}, {}, 1, 0, 0, 1, true},
      {"consent set 2", 2, 1, {}, {}, {}, {}, {}, 2, 0, 0, 2, false},
      {"child by age", 1, 1, 12, {}, {}, {}, {}, 1, 1, 0, 1, false},
      {"adult by age", 1, 1, 14, {}, {}, {}, {}, 1, 2, 0, 1, true},
      {"adult with COPPA override 1", 1, 1, 20, {}, 1, {}, {}, 1, 1, 0, 1, false},
      {"no age, COPPA override 2", 1, 1, {}, {}, 2, {}, {}, 1, 2, 0, 1, true},
      {"unknown consent, GDPR override 1", 0, 0, {}, 1, {}, {}, {}, 1, 0, 0, 0, false},
      {"GDPR override 3 ignored", 1, 1, {}, 3, {}, {}, {}, 1, 0, 0, 1, true},
      {"GDPR override -1 ignored", 0, 1, {}, -1, {}, {}, {}, 0, 0, 0, 0, false},
      {"GDPR override 2", 1, 1, {}, 2, {}, {}, {}, 2, 0, 0, 1, false},
      {"CCPA override 2", 1, 1, {}, {}, {}, 2, {}, 1, 0, 2, 1, false},
      {"LAT override 2", 1, 1, {}, {}, {}, {}, 2, 1, 0, 0, 2, false},
      {"personalised off", 1, 2, {}, {}, {}, {}, {}, 1, 0, 0, 2, false},
      {"LAT override 1 alone", 0, 0, {}, {}, {}, {}, 1, 0, 0, 0, 1, false},
  };
  for (const auto& r : rows) {
    // All four overrides are set on every row, nullopt included, so one row's override does not
    // leak into the next.
    taku_->setGdprConsentOverride(r.gdprOverride);
    taku_->setCoppaStatusOverride(r.coppaOverride);
    taku_->setCcpaOptOutStatusOverride(r.ccpaOverride);
    taku_->setLimitAdTrackingStatusOverride(r.latOverride);
    // The last argument true turns on debug mode in the built config.
    auto config = taku_->kavrelConfigWithAppId("app", "key", r.s, r.age, r.p, true);
    EXPECT_EQ(config->gdprConsentStatus(), r.gdpr) << r.label;
    EXPECT_EQ(config->coppaStatus(), r.coppa) << r.label;
    EXPECT_EQ(config->ccpaOptOutStatus(), r.ccpa) << r.label;
    EXPECT_EQ(config->limitAdTrackingStatus(), r.lat) << r.label;
    auto wrapper = std::dynamic_pointer_cast<KavrelTakuPrivacyProvider>(config->privacyProvider());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->sensitiveIdentifiersAllowed(), r.sensitive) << r.label;
    EXPECT_EQ(wrapper->canCollectIdfv(), r.sensitive) << r.label;
    EXPECT_TRUE(config->isDebugMode());
    EXPECT_EQ(config->appId(), "app");
  }
}

TEST_F(TakuAdapterTest, WrapperDefersToTheHostOnlyWhenAllowed) {
  auto host = std::make_shared<HostProvider>();
  host->idfvAnswer = false;
  host->caidValue = "HOST-CAID";
  taku_->setPrivacyProvider(host);
  // The version " 2 " is trimmed to "2". Turning allowCaid off or clearing the version refuses
  // CAID, as the rebuilds below show.
  taku_->setCaidVersion(" 2 ");
  taku_->setAllowCaid(true);
  auto config = taku_->kavrelConfigWithAppId("app", "key", 1, std::nullopt, 1, false);
  auto wrapper = std::dynamic_pointer_cast<KavrelTakuPrivacyProvider>(config->privacyProvider());
  EXPECT_EQ(wrapper->hostProvider(), host);
  EXPECT_EQ(wrapper->canCollectIdfv(), false) << "the host said no";
  EXPECT_EQ(wrapper->canCollectIdfa(), true) << "the host has no answer";
  EXPECT_EQ(wrapper->idfv(), "HOST-IDFV");
  EXPECT_EQ(wrapper->idfa(), std::nullopt);
  EXPECT_EQ(wrapper->canCollectCaid(), true);
  // The CAID value comes from the host, while the version comes from Taku's setting.
  EXPECT_EQ(wrapper->caid(), "HOST-CAID");
  EXPECT_EQ(wrapper->caidVersion(), "2");
  // Location is refused even with a host set.
  EXPECT_EQ(wrapper->canCollectLocation(), false);
  EXPECT_EQ(wrapper->location(), std::nullopt);
  EXPECT_FALSE(config->isUseSensor()) << "the host does not answer the sensor question";

  taku_->setAllowCaid(false);
  auto noCaid = std::dynamic_pointer_cast<KavrelTakuPrivacyProvider>(
      taku_->kavrelConfigWithAppId("app", "key", 1, std::nullopt, 1, false)->privacyProvider());
  EXPECT_EQ(noCaid->canCollectCaid(), false);
  EXPECT_EQ(noCaid->caid(), std::nullopt);

  taku_->setAllowCaid(true);
  taku_->setCaidVersion(std::nullopt);
  auto noVersion = std::dynamic_pointer_cast<KavrelTakuPrivacyProvider>(
      taku_->kavrelConfigWithAppId("app", "key", 1, std::nullopt, 1, false)->privacyProvider());
  EXPECT_EQ(noVersion->canCollectCaid(), false);

  // The wrapper keeps the same host object, so changing its sensor answer affects the next build
  // without setting the provider again.
  host->sensorAnswer = true;
  EXPECT_TRUE(taku_->kavrelConfigWithAppId("app", "key", 1, std::nullopt, 1, false)->isUseSensor());
}

TEST_F(TakuAdapterTest, ProcessResetRestoresTheSharedConfiguration) {
  taku_->setCaid("CAID");
  taku_->setCaidVersion("v1");
  taku_->setAllowCaid(true);
  taku_->setPrivacyProvider(std::make_shared<HostProvider>());
  taku_->setGdprConsentOverride(1);
  taku_->setCoppaStatusOverride(1);
  taku_->setCcpaOptOutStatusOverride(1);
  taku_->setLimitAdTrackingStatusOverride(1);
  // runProcessResets returns every Taku setting changed above to empty or off, the host provider
  // included.
  kavrel::platform::foundation::runProcessResets();
  EXPECT_EQ(taku_->caid(), std::nullopt);
  EXPECT_EQ(taku_->caidVersion(), std::nullopt);
  EXPECT_FALSE(taku_->allowCaid());
  EXPECT_EQ(taku_->privacyProvider(), nullptr);
  EXPECT_EQ(taku_->gdprConsentOverride(), std::nullopt);
  EXPECT_EQ(taku_->coppaStatusOverride(), std::nullopt);
  EXPECT_EQ(taku_->ccpaOptOutStatusOverride(), std::nullopt);
  EXPECT_EQ(taku_->limitAdTrackingStatusOverride(), std::nullopt);
}

// An exception from the host's sensor answer is treated as a no, so building still succeeds, with
// sensors off.
TEST_F(TakuAdapterTest, ThrowingHostSensorAnswerTurnsSensorsOff) {
  struct Throwing : KavrelPrivacyProvider {
    std::optional<bool> canCollectSensorData() override { throw std::runtime_error("host broke"); }
  };
  taku_->setPrivacyProvider(std::make_shared<Throwing>());
  EXPECT_FALSE(taku_->kavrelConfigWithAppId("app", "key", 1, std::nullopt, 1, false)->isUseSensor());
}

TEST_F(TakuAdapterTest, WrapperWithoutHostAllowsWhatTakuAllows) {
  // With no host, the answers come from the arguments: idfv and CAID are allowed, the CAID value
  // is the one passed in, and sensor data is refused.
  KavrelTakuPrivacyProvider wrapper(nullptr, "C", "V", true, true);
  EXPECT_EQ(wrapper.canCollectIdfv(), true);
  EXPECT_EQ(wrapper.canCollectCaid(), true);
  EXPECT_EQ(wrapper.caid(), "C");
  EXPECT_EQ(wrapper.canCollectSensorData(), false);
  // With the last argument false, idfa is refused and the CAID version is withheld, although the
  // fourth argument is still true.
  KavrelTakuPrivacyProvider denied(nullptr, "C", "V", true, false);
  EXPECT_EQ(denied.canCollectIdfa(), false);
  EXPECT_EQ(denied.caidVersion(), std::nullopt);
}

// throwing makes caid throw, and makes refreshWithCompletion throw before calling completion.
// callThenThrow makes refresh call completion with true and then throw.
struct ScriptedCaidProvider : KavrelCaidProvider {
  std::optional<std::string> caid() override {
    if (throwing) throw std::runtime_error("caid broke");
    return "CAID";
  }
  std::optional<std::string> caidVersion() override { return "1"; }
  void refreshWithCompletion(std::function<void(bool)> completion) override {
    if (callThenThrow) {
      completion(true);
      throw std::runtime_error("after calling");
    }
    if (throwing) throw std::runtime_error("refresh broke");
    completion(true);
  }
  bool throwing = false;
  bool callThenThrow = false;
};

TEST_F(TakuAdapterTest, CaidAdapterShieldsCallersFromItsProvider) {
  auto adapter = KavrelCaidAdapter::create();
  std::vector<bool> results;
  auto record = [&results](bool ok) { results.push_back(ok); };
  EXPECT_EQ(adapter->caid(), std::nullopt);
  // With no provider, caid is nullopt and refresh completes with false; a null completion is
  // accepted.
  adapter->refreshWithCompletion(record);
  adapter->refreshWithCompletion(nullptr);
  EXPECT_EQ(results, std::vector<bool>{false});

  auto provider = std::make_shared<ScriptedCaidProvider>();
  adapter->registerProvider(provider);
  EXPECT_EQ(adapter->caid(), "CAID");
  EXPECT_EQ(adapter->caidVersion(), "1");
  adapter->refreshWithCompletion(record);

  std::vector<std::string> lines;
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler([&lines](int64_t level, const std::string&, const std::string& message) {
    lines.push_back(std::to_string(level) + " " + message);
  });
  provider->throwing = true;
  EXPECT_EQ(adapter->caid(), std::nullopt);
  // A refresh that throws before completing is reported as false.
  adapter->refreshWithCompletion(record);
  provider->throwing = false;
  provider->callThenThrow = true;
  // Completion has already run, so the later throw adds no second entry: results gains one true.
  adapter->refreshWithCompletion(record);
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  EXPECT_EQ(results, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(lines.front(), "6 CAID provider caid failed: caid broke");
  // One line is logged per failure, three in all, and the first carries the caid exception text.
  EXPECT_EQ(lines.size(), 3u);

  adapter->clearProvider();
  // clearProvider leaves the adapter with no provider, so the version is nullopt again.
  EXPECT_EQ(adapter->caidVersion(), std::nullopt);
}

}  // namespace
