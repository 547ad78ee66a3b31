/*
 * Tests the privacy rules that decide which device identifiers KavrelPrivacyGate and
 * KavrelDeviceInfoCollector release. A scripted provider answers each question as the test sets
 * it. configWith turns four status codes and an optional provider into an SDK config. The
 * collector pins device fields and system identifiers, so results and fingerprints can be compared
 * exactly. The tests cover the base COPPA/GDPR/CCPA rule, the per-identifier rules with ATT state
 * and limit-ad-tracking, which provider questions get asked, sensor gating, logging of a provider
 * that throws, and the default provider's ATT mapping.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "Platform/Services/TrackingServices.h"
#include "Sources/Core/Device/KavrelDefaultDeviceIdentifierProvider.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace services = kavrel::platform::services;

// A privacy provider whose every answer is scripted; an unset answer is "not implemented". Counts the
// questions it is asked.
struct ScriptedProvider : KavrelPrivacyProvider {
  // An unset optional means the provider gives no answer. The rows expect that to count as a
  // refusal.
  std::optional<bool> idfvAllowed, idfaAllowed, caidAllowed, sensorAllowed;
  std::optional<std::string> idfvValue, idfaValue, caidValue, caidVersionValue;
  bool throwOnIdfvQuestion = false;
  // Keyed by question name. Only the four canCollect methods increment it; the value getters are
  // not counted.
  std::map<std::string, int> asked;

  std::optional<bool> canCollectIdfv() override {
    ++asked["canCollectIdfv"];
    // The count is taken before throwing, so the question still shows as asked when it fails.
    if (throwOnIdfvQuestion) throw std::runtime_error("provider broke");
    return idfvAllowed;
  }
  std::optional<std::string> idfv() override { return idfvValue; }
  std::optional<bool> canCollectIdfa() override {
    ++asked["canCollectIdfa"];
    return idfaAllowed;
  }
  std::optional<std::string> idfa() override { return idfaValue; }
  std::optional<bool> canCollectCaid() override {
    ++asked["canCollectCaid"];
    return caidAllowed;
  }
  std::optional<std::string> caid() override { return caidValue; }
  std::optional<std::string> caidVersion() override { return caidVersionValue; }
  std::optional<bool> canCollectSensorData() override {
    ++asked["canCollectSensorData"];
    return sensorAllowed;
  }
};

// Allows all four kinds of collection and sets a CAID with version "v1". The IDFV and IDFA values
// stay unset, so the collector falls back to the system identifiers from FixedIdentifiers.
std::shared_ptr<ScriptedProvider> allowingProvider() {
  auto p = std::make_shared<ScriptedProvider>();
  p->idfvAllowed = p->idfaAllowed = p->caidAllowed = p->sensorAllowed = true;
  p->caidValue = "CAID-3333";
  p->caidVersionValue = "v1";
  return p;
}

struct Statuses {
  // In these tests 0 means unknown. The rows show coppa 1, gdpr 2 and ccpa 2 blocking every
  // identifier, while lat 2 withholds only IDFA.
  int64_t coppa = 0, gdpr = 0, ccpa = 0, lat = 0;
};

// useSensor defaults to true, so only the sensor test needs to switch it off.
std::shared_ptr<const KavrelSdkConfig> configWith(const Statuses& s, std::shared_ptr<KavrelPrivacyProvider> p,
                                                  bool useSensor = true) {
  return KavrelSdkConfig::builderWithAppId("app", "key")
      ->withPrivacyProvider(std::move(p))
      ->withCoppaStatus(s.coppa)
      ->withGdprConsentStatus(s.gdpr)
      ->withCcpaOptOutStatus(s.ccpa)
      ->withLimitAdTrackingStatus(s.lat)
      ->withUseSensor(useSensor)
      ->build();
}

// Fixed system identifiers with a per-test ATT state. It lets rows tell the system IDFV and IDFA
// apart from values the provider supplies.
struct FixedIdentifiers : KavrelDeviceIdentifierProviding {
  explicit FixedIdentifiers(int64_t state) : state(state) {}
  std::optional<std::string> idfv() override { return "IDFV-1111"; }
  std::optional<std::string> idfa() override { return "IDFA-2222"; }
  int64_t attAuthorizationState() override { return state; }
  int64_t state;
};

class PrivacyGateTest : public ::testing::Test {
 protected:
  // Pins every device field that enters the fingerprint, so the hashes below stay reproducible.
  // Each call builds a fresh collector for the given ATT state.
  std::shared_ptr<KavrelDeviceInfoCollector> collector(int64_t attState) {
    KavrelDeviceInfoCollector::Overrides pinned;
    pinned.osVersion = "17.2";
    pinned.deviceModel = "iPhone15,2";
    pinned.screenWidthPixels = 1179;
    pinned.screenHeightPixels = 2556;
    pinned.screenDensity = 3;
    pinned.bundleId = "com.example.app";
    return KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>(attState), pinned);
  }

  kavrel::test::TestEnvironment env_;
};

TEST_F(PrivacyGateTest, BaseRuleBlocksOnChildGdprDenialAndCcpaOptOut) {
  struct Case {
    Statuses statuses;
    bool allowed;
  };
  // Trace: {1,0,0,0} is child-directed and blocked. {0,2,0,0} is GDPR denied and blocked.
  // {0,0,2,0} is CCPA opted out and blocked. {2,1,1,2} mixes non-blocking codes and is allowed.
  const std::vector<Case> cases = {
      {{0, 0, 0, 0}, true},  {{2, 1, 1, 2}, true}, {{1, 0, 0, 0}, false}, {{0, 2, 0, 0}, false},
      {{0, 0, 2, 0}, false}, {{0, 0, 0, 2}, true},  // limit-ad-tracking is not part of it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KavrelPrivacyGate::allowsSensitiveCollectionForConfig(configWith(c.statuses, nullptr)),
              c.allowed)
        << c.statuses.coppa << c.statuses.gdpr << c.statuses.ccpa << c.statuses.lat;
  }
  // A missing config passes the base rule. The sensor test shows that the sensor check still
  // refuses a null config.
  EXPECT_TRUE(KavrelPrivacyGate::allowsSensitiveCollectionForConfig(nullptr));
}

// Each row collects a snapshot from a pinned device (os "ios", version "17.2", model "iPhone15,2", 1179×2556,
// bundle "com.example.app", system IDFV "IDFV-1111", system IDFA "IDFA-2222") and checks what the privacy
// rules let through, with the fingerprint of what remains.
TEST_F(PrivacyGateTest, IdentifierMatrix) {
  // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFV-1111|IDFA-2222|' | sha256sum
  const std::string kBoth = "6598a4bcba93c6f014339762bcf70037ae42887be3a794dcf087d7c1b8f09007";
  // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFV-1111|' | sha256sum
  const std::string kIdfvOnly = "c29b4b90dc5b8a82896def60591f3fd1af6690aab033bff81a63e0f6380ec9f7";
  // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFA-2222|' | sha256sum
  const std::string kIdfaOnly = "50266d5119afb6940ac84b3d8d5fc2a07719839a0b2397ca6834838e1da6e755";
  // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|PROV-IDFV|IDFA-2222|' | sha256sum
  const std::string kProviderIdfv = "97952397f6e759640e83d8538381d72b5eb3ec9d73f8fdb45fb8670e6467de57";

  // Expected outputs for one scenario. In every row where both IDFV and IDFA are withheld, the
  // fingerprint is expected to be absent as well.
  struct Row {
    const char* label;
    Statuses statuses;
    int64_t att;
    std::function<void(ScriptedProvider&)> script;  // applied to an all-allowing provider; null: no provider
    std::optional<std::string> idfv, idfa, caid;
    std::optional<std::string> fingerprint;
  };
  // Leaves the all-allowing provider unchanged. A null script instead means no provider at all.
  const auto allow = [](ScriptedProvider&) {};
  // ATT 4 is the authorized state (see the wire names below). States 3 and 0, like lat 2, withhold
  // only IDFA, so those rows use the IDFV-only fingerprint.
  const std::vector<Row> rows = {
      {"granted everywhere", {2, 1, 1, 1}, 4, allow, "IDFV-1111", "IDFA-2222", "CAID-3333", kBoth},
      {"statuses unknown", {0, 0, 0, 0}, 4, allow, "IDFV-1111", "IDFA-2222", "CAID-3333", kBoth},
      {"child-directed", {1, 1, 1, 1}, 4, allow, {}, {}, {}, {}},
      {"GDPR denied", {0, 2, 0, 0}, 4, allow, {}, {}, {}, {}},
      {"CCPA opted out", {0, 0, 2, 0}, 4, allow, {}, {}, {}, {}},
      {"ATT denied", {0, 0, 0, 0}, 3, allow, "IDFV-1111", {}, "CAID-3333", kIdfvOnly},
      {"ATT unknown", {0, 0, 0, 0}, 0, allow, "IDFV-1111", {}, "CAID-3333", kIdfvOnly},
      {"limit ad tracking", {0, 0, 0, 2}, 4, allow, "IDFV-1111", {}, "CAID-3333", kIdfvOnly},
      {"provider refuses IDFV",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.idfvAllowed = false; },
       {},
       "IDFA-2222",
       "CAID-3333",
       kIdfaOnly},
      {"IDFV question not implemented",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.idfvAllowed.reset(); },
       {},
       "IDFA-2222",
       "CAID-3333",
       kIdfaOnly},
      {"IDFV question throws",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.throwOnIdfvQuestion = true; },
       {},
       "IDFA-2222",
       "CAID-3333",
       kIdfaOnly},
      {"provider's own IDFV, trimmed",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.idfvValue = " PROV-IDFV\n"; },
       "PROV-IDFV",
       "IDFA-2222",
       "CAID-3333",
       kProviderIdfv},
      {"blank provider IDFV falls back",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.idfvValue = "  "; },
       "IDFV-1111",
       "IDFA-2222",
       "CAID-3333",
       kBoth},
      {"all-zero IDFA dropped",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.idfaValue = "00000000-0000-0000-0000-000000000000"; },
       "IDFV-1111",
       {},
       "CAID-3333",
       kIdfvOnly},
      {"CAID without version",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.caidVersionValue.reset(); },
       "IDFV-1111",
       "IDFA-2222",
       {},
       kBoth},
      {"CAID with blank version",
       {0, 0, 0, 0},
       4,
       [](ScriptedProvider& p) { p.caidVersionValue = " "; },
       "IDFV-1111",
       "IDFA-2222",
       {},
       kBoth},
      {"no provider", {0, 0, 0, 0}, 4, nullptr, {}, {}, {}, {}},
  };
  for (const auto& row : rows) {
    std::shared_ptr<ScriptedProvider> provider;
    // With a null script the provider stays null. The "no provider" row then expects every
    // identifier withheld, even though the statuses are unknown and the system has identifiers.
    if (row.script) {
      provider = allowingProvider();
      row.script(*provider);
    }
    // A fresh collector per row makes the ATT state a per-row input.
    auto snapshot = collector(row.att)->collectWithConfig(configWith(row.statuses, provider));
    EXPECT_EQ(snapshot->idfv(), row.idfv) << row.label;
    EXPECT_EQ(snapshot->idfa(), row.idfa) << row.label;
    // The authorized flag follows whether IDFA actually survived, not the ATT state alone. The
    // limit-ad-tracking row has ATT 4 but expects false.
    EXPECT_EQ(snapshot->isIdfaAuthorized(), row.idfa.has_value()) << row.label;
    EXPECT_EQ(snapshot->caid(), row.caid) << row.label;
    // CAID is only expected together with its version, which is always "v1" here. When the version
    // is missing or blank, CAID is dropped, and the fingerprint rows show that CAID does not
    // affect the fingerprint.
    EXPECT_EQ(snapshot->caidVersion(), row.caid ? std::optional<std::string>("v1") : std::nullopt)
        << row.label;
    EXPECT_EQ(snapshot->deviceFingerprint(), row.fingerprint) << row.label;
    EXPECT_EQ(snapshot->attAuthorizationState(), row.att) << row.label;
    EXPECT_EQ(snapshot->bundleId(), "com.example.app") << row.label;
  }
}

// Each canCollect method must decide the case from the config and ATT state alone before asking
// the provider.
TEST_F(PrivacyGateTest, ProviderIsAskedOnlyWhenItsAnswerCanMatter) {
  auto provider = allowingProvider();
  auto blocked = configWith({1, 0, 0, 0}, provider);
  EXPECT_FALSE(KavrelPrivacyGate::canCollectIdfvWithProvider(provider, blocked));
  EXPECT_FALSE(KavrelPrivacyGate::canCollectCaidWithProvider(provider, blocked));
  auto open = configWith({}, provider);
  // ATT state 3 (denied) refuses IDFA before the provider is asked.
  EXPECT_FALSE(KavrelPrivacyGate::canCollectIdfaWithProvider(provider, open, 3));
  EXPECT_FALSE(
      KavrelPrivacyGate::canCollectIdfaWithProvider(provider, configWith({0, 0, 0, 2}, provider), 4));
  // None of the four refusals above reached the provider.
  EXPECT_TRUE(provider->asked.empty());
  EXPECT_TRUE(KavrelPrivacyGate::canCollectIdfaWithProvider(provider, open, 4));
  // Only when nothing else blocks is the provider asked, and it is asked exactly once.
  EXPECT_EQ(provider->asked["canCollectIdfa"], 1);
}

TEST_F(PrivacyGateTest, SensorIgnoresThePrivacyStatusesButNeedsEverySwitch) {
  auto provider = allowingProvider();
  // Statuses that block identifiers (child-directed, GDPR denied, CCPA and limit-ad-tracking opted
  // out) do not affect the sensor check.
  EXPECT_TRUE(
      KavrelPrivacyGate::canUseSensorWithProvider(provider, configWith({1, 2, 2, 2}, provider), true));
  // A false third argument refuses sensor use.
  EXPECT_FALSE(KavrelPrivacyGate::canUseSensorWithProvider(provider, configWith({}, provider), false));
  // The config's useSensor switch is also required.
  EXPECT_FALSE(KavrelPrivacyGate::canUseSensorWithProvider(provider, configWith({}, provider, false), true));
  EXPECT_FALSE(KavrelPrivacyGate::canUseSensorWithProvider(provider, nullptr, true));
  provider->sensorAllowed.reset();
  // An unanswered sensor question counts as no, just like an explicit refusal.
  EXPECT_FALSE(KavrelPrivacyGate::canUseSensorWithProvider(provider, configWith({}, provider), true));
  EXPECT_FALSE(KavrelPrivacyGate::canUseSensorWithProvider(nullptr, configWith({}, nullptr), true));
}

TEST_F(PrivacyGateTest, ThrowingProviderIsLoggedOnceAndCountsAsNo) {
  auto provider = allowingProvider();
  provider->throwOnIdfvQuestion = true;
  std::vector<std::string> lines;
  // Debug mode and the handler are set only around the single call and then restored, so later
  // tests see the defaults.
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler([&lines](int64_t level, const std::string& tag, const std::string& message) {
    lines.push_back(std::to_string(level) + " " + tag + " " + message);
  });
  EXPECT_FALSE(KavrelPrivacyGate::canCollectIdfvWithProvider(provider, configWith({}, provider)));
  // Reset before the assertions. The handler captures the local `lines` by reference and must not
  // outlive it.
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  // Exactly one line, at level 5 under the PrivacyGate tag, carrying the exception text. The
  // failure is logged once and answered as false.
  EXPECT_EQ(lines, std::vector<std::string>{
                       "5 KavrelSdk.PrivacyGate Privacy provider canCollectIdfv failed: provider broke"});
}

TEST_F(PrivacyGateTest, AttWireNamesAndTheSystemStatusMapping) {
  // States 0 to 4 have their own wire names. Any other value falls back to "unknown".
  const std::vector<std::pair<int64_t, std::string>> names = {
      {0, "unknown"},    {1, "not_determined"}, {2, "restricted"}, {3, "denied"},
      {4, "authorized"}, {5, "unknown"},        {-1, "unknown"}};
  for (const auto& [state, name] : names)
    EXPECT_EQ(KavrelAttAuthorizationStateWireValue(state), name) << state;

  // With no tracking services installed, the default provider reports state 0 and no IDFA.
  KavrelDefaultDeviceIdentifierProvider system;
  EXPECT_EQ(system.attAuthorizationState(), 0) << "no tracking service: unknown";
  EXPECT_EQ(system.idfa(), std::nullopt);
  auto tracking = std::make_shared<services::ScriptedTrackingServices>();
  services::setTrackingAuthorizationManager(tracking);
  services::setAdvertisingIdentifierManager(tracking);
  // Each pair maps a system status to a state. Statuses 0 to 3 become 1 to 4; for example, status
  // 3 becomes state 4, "authorized". Status 4 and out-of-range values become 0.
  const std::vector<std::pair<int64_t, int64_t>> statuses = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {-1, 0}};
  for (const auto& [status, state] : statuses) {
    tracking->setStatus(status);
    EXPECT_EQ(system.attAuthorizationState(), state) << status;
  }
  tracking->setAdvertisingIdentifier("6D92078A-8246-4BA4-AE5B-76104861E7DC");
  EXPECT_EQ(system.idfa(), "6D92078A-8246-4BA4-AE5B-76104861E7DC");

  // Both managers throw. The provider is expected to absorb this as state 0 and no IDFA, while
  // IDFV is still reported.
  struct Throwing : services::TrackingAuthorizationManager, services::AdvertisingIdentifierManager {
    int64_t trackingAuthorizationStatus() override { throw std::runtime_error("no"); }
    std::optional<std::string> advertisingIdentifier() override { throw std::runtime_error("no"); }
  };
  auto throwing = std::make_shared<Throwing>();
  services::setTrackingAuthorizationManager(throwing);
  services::setAdvertisingIdentifierManager(throwing);
  EXPECT_EQ(system.attAuthorizationState(), 0);
  EXPECT_EQ(system.idfa(), std::nullopt);
  EXPECT_TRUE(system.idfv().has_value());
}

}  // namespace
