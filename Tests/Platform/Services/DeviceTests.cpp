/*
 * Checks device services: facts that default to uname and can be pinned, and a vendor identifier
 * saved to a private file under the data root. That identifier is cached in memory, replaced when
 * unreadable and can be overridden by an installed source. Tracking managers stay null until
 * installed. runProcessResets is the call that drops caches, sources and installed managers, as a
 * new launch would.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <fstream>
#include <vector>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Services/Device.h"
#include "Platform/Services/TrackingServices.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {
namespace fs = std::filesystem;

class DeviceServicesTest : public ::testing::Test {
 protected:
  fs::path vendorFile() const { return env_.dataRoot() / "Device" / "identifierForVendor"; }
  test::TestEnvironment env_;
};

TEST_F(DeviceServicesTest, DefaultFactsComeFromUnameUntilTheHostSetsThem) {
  struct utsname name {};
  ASSERT_EQ(::uname(&name), 0);
  // Without pinned facts, the release and machine come from uname and the model is "Linux".
  EXPECT_EQ(deviceFacts(), (DeviceFacts{name.release, "Linux", name.machine}));

  const DeviceFacts pinned{"17.2", "iPhone", "iPhone15,2"};
  setDeviceFacts(pinned);
  EXPECT_EQ(deviceFacts(), pinned);
  // nullopt drops the pinned facts and goes back to the uname-based defaults.
  setDeviceFacts(std::nullopt);
  EXPECT_EQ(deviceFacts().model, "Linux");
}

TEST_F(DeviceServicesTest, VendorIdentifierIsPersistedPrivatelyAndReadBack) {
  const auto first = identifierForVendor();
  ASSERT_TRUE(first.has_value());
  // 36 characters is the length of a hyphenated UUID string.
  EXPECT_EQ(first->size(), 36u);
  EXPECT_EQ(identifierForVendor(), first);

  struct stat st {};
  ASSERT_EQ(::stat(vendorFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A new launch (the in-memory cache dropped) reads the same id back from the file.
  foundation::runProcessResets();
  EXPECT_EQ(identifierForVendor(), first);
}

TEST_F(DeviceServicesTest, UnreadableVendorFileIsReplacedByANewIdentifier) {
  fs::create_directories(vendorFile().parent_path());
  std::ofstream(vendorFile()) << "not-a-uuid\n";
  const auto id = identifierForVendor();
  ASSERT_TRUE(id.has_value());
  EXPECT_NE(*id, "not-a-uuid");
  std::string stored;
  // getline takes the first line without its newline, so the stored text must be exactly the
  // identifier.
  std::getline(std::ifstream(vendorFile()), stored);
  EXPECT_EQ(stored, *id);
}

TEST_F(DeviceServicesTest, InstalledVendorSourceAnswersUntilReset) {
  struct NoVendor : VendorIdentifierSource {
    std::optional<std::string> identifierForVendor() override { return std::nullopt; }
  };
  setVendorIdentifierSource(std::make_shared<NoVendor>());
  EXPECT_EQ(identifierForVendor(), std::nullopt);
  // The reset removes the installed source, so the file-based identifier answers again.
  foundation::runProcessResets();
  EXPECT_TRUE(identifierForVendor().has_value());
}

TEST_F(DeviceServicesTest, TrackingServicesAreAbsentUntilInstalled) {
  EXPECT_EQ(trackingAuthorizationManager(), nullptr);
  EXPECT_EQ(advertisingIdentifierManager(), nullptr);

  auto scripted = std::make_shared<ScriptedTrackingServices>(kTrackingAuthorizationAuthorized,
                                                             "6D92078A-8246-4BA4-AE5B-76104861E7DC");
  setTrackingAuthorizationManager(scripted);
  // One scripted object serves both roles, and later changes to it show through the global
  // accessors.
  setAdvertisingIdentifierManager(scripted);
  EXPECT_EQ(trackingAuthorizationManager()->trackingAuthorizationStatus(), kTrackingAuthorizationAuthorized);
  scripted->setAdvertisingIdentifier(std::nullopt);
  EXPECT_EQ(advertisingIdentifierManager()->advertisingIdentifier(), std::nullopt);

  foundation::runProcessResets();
  EXPECT_EQ(trackingAuthorizationManager(), nullptr);
  EXPECT_EQ(advertisingIdentifierManager(), nullptr);
}

// The prompt holds every request until the person answers; a decided status answers at once.
TEST_F(DeviceServicesTest, TrackingPromptWaitsForTheAnswerOnlyWhileUndecided) {
  ScriptedTrackingServices scripted;
  std::vector<int64_t> heard;
  scripted.requestTrackingAuthorization([&](int64_t status) { heard.push_back(status); });
  // The second callback adds 10, so the two entries can be told apart: 2 and 12 show that both
  // queued requests got the answer, in the order they were made.
  scripted.requestTrackingAuthorization([&](int64_t status) { heard.push_back(status + 10); });
  EXPECT_TRUE(scripted.isPromptShowing());
  EXPECT_TRUE(heard.empty());
  scripted.answerPrompt(kTrackingAuthorizationDenied);
  EXPECT_EQ(heard, (std::vector<int64_t>{2, 12}));
  EXPECT_FALSE(scripted.isPromptShowing());
  EXPECT_EQ(scripted.trackingAuthorizationStatus(), kTrackingAuthorizationDenied);
  scripted.answerPrompt(kTrackingAuthorizationAuthorized);  // no prompt: nothing changes
  // Once the status is decided, a request is answered at once with that status.
  scripted.requestTrackingAuthorization([&](int64_t status) { heard.push_back(status); });
  EXPECT_EQ(heard, (std::vector<int64_t>{2, 12, 2}));
}

}  // namespace
}  // namespace kavrel::platform::services
