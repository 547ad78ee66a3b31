/*
 * Checks that the safe callback dispatcher runs a named callback and stops any exception it
 * throws. The exception is reported to the shared crash reporter as an sdk_exception event
 * carrying the name, type and message. In debug mode it is also logged.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

class SafeCallbackDispatcherTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

TEST_F(SafeCallbackDispatcherTest, ThrowingCallbacksStopHereAndReachTheCrashReporter) {
  // Recorder backed by a database under the data root; events are read only after the shared
  // reporter is flushed.
  auto recorder = kavrel::test::configureSharedReporterWithRecorder((env_.dataRoot() / "d.db").string());
  ASSERT_FALSE(KavrelLogger::isDebugMode());
  int ran = 0;
  KavrelSafeCallbackDispatcher::dispatchWithName("KavrelInitCallback.onSuccess", [&] {
    ++ran;
    throw KavrelException("PublisherError", "oops", {});
  });
  // A thrown value that is not an exception class is still caught and reported with type "int".
  KavrelSafeCallbackDispatcher::dispatchWithName("KavrelInitCallback.onFail", [] { throw 42; });
  KavrelSafeCallbackDispatcher::dispatchWithName("KavrelInitCallback.onFail", [&] { ++ran; });
  // A null callback runs nothing and reports nothing, which the count of two events confirms.
  KavrelSafeCallbackDispatcher::dispatchWithName("nothing", nullptr);
  EXPECT_EQ(ran, 2);
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto events = recorder->named("sdk_exception");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->eventParams()["boundary"], "KavrelInitCallback.onSuccess");
  EXPECT_EQ(events[0]->eventParams()["exception_type"], "PublisherError");
  EXPECT_EQ(events[0]->eventParams()["exception_message"], "oops");
  EXPECT_EQ(events[1]->eventParams()["exception_type"], "int");
}

TEST_F(SafeCallbackDispatcherTest, DebugModeLogsTheExceptionWithUnknownForAnEmptyName) {
  KavrelLogger::setDebugMode(true);
  std::vector<std::string> lines;
  KavrelLogger::setOutputHandler([&](int64_t level, const std::string& tag, const std::string& message) {
    // Keeps only the dispatcher's lines at level 6.
    if (tag == "KavrelSdk.SafeCallbackDispatcher" && level == 6) lines.push_back(message);
  });
  // An empty name is logged as "unknown"; standard exceptions show their type name and what()
  // text.
  KavrelSafeCallbackDispatcher::dispatchWithName("", [] { throw KavrelException("E", "why", {}); });
  KavrelSafeCallbackDispatcher::dispatchWithName("L.m", [] { throw std::runtime_error("std"); });
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  EXPECT_EQ(lines, (std::vector<std::string>{"Exception in callback: unknown, E: why",
                                             "Exception in callback: L.m, std::runtime_error: std"}));
}

}  // namespace
