/*
 * Tests the base ad controller's load state machine, its timeout choice, its callback queue and
 * its destroy handling, using the Harness from ControllerTestSupport. Each test plays the loader
 * by calling the recorded success or failure blocks and moves fake time with env.advanceBy.
 * runUntilIdle then delivers the publisher callbacks the controller queued. LoadMachineTable runs
 * one drive per case and then compares five things at once: the listener log, the final state, the
 * number of loader requests, the ad_load_result events and the frequency record.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Platform/UI/ViewController.h"

namespace {

using namespace kavrel::test::controller;
using nlohmann::json;

// The 5000 ms in the message is the built-in timeout the table's cases run under.
constexpr const char* kTimeoutMessage = "failed:20402 加载超时(5000ms)";
// The listener line that Harness::fail produces with its default code and message.
constexpr const char* kNetworkMessage = "failed:20201 网络请求失败: down";

// Sets slot_id to kSlotId and wraps the entry in a one-element ad_slots array, so the remote
// settings apply to the controller's slot.
json slotEntry(json entry) {
  entry["slot_id"] = kSlotId;
  return json{{"ad_slots", json::array({entry})}};
}
json recovering() { return slotEntry({{"freq_control", {{"recover_on_failure", true}}}}); }
Harness::Options withRemote(json remote) {
  Harness::Options options;
  options.remote = std::move(remote);
  return options;
}
Harness::Options uninitialized() {
  Harness::Options options;
  options.initialized = false;
  return options;
}
Harness::Options listenerWithoutFailure() {
  Harness::Options options;
  options.listenerWithoutFailure = true;
  return options;
}
// json::update replaces top-level keys of base with those of extra, which here adds a top-level
// request_timeout beside ad_slots.
json merged(json base, const json& extra) {
  base.update(extra);
  return base;
}

TEST(BaseAdControllerTest, LoadMachineTable) {
  // log is the listener output after all queued callbacks ran, requests counts loader calls,
  // loadResults is read from the monitor events and recordedLoads is the frequency manager's day
  // count.
  struct Case {
    const char* name;
    Harness::Options options;
    std::function<void(Harness&)> drive;
    Log log;
    int64_t state;
    size_t requests;
    std::vector<std::string> loadResults;
    int64_t recordedLoads;
    std::function<void(Harness&)> check;
  };
  const std::vector<Case> cases = {
      {"SDK not initialised",
       uninitialized(),
       [](Harness& h) { h.controller->load(); },
       {"failed:20001 SDK未初始化"},
       KavrelAdControllerStateIdle,
       0,
       {"20001/load"},
       0,
       nullptr},
      {"slot disabled remotely",
       withRemote(slotEntry({{"enabled", false}})),
       [](Harness& h) { h.controller->load(); },
       {"failed:20101 广告位已禁用"},
       KavrelAdControllerStateIdle,
       0,
       {"20101/load"},
       0,
       nullptr},
      {"frequency cap reached",
       withRemote(slotEntry({{"freq_control", {{"day_limit", 1}}}})),
       [](Harness& h) {
         // Uses up the day_limit of 1 under a different load id, so the controller's own load is
         // refused before any request; the expected recorded count of 1 is this earlier record.
         KavrelAdFrequencyManager::sharedManager()->tryRecordLoadForSlotId(
             kSlotId, "interstitial", "earlier", KavrelRemoteConfigManager::sharedManager(),
             KavrelAdLoadController::currentTimestampMs());
         h.controller->load();
       },
       {"failed:20102 频控限制: slot_day: 1/1"},
       KavrelAdControllerStateIdle,
       0,
       {"20102/load"},
       1,
       nullptr},
      {"loader failure undoes the record when the slot asks",
       withRemote(recovering()),
       [](Harness& h) {
         h.controller->load();
         // The load is recorded when the request starts, before the loader answers.
         EXPECT_EQ(h.recordedLoads(), 1);
         // A network failure on a slot with recover_on_failure drops the record back to 0 and
         // cancels the request's task.
         h.fail(0);
       },
       {kNetworkMessage},
       KavrelAdControllerStateIdle,
       1,
       {"20201/load"},
       0,
       [](Harness& h) { EXPECT_TRUE(h.request(0).task->isCancelled()); }},
      {"loader failure keeps the record when the slot doesn't ask",
       {},
       [](Harness& h) {
         h.controller->load();
         h.fail(0);
       },
       {kNetworkMessage},
       KavrelAdControllerStateIdle,
       1,
       {"20201/load"},
       1,
       nullptr},
      {"no fill is no reason to undo the record",
       withRemote(recovering()),
       [](Harness& h) {
         h.controller->load();
         // With the same recovering slot, code 20401 keeps the record at 1, so only some failure
         // codes undo it.
         h.fail(0, 20401, "无广告填充");
       },
       {"failed:20401 无广告填充"},
       KavrelAdControllerStateIdle,
       1,
       {"20401/load"},
       1,
       nullptr},
      {"time-out cancels the request and undoes the record",
       withRemote(recovering()),
       [](Harness& h) {
         h.controller->load();
         // At 4999 ms nothing has fired; the one more millisecond below reaches the 5000 ms
         // timeout.
         h.env.advanceBy(4999);
         EXPECT_TRUE(h.log.empty());
         h.env.advanceBy(1);
       },
       {kTimeoutMessage},
       KavrelAdControllerStateIdle,
       1,
       {"20402/load"},
       0,
       [](Harness& h) { EXPECT_TRUE(h.request(0).task->isCancelled()); }},
      {"success, then the time-out falls due and does nothing",
       {},
       [](Harness& h) {
         h.controller->load();
         h.succeed(0);
         // The timer still falls due after the success but changes neither the state nor the
         // reported results.
         h.env.advanceBy(10'000);
       },
       {"loaded"},
       KavrelAdControllerStateLoaded,
       1,
       {"ok"},
       1,
       [](Harness& h) {
         EXPECT_FALSE(h.request(0).task->isCancelled());
         EXPECT_EQ(h.count("ad_is_ready"), 1u);
       }},
      {"two loads in a row: one request, one callback",
       {},
       [](Harness& h) {
         h.controller->load();
         // A load while already loading reuses the load id and makes no second request or second
         // ad_load_start event.
         const auto first = h.controller->loadId();
         h.controller->load();
         EXPECT_EQ(h.controller->loadId(), first);
         h.succeed(0);
       },
       {"loaded"},
       KavrelAdControllerStateLoaded,
       1,
       {"ok"},
       1,
       [](Harness& h) { EXPECT_EQ(h.count("ad_load_start"), 1u); }},
      {"success after the time-out is dropped",
       {},
       [](Harness& h) {
         h.controller->load();
         h.env.advanceBy(5000);
         // The timeout already failed the load, so this success is ignored and no ad data is kept.
         h.succeed(0);
       },
       {kTimeoutMessage},
       KavrelAdControllerStateIdle,
       1,
       {"20402/load"},
       1,
       [](Harness& h) { EXPECT_EQ(h.controller->loadedAdData(), nullptr); }},
      {"failure, new load, late callbacks of the first are dropped",
       {},
       [](Harness& h) {
         h.controller->load();
         h.fail(0);
         h.controller->load();
         // Both late answers go to request 0, whose load id is no longer current, so they are
         // dropped and the state stays loading until request 1 answers.
         h.succeed(0, makeAd("late-ad"));
         h.fail(0);
         EXPECT_EQ(h.controller->state(), KavrelAdControllerStateLoading);
         h.succeed(1);
       },
       {kNetworkMessage, "loaded"},
       KavrelAdControllerStateLoaded,
       2,
       {"20201/load", "ok"},
       2,
       [](Harness& h) {
         EXPECT_NE(h.request(0).loadId, h.request(1).loadId);
         EXPECT_EQ(h.controller->loadId(), h.request(1).loadId);
         // The ad comes from request 1's default "ad-1", not from the dropped "late-ad".
         EXPECT_EQ(*h.controller->adMeta()->adId(), "ad-1");
       }},
      {"destroy during a load",
       {},
       [](Harness& h) {
         h.controller->load();
         // Destroy while loading cancels the task and reports "-999/destroyed" without any
         // listener call; the success, the timer and the load that follow all do nothing.
         h.controller->destroy();
         h.succeed(0);
         h.env.advanceBy(5000);
         h.controller->load();
       },
       {},
       KavrelAdControllerStateDestroyed,
       1,
       {"-999/destroyed"},
       1,
       [](Harness& h) {
         EXPECT_TRUE(h.request(0).task->isCancelled());
         EXPECT_EQ(h.events.back().second.value("error_msg", ""), "Ad controller destroyed while loading");
         h.controller->destroy();  // a second destroy reports nothing more
         EXPECT_EQ(h.loadResults().size(), 1u);
       }},
      {"a listener without the failure method hears nothing; the failure still counts",
       listenerWithoutFailure(),
       [](Harness& h) {
         h.controller->load();
         h.fail(0);
       },
       {},
       KavrelAdControllerStateIdle,
       1,
       {"20201/load"},
       1,
       nullptr},
  };

  // runUntilIdle after each drive is needed because listener callbacks are queued rather than
  // called during the drive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.options);
    c.drive(h);
    h.env.runUntilIdle();
    EXPECT_EQ(h.log, c.log);
    EXPECT_EQ(h.controller->state(), c.state);
    EXPECT_EQ(h.loader.requests.size(), c.requests);
    EXPECT_EQ(h.loadResults(), c.loadResults);
    EXPECT_EQ(h.recordedLoads(), c.recordedLoads);
    if (c.check) c.check(h);
  }
}

// A timeout of zero or less counts as unusable. The lookup tries the slot's request_timeout, then
// the top-level one, then the format's key, then 5000. For example, slot -5 and top-level 0 both
// fail, so splash_timeout 2500 is used.
TEST(BaseAdControllerTest, LoadTimeoutReadsSlotThenTopLevelThenFormatKey) {
  struct Case {
    const char* name;
    json remote;
    std::optional<std::string> formatKey;
    int64_t expectedMs;
  };
  const std::vector<Case> cases = {
      {"built-in configuration", nullptr, std::nullopt, 5000},
      {"slot value", merged(slotEntry({{"request_timeout", 3000}}), {{"request_timeout", 9000}}),
       std::nullopt, 3000},
      {"slot 0 falls to the top level",
       merged(slotEntry({{"request_timeout", 0}}), {{"request_timeout", 4000}}), std::nullopt, 4000},
      {"slot and top level unusable: the format's key",
       merged(slotEntry({{"request_timeout", -5}}), {{"request_timeout", 0}, {"splash_timeout", 2500}}),
       "splash_timeout", 2500},
      {"format key 0: 5000", json{{"request_timeout", -1}, {"native_timeout", 0}}, "native_timeout", 5000},
      {"no format key: 5000", json{{"request_timeout", 0}, {"splash_timeout", 2500}}, std::nullopt, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto options = withRemote(c.remote);
    options.timeoutKey = c.formatKey;
    Harness h(options);
    // The computed value must agree with when the timer really fires: nothing at expectedMs - 1
    // and the timeout line at expectedMs.
    EXPECT_EQ(h.controller->loadTimeoutMs(), c.expectedMs);
    h.controller->load();
    h.env.advanceBy(c.expectedMs - 1);
    EXPECT_TRUE(h.log.empty());
    h.env.advanceBy(1);
    EXPECT_EQ(h.log, Log{"failed:20402 加载超时(" + std::to_string(c.expectedMs) + "ms)"});
  }
}

TEST(BaseAdControllerTest, ATaskOfAnEarlierLoadCannotBecomeTheCurrentOne) {
  Harness h({});
  h.controller->load();
  const auto firstLoad = h.request(0).loadId;
  h.fail(0);
  h.controller->load();
  auto stale = KavrelAdLoadTask::createPrivate();
  // The task carries the first load's id while a second load is current, so it is cancelled at
  // once and the current task stays request 1's task.
  h.controller->machine().setCurrentLoadTask(stale, firstLoad);
  EXPECT_TRUE(stale->isCancelled());
  auto current = h.controller->machine().withLock(
      [](const KavrelAdLoadMachine::Fields& f) { return f.currentLoadTask; });
  EXPECT_EQ(current, h.request(1).task);

  // The current load's own task is kept, replacing the earlier one without cancelling it.
  auto next = KavrelAdLoadTask::createPrivate();
  // A task with the current load id replaces the stored one, and neither the new task nor the
  // replaced one is cancelled.
  h.controller->machine().setCurrentLoadTask(next, h.request(1).loadId);
  EXPECT_FALSE(h.request(1).task->isCancelled());
  EXPECT_FALSE(next->isCancelled());
  // A destroyed controller keeps nothing.
  h.controller->destroy();
  auto late = KavrelAdLoadTask::createPrivate();
  // After destroy even a task with the current load id is cancelled instead of kept.
  h.controller->machine().setCurrentLoadTask(late, h.request(1).loadId);
  EXPECT_TRUE(late->isCancelled());
}

TEST(BaseAdControllerTest, CallbacksComeOnALaterTurnAndNotAfterDestroy) {
  Harness h({});
  h.controller->load();
  h.succeed(0);
  // isReady already reflects the success while onAdLoaded still waits in the queue; the destroy
  // below means it is never delivered.
  EXPECT_TRUE(h.log.empty()) << "queued, even on the main thread";
  EXPECT_TRUE(h.controller->isReady());
  h.controller->destroy();
  h.env.runUntilIdle();
  EXPECT_TRUE(h.log.empty());

  // The rule holds for any callback a format queues, not only through the listener it dropped.
  Log direct;
  // The third argument, when true, delivers the callback after destroy; without it a queued
  // callback is dropped.
  h.controller->postPublisherCallback("Test.muted",
                                      [&direct](KavrelAdLoadController&) { direct.push_back("muted"); });
  h.controller->postPublisherCallback(
      "Test.evenIfDestroyed", [&direct](KavrelAdLoadController&) { direct.push_back("delivered"); }, true);
  h.env.runUntilIdle();
  EXPECT_EQ(direct, Log{"delivered"});

  // A listener set after destroy is not kept.
  Harness other({});
  other.controller->destroy();
  // setListener is ignored on a destroyed controller.
  other.controller->setListener(std::make_shared<RecordingListener>(&other.log));
  EXPECT_EQ(other.controller->listener(), nullptr);
}

// Inside onAdLoaded the listener destroys the controller and drops the last owner it can see.
// aliveAfterRelease shows that something in the delivery path still holds the controller until the
// callback returns, and weak.expired() afterwards shows that hold is released.
TEST(BaseAdControllerTest, DestroyedFromItsOwnCallbackStaysAliveUntilItReturns) {
  Harness h({});
  struct Owner : KavrelAdListener {
    void onAdLoaded() override {
      controller->destroy();
      std::weak_ptr<TestController> weak = controller;
      controller.reset();  // the publisher lets go of its ad inside the callback
      aliveAfterRelease = !weak.expired();
    }
    std::shared_ptr<TestController> controller;
    bool aliveAfterRelease = false;
  };
  auto owner = std::make_shared<Owner>();
  // The Harness gives up its pointer, so only the Owner keeps the controller from outside.
  owner->controller = std::move(h.controller);
  owner->controller->setListener(owner);
  std::weak_ptr<TestController> weak = owner->controller;
  owner->controller->load();
  h.succeed(0);
  h.env.runUntilIdle();
  EXPECT_TRUE(owner->aliveAfterRelease);
  EXPECT_TRUE(weak.expired());
}

TEST(BaseAdControllerTest, AdMetaShowAndDestroyWhileShowing) {
  Harness h({});
  auto meta = h.controller->adMeta();
  EXPECT_EQ(meta->slotId(), kSlotId);
  // Before any load the meta has only the slot id; every other field is empty.
  EXPECT_FALSE(meta->requestId() || meta->loadId() || meta->adId() || meta->ecpm());

  h.controller->load();
  h.succeed(0);
  meta = h.controller->adMeta();
  EXPECT_EQ(meta->requestId(), "req-1");
  EXPECT_EQ(meta->loadId(), h.request(0).loadId);
  EXPECT_EQ(meta->adId(), "ad-1");
  EXPECT_EQ(meta->ecpm(), 120.0);

  // A null view controller is refused and the ad stays ready, so the show below can still go
  // ahead.
  h.controller->showFromViewController(nullptr);
  EXPECT_TRUE(h.controller->isReady());
  h.controller->showFromViewController(kavrel::platform::ui::ViewController::create());
  EXPECT_TRUE(h.controller->isShowing());
  // Destroy while showing reports ad_show_result with -999 and drops the loaded ad data.
  h.controller->destroy();
  const auto& last = h.events.back();
  EXPECT_EQ(last.first, "ad_show_result");
  EXPECT_EQ(last.second.value("error_code", ""), "-999");
  EXPECT_EQ(last.second.value("error_msg", ""), "Ad controller destroyed before show completed");
  EXPECT_EQ(h.controller->loadedAdData(), nullptr);
}

TEST(BaseAdControllerTest, CompletedAdNeverLoadsAgain) {
  Harness h({});
  h.controller->load();
  h.succeed(0);
  h.controller->showFromViewController(kavrel::platform::ui::ViewController::create());
  h.controller->onShowCompleted();
  EXPECT_EQ(KavrelBaseAdController::stringFromState(h.controller->state()), "COMPLETED");
  // A completed ad ignores load, so the loader still holds only its first request.
  h.controller->load();
  EXPECT_EQ(h.loader.requests.size(), 1u);
  h.controller->destroy();
  // Once the controller is destroyed, a late completion leaves it DESTROYED; stringFromState gives
  // "UNKNOWN" for a value outside the known states, such as 9.
  h.controller->onShowCompleted();
  EXPECT_EQ(KavrelBaseAdController::stringFromState(h.controller->state()), "DESTROYED");
  EXPECT_EQ(KavrelBaseAdController::stringFromState(9), "UNKNOWN");
}

}  // namespace
