/*
 * Checks that the device info collector turns device facts, the main screen, the main bundle and
 * an injected identifier provider into a snapshot, and that the snapshot's fingerprint hash
 * follows those inputs. Each test sets device facts and screen orientation, then calls
 * collectWithConfig. The collector reads these inputs on every call, so facts changed after create
 * still show up. A null config yields no IDFV and no fingerprint, while a config carrying
 * AllowIdfv yields both. The static helpers for the hash, the SHA-256 text and all-zero
 * identifiers are checked on their own, against hashes taken from the printf commands beside them.
 */
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Services/Device.h"
#include "Platform/UI/Screen.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace services = kavrel::platform::services;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;

// Identifier provider with fixed answers: an IDFV, no IDFA and authorization state 2, which the
// first test expects to reach the snapshot unchanged.
struct FixedIdentifiers : KavrelDeviceIdentifierProviding {
  std::optional<std::string> idfv() override { return "IDFV-1111"; }
  std::optional<std::string> idfa() override { return std::nullopt; }
  int64_t attAuthorizationState() override { return 2; }
};

// Privacy provider that allows IDFV collection; a config holding it makes the snapshot carry
// "IDFV-1111" and a fingerprint.
struct AllowIdfv : KavrelPrivacyProvider {
  std::optional<bool> canCollectIdfv() override { return true; }
};

class DeviceInfoTest : public ::testing::Test {
 protected:
  // Writes a property list holding only CFBundleIdentifier into Host.app under the data root and
  // makes that directory the main bundle, so the collector takes bundleId from it; the identifier
  // is written exactly as given, padding included.
  void useMainBundleWithIdentifier(const std::string& identifier) {
    const auto dir = env_.dataRoot() / "Host.app";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>"
                                      << identifier << "</string></dict></plist>\n";
    foundation::Bundle::setMainBundlePath(dir);
  }

  kavrel::test::TestEnvironment env_;
};

TEST_F(DeviceInfoTest, SystemFactsFillTheSnapshotWhenNothingIsPinned) {
  // Padded values check trimming: " com.host.app " becomes "com.host.app" and " 17.4\n" becomes
  // "17.4".
  useMainBundleWithIdentifier(" com.host.app ");
  services::setDeviceFacts(services::DeviceFacts{" 17.4\n", "iPhone", "iPhone16,1"});
  auto collector = KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>());
  auto snapshot = collector->collectWithConfig(nullptr);
  EXPECT_EQ(snapshot->os(), "ios");
  EXPECT_EQ(snapshot->deviceBrand(), "Apple");
  EXPECT_EQ(snapshot->osVersion(), "17.4");
  EXPECT_EQ(snapshot->deviceModel(), "iPhone16,1");
  EXPECT_EQ(snapshot->screenWidthPixels(), 1170);  // 390 points at scale 3
  // 2532 is 844 points at scale 3, the portrait height of the main screen.
  EXPECT_EQ(snapshot->screenHeightPixels(), 2532);
  EXPECT_EQ(snapshot->screenDensity(), 3.0);
  EXPECT_EQ(snapshot->bundleId(), "com.host.app");
  EXPECT_EQ(snapshot->attAuthorizationState(), 2);
  // With a null config the provider's IDFV is dropped and no fingerprint is built, though other
  // provider facts such as the authorization state still pass through.
  EXPECT_EQ(snapshot->idfv(), std::nullopt);
  EXPECT_EQ(snapshot->deviceFingerprint(), std::nullopt);
  // copy() hands back the same shared pointer rather than a new object.
  EXPECT_EQ(snapshot->copy(), snapshot);

  // Turning the device swaps the sizes on the next collection.
  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeLeft);
  auto turned = collector->collectWithConfig(nullptr);
  EXPECT_EQ(turned->screenWidthPixels(), 2532);
  EXPECT_EQ(turned->screenHeightPixels(), 1170);
}

