/*
 * Checks the global manager's session id and the lifecycle helper that turns application
 * background and active events into listener callbacks. The helper reports background only after
 * 500 ms of simulated time away, and a return before that cancels the report. Foreground is
 * reported on a return after a reported background, or after observation began in the background.
 * The fixture registers listener "a" in SetUp, which starts observation; drain hands back the
 * shared log and empties it. Time is moved with env_.advanceBy.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Platform/UI/Application.h"
#include "Sources/Core/Config/KavrelAppLifecycleHelper.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
namespace ui = kavrel::platform::ui;

TEST(GlobalManagerTest, SessionIdLivesUntilCleared) {
  kavrel::test::TestEnvironment env;
  auto manager = KavrelGlobalManager::sharedManager();
  EXPECT_EQ(manager->sessionId(), "");
  manager->generateSessionId();
  const std::string first = manager->sessionId();
  // A fresh id has 36 characters, and the lambda's uppercase copy must equal it, so it holds no
  // lowercase letters.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first, [&] {
    std::string upper = first;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  // generateSessionId keeps an existing id; regenerateSessionId, or clear followed by generate,
  // gives a new one.
  manager->generateSessionId();
  EXPECT_EQ(manager->sessionId(), first);
  manager->regenerateSessionId();
  EXPECT_NE(manager->sessionId(), first);
  manager->clear();
  EXPECT_EQ(manager->sessionId(), "");
  manager->generateSessionId();
  EXPECT_NE(manager->sessionId(), first);
  EXPECT_FALSE(manager->sessionId().empty());
}

// Appends "name:fg" or "name:bg" to a log owned by the fixture, which outlives it. onForeground
// logs before it may throw, so the entry still appears.
struct RecordingListener : KavrelAppLifecycleListener {
  explicit RecordingListener(std::vector<std::string>* log, std::string name)
      : log(log), name(std::move(name)) {}
  void onForeground() override {
    log->push_back(name + ":fg");
    if (throwOnForeground) throw std::runtime_error("listener broke");
  }
  void onBackground() override { log->push_back(name + ":bg"); }
  std::vector<std::string>* log;
  std::string name;
  bool throwOnForeground = false;
};

class AppLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = ui::Application::sharedApplication();
    helper_ = KavrelAppLifecycleHelper::sharedInstance();
    listener_ = std::make_shared<RecordingListener>(&log_, "a");
    helper_->registerListener(listener_);
  }
  std::vector<std::string> drain() {
    auto copy = log_;
    log_.clear();
    return copy;
  }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<ui::Application> app_;
  std::shared_ptr<KavrelAppLifecycleHelper> helper_;
  std::vector<std::string> log_;
  std::shared_ptr<RecordingListener> listener_;
};

using Log = std::vector<std::string>;

// A 300 ms trip reports nothing, not even the return. The later trip reports background at exactly
// 500 ms, and the return then reports foreground.
TEST_F(AppLifecycleTest, BackgroundIsReportedOnlyAfterHalfASecond) {
  app_->enterBackground();
  env_.advanceBy(300);
  app_->becomeActive();
  env_.advanceBy(1000);
  EXPECT_EQ(drain(), Log{}) << "a 300 ms trip to the background goes unreported";

  app_->enterBackground();
  env_.advanceBy(499);
  EXPECT_EQ(drain(), Log{});
  env_.advanceBy(1);
  EXPECT_EQ(drain(), Log{"a:bg"});
  env_.advanceBy(5000);
  app_->becomeActive();
  EXPECT_EQ(drain(), Log{"a:fg"});
}

// Trace: the second trip starts at 0, the return comes at 300 and a new trip at 400. The first
// trip's deadline at 500 passes silently, and the report comes at 900, 500 ms after the newest
// trip.
TEST_F(AppLifecycleTest, EachTripToTheBackgroundRestartsTheHalfSecond) {
  app_->enterBackground();
  app_->becomeActive();
  drain();
  app_->enterBackground();
  env_.advanceBy(300);
  app_->becomeActive();
  env_.advanceBy(100);
  app_->enterBackground();
  env_.advanceBy(100);  // the first trip's report would fall due now
  EXPECT_EQ(drain(), Log{});
  env_.advanceBy(399);
  EXPECT_EQ(drain(), Log{});
  env_.advanceBy(1);
  EXPECT_EQ(drain(), Log{"a:bg"});
}

// Two direct calls yield one foreground, so a repeated activation is absorbed.
TEST_F(AppLifecycleTest, RepeatedBecameActiveReportsForegroundOnce) {
  app_->enterBackground();
  env_.advanceBy(500);
  helper_->handleDidBecomeActive();
  helper_->handleDidBecomeActive();
  EXPECT_EQ(drain(), (Log{"a:bg", "a:fg"}));
}

TEST_F(AppLifecycleTest, OnlyAReturnFromTheBackgroundIsAForeground) {
  // Observation began while the app was active: activations that follow no stay in the background
  // report nothing.
  helper_->handleDidBecomeActive();
  // Resigning and becoming active without a 500 ms stay in the background is not a return, so no
  // foreground is reported.
  app_->resignActive();
  app_->becomeActive();
  app_->enterBackground();
  app_->becomeActive();  // too brief a trip to count
  env_.advanceBy(1000);
  EXPECT_EQ(drain(), Log{});

  // Observation that begins in the background reports the return.
  helper_->destroy();
  // The background is entered while nothing is observed. Registering then starts observation in
  // the background, so the return reports foreground with no background before it.
  app_->enterBackground();
  helper_->registerListener(listener_);
  app_->becomeActive();
  EXPECT_EQ(drain(), Log{"a:fg"});
}

TEST_F(AppLifecycleTest, LateListenerHearsOnlyTheNextTransition) {
  app_->enterBackground();
  env_.advanceBy(500);
  app_->becomeActive();
  auto late = std::make_shared<RecordingListener>(&log_, "late");
  // Registering the same listener twice keeps one entry, so the count is 2. "late" misses the bg
  // and fg that happened before it joined.
  helper_->registerListener(late);
  helper_->registerListener(late);  // no duplicates
  EXPECT_EQ(helper_->listenerCount(), 2);
  EXPECT_EQ(drain(), (Log{"a:bg", "a:fg"}));
  app_->enterBackground();
  env_.advanceBy(500);
  EXPECT_EQ(drain(), (Log{"a:bg", "late:bg"}));
}

TEST_F(AppLifecycleTest, ThrowingListenerDoesNotStopTheOthers) {
  listener_->throwOnForeground = true;
  auto second = std::make_shared<RecordingListener>(&log_, "b");
  helper_->registerListener(second);
  // Debug mode and a capturing handler make the error line visible. Both are reset afterwards so
  // that later tests see the default logger.
  KavrelLogger::setDebugMode(true);
  std::vector<std::string> lines;
  KavrelLogger::setOutputHandler([&lines](int64_t, const std::string& tag, const std::string& message) {
    lines.push_back(tag + " " + message);
  });
  app_->enterBackground();
  env_.advanceBy(500);
  drain();
  app_->becomeActive();
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  // "a" threw after logging, yet "b" was still called, and the error was logged under the helper's
  // tag with the exception text.
  EXPECT_EQ(drain(), (Log{"a:fg", "b:fg"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "KavrelSdk.AppLifecycleHelper Error notifying listener onForeground: listener broke"),
            lines.end());
}

TEST_F(AppLifecycleTest, DestroyCancelsThePendingReportAndDropsListeners) {
  app_->enterBackground();
  app_->becomeActive();
  drain();
  app_->enterBackground();
  helper_->destroy();
  // destroy stops observation and drops the listeners, so neither the pending report nor the later
  // return is heard.
  EXPECT_FALSE(helper_->isObserving());
  EXPECT_EQ(helper_->listenerCount(), 0);
  env_.advanceBy(1000);
  app_->becomeActive();
  EXPECT_EQ(drain(), Log{});

  // Observing again starts from scratch.
  helper_->registerListener(listener_);
  EXPECT_TRUE(helper_->isObserving());
  app_->enterBackground();
  env_.advanceBy(500);
  app_->becomeActive();
  EXPECT_EQ(drain(), (Log{"a:bg", "a:fg"}));
}

TEST_F(AppLifecycleTest, ListenerMayUnregisterItselfWhileBeingCalled) {
  struct SelfRemoving : KavrelAppLifecycleListener {
    void onForeground() override {
      ++calls;
      // self.lock() supplies the shared pointer to remove; a weak pointer keeps the object from
      // owning itself.
      KavrelAppLifecycleHelper::sharedInstance()->unregisterListener(self.lock());
    }
    void onBackground() override {}
    std::weak_ptr<SelfRemoving> self;
    int calls = 0;
  };
  auto removing = std::make_shared<SelfRemoving>();
  removing->self = removing;
  helper_->registerListener(removing);
  app_->enterBackground();
  env_.advanceBy(500);
  app_->becomeActive();
  // The removed listener ran once, and "a" stayed registered and was notified.
  EXPECT_EQ(removing->calls, 1);
  EXPECT_EQ(helper_->listenerCount(), 1);
  EXPECT_EQ(drain(), (Log{"a:bg", "a:fg"}));
}

}  // namespace
