/*
 * Checks that KavrelNetworkHelper turns path updates from a scripted monitor into snapshots,
 * availability flags and network type codes. Each fixture test installs a monitor factory that
 * returns its own ScriptedNetworkPathMonitor, so the first call to snapshotProvider() is expected
 * to start that monitor. Path updates delivered to the monitor are only seen after the test
 * environment drains its queue. The last test checks the mapping from type code to name and
 * request code without a fixture.
 */
#include <gtest/gtest.h>

#include "Platform/Services/NetworkPathMonitor.h"
#include "Sources/Core/Network/KavrelNetworkHelper.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace services = kavrel::platform::services;
using Path = services::NetworkPath;

class NetworkHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory returns the same monitor_ every time, so tests can later ask whether the helper
    // started or cancelled it. It is installed here, before any test body asks the helper for a
    // provider.
    services::setNetworkPathMonitorFactory([this] { return monitor_; });
  }
  // Delivers `path`, lets the monitor queue hand it over and checks that it did.
  void deliverAndWait(const Path& path) {
    monitor_->deliver(path);
    // Without draining the queue the delivery stays pending, and currentNetworkSnapshot() would
    // still report the previous state.
    env_.runUntilIdle();
    // The expected snapshot comes from the provider's own snapshotFromPath. The check therefore
    // holds whatever mapping that function uses. The two snapshots are built separately, so four
    // fields are compared instead of the pointers.
    auto expected = KavrelNetworkPathSnapshotProvider::snapshotFromPath(path);
    auto now = KavrelNetworkHelper::currentNetworkSnapshot();
    EXPECT_EQ(now->networkType(), expected->networkType());
    EXPECT_EQ(now->isNetworkAvailable(), expected->isNetworkAvailable());
    EXPECT_EQ(now->isWifiConnected(), expected->isWifiConnected());
    EXPECT_EQ(now->isMobileConnected(), expected->isMobileConnected());
  }

  // Declared before monitor_, so it is constructed first and destroyed last.
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<services::ScriptedNetworkPathMonitor> monitor_ =
      std::make_shared<services::ScriptedNetworkPathMonitor>();
};

TEST_F(NetworkHelperTest, NothingIsKnownBeforeTheFirstPathUpdate) {
  // The first call is expected to create the provider and start monitor_. The second call must
  // return that same provider.
  auto provider = KavrelNetworkHelper::snapshotProvider();
  EXPECT_TRUE(monitor_->isStarted());
  EXPECT_EQ(KavrelNetworkHelper::snapshotProvider(), provider);
  EXPECT_FALSE(KavrelNetworkHelper::isNetworkAvailable());
  EXPECT_EQ(KavrelNetworkHelper::networkType(), 0);
  EXPECT_EQ(KavrelNetworkHelper::networkTypeName(), "无网络");
}

TEST_F(NetworkHelperTest, PathUpdatesBecomeSnapshots) {
  KavrelNetworkHelper::snapshotProvider();
  // The Path fields are the status and then three flags; the assertions here show them as Wi-Fi,
  // cellular and wired. With Wi-Fi and cellular both set, every flag is true and the type is 1.
  deliverAndWait(Path{Path::Status::Satisfied, true, true, false});
  EXPECT_TRUE(KavrelNetworkHelper::isNetworkAvailable());
  EXPECT_TRUE(KavrelNetworkHelper::isNetworkValidated());
  EXPECT_TRUE(KavrelNetworkHelper::isWifiConnected());
  EXPECT_TRUE(KavrelNetworkHelper::isMobileConnected());
  EXPECT_EQ(KavrelNetworkHelper::networkType(), 1) << "Wi-Fi wins over cellular";

  deliverAndWait(Path{Path::Status::Satisfied, false, true, false});
  // With cellular only, the type is 6. NamesAndRequestCodes expects type 6 to send request code 0.
  EXPECT_EQ(KavrelNetworkHelper::networkType(), 6);
  EXPECT_EQ(KavrelNetworkHelper::networkTypeName(), "移动数据");

  deliverAndWait(Path{Path::Status::Satisfied, false, false, true});
  EXPECT_TRUE(KavrelNetworkHelper::isNetworkAvailable());
  EXPECT_EQ(KavrelNetworkHelper::networkType(), 0) << "wired counts as neither";

  // The Wi-Fi flag is still set, but an Unsatisfied status is expected to clear both availability
  // and Wi-Fi.
  deliverAndWait(Path{Path::Status::Unsatisfied, true, false, false});
  EXPECT_FALSE(KavrelNetworkHelper::isNetworkAvailable());
  EXPECT_FALSE(KavrelNetworkHelper::isWifiConnected());
}

TEST_F(NetworkHelperTest, ReleasedProviderCancelsItsMonitor) {
  KavrelNetworkHelper::snapshotProvider();
  // Passing nullptr is expected to drop the current provider, and dropping it cancels monitor_.
  KavrelNetworkHelper::setSnapshotProvider(nullptr);
  EXPECT_TRUE(monitor_->isCancelled());
}

TEST_F(NetworkHelperTest, ReplacedProviderAndRefusedMonitor) {
  struct NullProvider : KavrelNetworkSnapshotProviding {
    std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot() override { return nullptr; }
  };
  // A provider that returns a null snapshot is expected to be replaced by
  // KavrelNetworkSnapshot::none() at the helper.
  KavrelNetworkHelper::setSnapshotProvider(std::make_shared<NullProvider>());
  EXPECT_EQ(KavrelNetworkHelper::currentNetworkSnapshot(), KavrelNetworkSnapshot::none());

  // The factory now yields no monitor. After a reset the helper must still hand out a non-null
  // provider, and that provider reports no network.
  services::setNetworkPathMonitorFactory([] { return std::shared_ptr<services::NetworkPathMonitor>(); });
  KavrelNetworkHelper::setSnapshotProvider(nullptr);
  EXPECT_NE(KavrelNetworkHelper::snapshotProvider(), nullptr);
  EXPECT_FALSE(KavrelNetworkHelper::isNetworkAvailable());
}

TEST(NetworkTypeTest, NamesAndRequestCodes) {
  // Each tuple holds a type, its name and its request code. Types 1 to 5 keep their code. Types 0
  // and 6, and anything outside 0..6, send 0. Both 7 and -1 get the same fallback name.
  const std::vector<std::tuple<int64_t, std::string, int64_t>> cases = {
      {0, "无网络", 0}, {1, "WiFi", 1},     {2, "2G", 2},   {3, "3G", 3},    {4, "4G", 4},
      {5, "5G", 5},     {6, "移动数据", 0}, {7, "未知", 0}, {-1, "未知", 0},
  };
  for (const auto& [type, name, wire] : cases) {
    EXPECT_EQ(KavrelNetworkHelper::networkTypeNameForType(type), name) << type;
    EXPECT_EQ(KavrelNetworkHelper::normalizedAdNetworkType(type), wire) << type;
  }
}

}  // namespace