// The hash of unchanged inputs is reused from one collection to the next; changed inputs get their own.
TEST_F(DeviceInfoTest, TheFingerprintFollowsItsInputsOnTheSameCollector) {
  services::setDeviceFacts(services::DeviceFacts{"17.4", "iPhone", "iPhone16,1"});
  auto collector = KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>());
  auto config = KavrelSdkConfig::builderWithAppId("a", "k")
                    ->withPrivacyProvider(std::make_shared<AllowIdfv>())
                    ->build();
  // Rebuilds the hash from the snapshot's own fields through the static builder, so a collected
  // fingerprint can be checked against one made from scratch.
  auto fingerprintFromScratch = [](const std::shared_ptr<const KavrelDeviceInfoSnapshot>& s) {
    return KavrelDeviceInfoCollector::buildFingerprintWithOs(
        s->os(), s->osVersion(), s->deviceBrand(), s->deviceModel(), s->screenWidthPixels(),
        s->screenHeightPixels(), s->bundleId(), s->idfv(), s->idfa());
  };
  auto first = collector->collectWithConfig(config);
  ASSERT_TRUE(first->deviceFingerprint());
  EXPECT_EQ(first->deviceFingerprint(), fingerprintFromScratch(first));
  EXPECT_EQ(collector->collectWithConfig(config)->deviceFingerprint(), first->deviceFingerprint());

  ui::Screen::mainScreen()->setOrientation(ui::InterfaceOrientation::LandscapeLeft);
  auto turned = collector->collectWithConfig(config);
  // Landscape swaps width and height, so the hashed text changes from ...|1170|2532|... to
  // ...|2532|1170|... and the hash changes with it.
  EXPECT_NE(turned->deviceFingerprint(), first->deviceFingerprint());
  EXPECT_EQ(turned->deviceFingerprint(), fingerprintFromScratch(turned));
  // The collector now keeps the new hash; the first snapshot still holds its own.
  EXPECT_EQ(first->deviceFingerprint(), fingerprintFromScratch(first));
}

// The model comes from the machine string, then the model string, then "unknown", with
// whitespace-only values counted as missing; blank overrides do not pin a value.
TEST_F(DeviceInfoTest, ModelFallsBackFromMachineToModelToUnknown) {
  // Made before the facts are set: the collector reads them at each collection, not at creation.
  auto collector = KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>());
  services::setDeviceFacts(services::DeviceFacts{"17", "iPad", ""});
  EXPECT_EQ(collector->collectWithConfig(nullptr)->deviceModel(), "iPad");
  services::setDeviceFacts(services::DeviceFacts{"17", " ", " "});
  EXPECT_EQ(collector->collectWithConfig(nullptr)->deviceModel(), "unknown");

  // An override of "  \t" or "" pins nothing, so both fields fall back to the system facts set
  // below.
  KavrelDeviceInfoCollector::Overrides blankModel;
  blankModel.deviceModel = "  \t";
  blankModel.osVersion = "";
  services::setDeviceFacts(services::DeviceFacts{"16.0", "iPhone", "iPhone14,2"});
  auto pinned = KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>(), blankModel);
  EXPECT_EQ(pinned->collectWithConfig(nullptr)->deviceModel(), "iPhone14,2");
  EXPECT_EQ(pinned->collectWithConfig(nullptr)->osVersion(), "16.0");
}

TEST_F(DeviceInfoTest, PinnedScreenValuesAreTakenAsGivenIncludingZero) {
  KavrelDeviceInfoCollector::Overrides pinned;
  // A pinned zero width is kept, not replaced by the screen's 1170: numeric overrides count
  // whenever set, unlike blank strings.
  pinned.screenWidthPixels = 0;
  pinned.screenHeightPixels = 2556;
  pinned.screenDensity = 2.5;
  pinned.osVersion = " ";
  pinned.deviceModel = "iPhone15,2";
  pinned.bundleId = "com.example.app";
  // The system OS version is empty too, so the snapshot's is empty whichever source wins; the
  // system model "x" loses to the pinned "iPhone15,2".
  services::setDeviceFacts(services::DeviceFacts{"", "iPhone", "x"});
  auto snapshot = KavrelDeviceInfoCollector::create(std::make_shared<FixedIdentifiers>(), pinned)
                      ->collectWithConfig(KavrelSdkConfig::builderWithAppId("a", "k")
                                              ->withPrivacyProvider(std::make_shared<AllowIdfv>())
                                              ->build());
  EXPECT_EQ(snapshot->screenWidthPixels(), 0);
  EXPECT_EQ(snapshot->screenDensity(), 2.5);
  EXPECT_EQ(snapshot->osVersion(), "");
  EXPECT_EQ(snapshot->idfv(), "IDFV-1111");
  // An empty OS version adds nothing, not even its separator; a zero width is written "0".
  // printf 'ios|Apple|iPhone15,2|0|2556|com.example.app|IDFV-1111|' | sha256sum
  EXPECT_EQ(snapshot->deviceFingerprint(),
            "00ba3c05f50f1ec5a914b506817a6484c371ea17640e795e2d781a3eb5ece21c");
}

