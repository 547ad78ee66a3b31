/*
 * Tests the network path model and its monitors. pathFromInterfaces reduces an interface list to a
 * NetworkPath, and systemNetworkInterfaces reads the host's list. createNetworkPathMonitor hands
 * out the default monitor, or whatever an installed factory returns. The monitor tests use
 * TestEnvironment and queue syncs to drive queued work, so handler calls are only observed after
 * that work has run. ScriptedNetworkPathMonitor takes paths through deliver and passes them to its
 * handler only between start and cancel.
 */
#include <gtest/gtest.h>

#include <set>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Services/NetworkPathMonitor.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

using Status = NetworkPath::Status;

// Flags follow the NetworkInterface aggregate order: name, up, running, loopback, wireless,
// cellular. The last three default to false, so most cases only spell out up and running.
NetworkInterface itf(std::string name, bool up, bool running, bool loopback = false, bool wireless = false,
                     bool cellular = false) {
  return NetworkInterface{std::move(name), up, running, loopback, wireless, cellular};
}

TEST(NetworkPathFromInterfacesTest, OnlyUpRunningNonLoopbackInterfacesCarryThePath) {
  struct Case {
    const char* label;
    std::vector<NetworkInterface> interfaces;
    // Going by the cases below, the three flags after the status are Wi-Fi, cellular and wired. An
    // empty brace is the value-initialized path that results when no interface qualifies.
    NetworkPath expected;
  };
  // For example, in "wifi down, cellular up" wlan0 is up but not running, so it is ignored. Only
  // wwan0 counts, which gives a satisfied path with just the cellular flag set.
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"loopback only", {itf("lo", true, true, true)}, {}},
      {"down", {itf("eth0", false, false)}, {}},
      {"up but no carrier", {itf("eth0", true, false)}, {}},
      {"wired",
       {itf("lo", true, true, true), itf("eth0", true, true)},
       {Status::Satisfied, false, false, true}},
      {"wifi", {itf("wlan0", true, true, false, true)}, {Status::Satisfied, true, false, false}},
      {"wifi and cellular",
       {itf("wlan0", true, true, false, true), itf("wwan0", true, true, false, false, true)},
       {Status::Satisfied, true, true, false}},
      {"wifi down, cellular up",
       {itf("wlan0", true, false, false, true), itf("wwan0", true, true, false, false, true)},
       {Status::Satisfied, false, true, false}},
  };
  for (const auto& c : cases) {
    // The label is streamed into the failure message so a failing case names itself.
    EXPECT_EQ(pathFromInterfaces(c.interfaces), c.expected) << c.label;
  }
}

TEST(NetworkPathFromInterfacesTest, SystemListHasOneEntryPerNameAndMarksLoopback) {
  const auto interfaces = systemNetworkInterfaces();
  std::set<std::string> names;
  for (const auto& i : interfaces) {
    // insert().second is false for a name already seen, so any name listed twice fails here. The
    // loopback flag is only checked if an entry named lo exists.
    EXPECT_TRUE(names.insert(i.name).second) << i.name;
    if (i.name == "lo") {
      EXPECT_TRUE(i.loopback);
    }
  }
}

class NetworkPathMonitorTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(NetworkPathMonitorTest, LinuxMonitorReportsTheCurrentPathOnItsQueue) {
  auto monitor = createNetworkPathMonitor();
  ASSERT_NE(monitor, nullptr);
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.network_path.test");
  std::vector<std::pair<NetworkPath, bool>> reported;
  // Each report pairs the path with whether the handler ran on the monitor's queue. The queue
  // pointer is captured by value so isCurrent can be asked inside the handler.
  monitor->setUpdateHandler([&reported, queue](const NetworkPath& path) {
    reported.push_back({path, queue->isCurrent()});
  });
  monitor->start(queue);
  EXPECT_TRUE(reported.empty());  // never before start returns
  env_.runUntilIdle();
  // Exactly one report is expected once queued work has drained.
  ASSERT_EQ(reported.size(), 1u);
  const auto [path, onQueue] = reported[0];
  EXPECT_TRUE(onQueue);
  // The system list is read again here, and the reported path must equal what pathFromInterfaces
  // makes of it.
  EXPECT_EQ(path, pathFromInterfaces(systemNetworkInterfaces()));
  monitor->cancel();
}

TEST_F(NetworkPathMonitorTest, InstalledFactoryReplacesTheLinuxMonitorUntilReset) {
  auto scripted = std::make_shared<ScriptedNetworkPathMonitor>();
  // The factory returns the same instance on every call, so the identity comparison holds.
  setNetworkPathMonitorFactory([scripted] { return scripted; });
  EXPECT_EQ(createNetworkPathMonitor(), scripted);
  // A factory returning null is honoured as is: createNetworkPathMonitor gives nullptr rather than
  // falling back to the default.
  setNetworkPathMonitorFactory([] { return std::shared_ptr<NetworkPathMonitor>(); });
  EXPECT_EQ(createNetworkPathMonitor(), nullptr);
  // The process reset drops the installed factory, so the next monitor is the default kind and not
  // the scripted one.
  foundation::runProcessResets();
  auto monitor = createNetworkPathMonitor();
  EXPECT_NE(monitor, nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<ScriptedNetworkPathMonitor>(monitor), nullptr);
}

TEST_F(NetworkPathMonitorTest, ScriptedMonitorDeliversOnlyWhileStarted) {
  auto monitor = std::make_shared<ScriptedNetworkPathMonitor>();
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.network_path.test");
  // The handler runs on the queue's thread, so the mutex guards seen against the test thread
  // reading it.
  std::mutex mutex;
  std::vector<NetworkPath> seen;
  monitor->setUpdateHandler([&](const NetworkPath& path) {
    std::lock_guard lock(mutex);
    seen.push_back(path);
  });
  const NetworkPath wifi{Status::Satisfied, true, false, false};
  monitor->deliver(wifi);  // not started: dropped
  monitor->start(queue);
  monitor->deliver(wifi);
  // An empty sync block returns only after everything queued before it has run, so the Wi-Fi
  // delivery has reached the handler.
  queue->sync([] {});
  monitor->cancel();
  monitor->deliver(NetworkPath{});
  // This second sync flushes anything the post-cancel delivery might have queued before the count
  // is checked.
  queue->sync([] {});
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], wifi);
  EXPECT_TRUE(monitor->isCancelled());
}

}  // namespace
}  // namespace kavrel::platform::services