// The builder trims every input, so " com.example.app", "\t17.2 " and " IDFV-1111 " hash as if
// unpadded; each non-empty field is followed by "|", and blank or absent identifiers are left out.
TEST_F(DeviceInfoTest, FingerprintTextTable) {
  struct Row {
    const char* label;
    std::string osVersion;
    std::optional<std::string> idfv, idfa;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFV-1111|IDFA-2222|' | sha256sum
      {"both", "17.2", "IDFV-1111", "IDFA-2222",
       "6598a4bcba93c6f014339762bcf70037ae42887be3a794dcf087d7c1b8f09007"},
      // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFV-1111|' | sha256sum
      {"idfv only, blank idfa", "17.2", " IDFV-1111 ", " ",
       "c29b4b90dc5b8a82896def60591f3fd1af6690aab033bff81a63e0f6380ec9f7"},
      // printf 'ios|17.2|Apple|iPhone15,2|1179|2556|com.example.app|IDFA-2222|' | sha256sum
      {"idfa only", "\t17.2 ", std::nullopt, "IDFA-2222",
       "50266d5119afb6940ac84b3d8d5fc2a07719839a0b2397ca6834838e1da6e755"},
      {"neither", "17.2", "  ", std::nullopt, std::nullopt},
  };
  // The "neither" row expects no fingerprint at all: without a usable IDFV or IDFA nothing is
  // hashed, whatever the other fields hold.
  for (const auto& row : rows) {
    EXPECT_EQ(
        KavrelDeviceInfoCollector::buildFingerprintWithOs("ios", row.osVersion, "Apple", "iPhone15,2", 1179,
                                                          2556, " com.example.app", row.idfv, row.idfa),
        row.expected)
        << row.label;
  }
  // printf '' | sha256sum
  EXPECT_EQ(KavrelDeviceInfoCollector::sha256HexForString(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Surrounding whitespace is ignored; an empty or dashes-only string is not all-zero, and a single
// non-zero digit makes the answer false.
TEST_F(DeviceInfoTest, AllZeroIdentifiers) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"00000000-0000-0000-0000-000000000000", true},
      {" 0000\n", true},
      {"", false},
      {"----", false},
      {"00000000-0000-0000-0000-000000000001", false},
      {"6D92078A-8246-4BA4-AE5B-76104861E7DC", false},
  };
  for (const auto& [id, zero] : cases)
    EXPECT_EQ(KavrelDeviceInfoCollector::isAllZeroIdentifier(id), zero) << id;
}

// Snapshot creation trims every string, turns blank optional strings into nullopt, trims the
// shared fingerprint text, and keeps numbers as given, even a negative width.
TEST_F(DeviceInfoTest, SnapshotNormalisesWhatItIsGiven) {
  KavrelDeviceInfoSnapshot::Fields f;
  f.os = " ios ";
  f.deviceModel = "\nm\n";
  f.idfv = "  ";
  f.idfa = " A ";
  f.caid = "";
  f.deviceFingerprint = std::make_shared<const std::string>(" fp ");
  f.screenWidthPixels = -3;
  auto snapshot = KavrelDeviceInfoSnapshot::create(f);
  EXPECT_EQ(snapshot->os(), "ios");
  EXPECT_EQ(snapshot->deviceModel(), "m");
  EXPECT_EQ(snapshot->idfv(), std::nullopt);
  EXPECT_EQ(snapshot->idfa(), "A");
  EXPECT_EQ(snapshot->caid(), std::nullopt);
  EXPECT_EQ(snapshot->deviceFingerprint(), "fp");
  EXPECT_EQ(snapshot->screenWidthPixels(), -3);
}

}  // namespace
