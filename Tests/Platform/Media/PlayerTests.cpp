/*
 * Tests Player, PlayerItem and PlayerLayer against a ScriptedMediaEngine that SetUp installs
 * before each test. Creating an item starts a load on that engine. The test then reaches the load
 * through lastLoad() and scripts its duration, size, loaded ranges, readiness, failure or end.
 * TestEnvironment drives virtual time: advanceBy moves the clock in milliseconds and runs what
 * falls due, so playback position, periodic ticks and end-of-item events can be checked exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/Media/ScriptedMediaEngine.h"
#include "Platform/UI/View.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::media {
namespace {

namespace fnd = kavrel::platform::foundation;
namespace dispatch = kavrel::platform::dispatch;

// Timescale 1000, so values are milliseconds.
MediaTime mediaMs(int64_t value) { return MediaTime::make(value, 1000); }

// Takes start and end but stores start and duration: range(1000, 2000) starts at 1000 ms and lasts
// 1000 ms.
TimeRange range(int64_t fromMs, int64_t toMs) { return {mediaMs(fromMs), mediaMs(toMs - fromMs)}; }

class PlayerTest : public ::testing::Test {
 protected:
  // Must run before any item is created, so every load in the test goes through this engine.
  void SetUp() override { engine_ = ScriptedMediaEngine::install(); }

  std::shared_ptr<PlayerItem> makeItem() {
    return PlayerItem::create(URLAsset::create("https://cdn.kavrel.example/v.mp4"));
  }

  // An item fully loaded and ready, `durationMs` long.
  std::shared_ptr<PlayerItem> readyItem(int64_t durationMs) {
    auto item = makeItem();
    engine_->lastLoad()->becomeReady(mediaMs(durationMs), {640, 360});
    return item;
  }

  // Integer division truncates to whole milliseconds.
  static int64_t nowMs(const Player& player) { return player.currentTime().nanoseconds() / 1'000'000; }

  kavrel::test::TestEnvironment env_;
  std::shared_ptr<ScriptedMediaEngine> engine_;
};

// The header set as "X-Token" is read back as "x-token", so lookup ignores case. With initial =
// true the status observer hears kUnknown at once. A repeated becomeReady and an unchanged
// duration add no reports. After failure, later durations and errors are ignored, so the third
// status is the last. Dropping the observer token leaves the load running; dropping the item stops
// it, and later calls on the load do nothing.
TEST_F(PlayerTest, ScriptedLoadDrivesTheItemAndItsObservers) {
  auto item = PlayerItem::create(URLAsset::create("https://cdn.kavrel.example/a.mp4", {{"X-Token", "t1"}}));
  auto load = engine_->lastLoad();
  ASSERT_TRUE(load);
  EXPECT_EQ(load->asset()->URL(), "https://cdn.kavrel.example/a.mp4");
  EXPECT_EQ(load->asset()->httpHeaderFields().at("x-token"), "t1");

  std::vector<PlayerItemStatus> statuses;
  std::vector<MediaTime> durations;
  std::vector<ui::Size> sizes;
  std::vector<std::vector<TimeRange>> loaded;
  auto t1 = item->observeStatus([&](PlayerItemStatus s) { statuses.push_back(s); }, {.initial = true});
  auto t2 = item->observeDuration([&](MediaTime d) { durations.push_back(d); });
  auto t3 = item->observePresentationSize([&](ui::Size s) { sizes.push_back(s); });
  auto t4 = item->observeLoadedTimeRanges([&](const std::vector<TimeRange>& r) { loaded.push_back(r); });
  EXPECT_EQ(statuses, std::vector{PlayerItemStatus::kUnknown});
  EXPECT_TRUE(item->duration().isIndefinite());

  load->setDuration(mediaMs(3000));
  load->setPresentationSize({640, 360});
  load->setLoadedTimeRanges({range(0, 1000)});
  load->becomeReady();
  load->becomeReady();
  load->setDuration(mediaMs(3000));  // unchanged: no report
  EXPECT_EQ(statuses, (std::vector{PlayerItemStatus::kUnknown, PlayerItemStatus::kReadyToPlay}));
  EXPECT_EQ(durations, std::vector{mediaMs(3000)});
  EXPECT_EQ(sizes, (std::vector<ui::Size>{{640, 360}}));
  EXPECT_EQ(loaded, std::vector<std::vector<TimeRange>>{{range(0, 1000)}});
  EXPECT_EQ(item->loadedTimeRanges(), std::vector{range(0, 1000)});

  load->fail({"TestDomain", -7, "boom", {}});
  EXPECT_EQ(item->status(), PlayerItemStatus::kFailed);
  EXPECT_EQ(item->error()->description, "boom");
  // A failed item is final.
  load->setDuration(mediaMs(9000));
  load->fail({"TestDomain", -8, "later", {}});
  EXPECT_EQ(item->duration(), mediaMs(3000));
  EXPECT_EQ(item->error()->code, -7);
  EXPECT_EQ(statuses.size(), 3u);

  t1.reset();
  EXPECT_FALSE(load->isStopped());
  item.reset();
  EXPECT_TRUE(load->isStopped());
  load->becomeReady();  // the item is gone: nothing happens
}

// Reports go to the given serial queue, not the main queue. runUntil waits for the status change,
// and runUntilIdle then drains the queued observer call before the flags are read.
TEST_F(PlayerTest, ObservationQueueReportsOffTheMainQueue) {
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.test-media-reports");
  engine_->setObservationQueue(queue);
  auto item = makeItem();
  bool reported = false;
  bool onObservationQueue = false;
  auto token = item->observeStatus([&](PlayerItemStatus) {
    reported = true;
    onObservationQueue = queue->isCurrent();
  });
  engine_->lastLoad()->becomeReady(mediaMs(1000), {10, 10});
  ASSERT_TRUE(env_.runUntil([&] { return item->status() == PlayerItemStatus::kReadyToPlay; }));
  env_.runUntilIdle();
  EXPECT_TRUE(reported);
  EXPECT_TRUE(onObservationQueue);
}

// Without an asset no load starts; the item fails at creation with the bad-URL code.
TEST_F(PlayerTest, ItemWithoutAssetFailsAtOnce) {
  auto item = PlayerItem::create(nullptr);
  EXPECT_EQ(item->status(), PlayerItemStatus::kFailed);
  EXPECT_EQ(item->error()->code, fnd::kURLErrorBadURL);
}

// 1000 ms of play, a paused 500 ms that does not count, then 1999 ms reaching 2999. The last
// millisecond hits the 3000 ms end: the end observer fires once, the rate drops to 0, and further
// time changes nothing.
TEST_F(PlayerTest, TimeAdvancesWhilePlayingAndPlaybackStopsAtTheEnd) {
  auto item = readyItem(3000);
  int ends = 0;
  auto endToken = item->addDidPlayToEndObserver([&] { ++ends; });
  auto player = Player::create(item);
  EXPECT_EQ(player->currentItem(), item);
  EXPECT_EQ(nowMs(*player), 0);

  player->play();
  env_.advanceBy(1000);
  EXPECT_EQ(nowMs(*player), 1000);
  player->pause();
  env_.advanceBy(500);
  EXPECT_EQ(nowMs(*player), 1000);
  player->play();
  env_.advanceBy(1999);
  EXPECT_EQ(ends, 0);
  env_.advanceBy(1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(nowMs(*player), 3000);
  EXPECT_EQ(player->rate(), 0);
  env_.advanceBy(5000);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(nowMs(*player), 3000);
}

// With a 500 ms interval, 1600 ms of play ticks at the start (0) and at each multiple: 500, 1000
// and 1500. Pausing adds a tick at 1600 and the seek adds 250. Once the token is reset, no ticks
// come. An interval of zero or indefinite returns no token.
TEST_F(PlayerTest, PeriodicObserverTicksOnMultiplesAndWhenPlaybackStartsStopsOrJumps) {
  auto player = Player::create(readyItem(10'000));
  std::vector<int64_t> ticks;
  auto token = player->addPeriodicTimeObserver(
      mediaMs(500), [&](MediaTime t) { ticks.push_back(t.nanoseconds() / 1'000'000); });
  ASSERT_TRUE(token);
  env_.runUntilIdle();
  ticks.clear();  // the new item's jump to zero

  player->play();
  env_.advanceBy(1600);
  EXPECT_EQ(ticks, (std::vector<int64_t>{0, 500, 1000, 1500}));
  player->pause();
  env_.runUntilIdle();
  player->seekToTime(mediaMs(250));
  env_.runUntilIdle();
  EXPECT_EQ(ticks, (std::vector<int64_t>{0, 500, 1000, 1500, 1600, 250}));

  token.reset();
  player->play();
  env_.advanceBy(1000);
  EXPECT_EQ(ticks.size(), 6u);

  EXPECT_FALSE(player->addPeriodicTimeObserver(MediaTime::zero(), [](MediaTime) {}));
  EXPECT_FALSE(player->addPeriodicTimeObserver(MediaTime::indefinite(), [](MediaTime) {}));
}

// Play asked for before the item is ready does not move time. With only 0–1000 loaded, 2000 ms of
// play stops at 1000. The added range touches the first, making 0–2000, so 400 ms reaches 1400 and
// more play stops at 2000. After the load fails, newly loaded ranges are not played.
TEST_F(PlayerTest, PlaybackWaitsForLoadedDataAndGoesOnWhenMoreArrives) {
  auto item = makeItem();
  auto load = engine_->lastLoad();
  auto player = Player::create(item);
  player->play();
  env_.advanceBy(1000);
  EXPECT_EQ(nowMs(*player), 0);  // not ready yet

  load->setDuration(mediaMs(3000));
  load->setLoadedTimeRanges({range(0, 1000)});
  load->becomeReady();
  env_.advanceBy(2000);
  EXPECT_EQ(nowMs(*player), 1000);

  load->setLoadedTimeRanges({range(0, 1000), range(1000, 2000)});  // touching ranges join
  env_.advanceBy(400);
  EXPECT_EQ(nowMs(*player), 1400);
  env_.advanceBy(2000);
  EXPECT_EQ(nowMs(*player), 2000);

  load->fail({"TestDomain", 1, "gone", {}});
  load->setLoadedTimeRanges({range(0, 3000)});
  env_.advanceBy(1000);
  EXPECT_EQ(nowMs(*player), 2000);
}

// With kNone the player stays at the 1000 ms end with rate 1, and the end fires once in 3000 ms.
// In the loop, the observer seeks to zero and plays again, so 2500 ms gives ends at 1000 and 2000
// and leaves time at 500.
TEST_F(PlayerTest, EndActionsAndALoopThatSeeksBack) {
  {
    auto item = readyItem(1000);
    int ends = 0;
    auto token = item->addDidPlayToEndObserver([&] { ++ends; });
    auto player = Player::create(item);
    player->setActionAtItemEnd(Player::ActionAtItemEnd::kNone);
    player->play();
    env_.advanceBy(3000);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player->rate(), 1);
    EXPECT_EQ(nowMs(*player), 1000);
  }
  auto item = readyItem(1000);
  std::shared_ptr<Player> player = Player::create(item);
  int ends = 0;
  auto token = item->addDidPlayToEndObserver([&] {
    ++ends;
    player->seekToTime(MediaTime::zero());
    player->play();
  });
  player->play();
  env_.advanceBy(2500);
  EXPECT_EQ(ends, 2);
  EXPECT_EQ(nowMs(*player), 500);
  EXPECT_EQ(player->rate(), 1);
}

// playToEnd jumps straight to the 60 s duration, fires the end observer once and stops playback,
// although only 1 s had played.
TEST_F(PlayerTest, ScriptedEndJumpsToTheEnd) {
  auto item = readyItem(60'000);
  int ends = 0;
  auto token = item->addDidPlayToEndObserver([&] { ++ends; });
  auto player = Player::create(item);
  player->play();
  env_.advanceBy(1000);
  engine_->lastLoad()->playToEnd();
  env_.runUntilIdle();
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(nowMs(*player), 60'000);
  EXPECT_EQ(player->rate(), 0);
}

// Seeks are clamped to 0 … duration, and an indefinite seek is ignored, so time stays at 1234.
// Volume is clamped to 0 … 1, and a NaN rate gives 0. setRate(2) also starts play: 500 ms at
// double speed moves from 1234 to 2234.
TEST_F(PlayerTest, SeekVolumeAndRateTakeOnlySaneValues) {
  auto player = Player::create(readyItem(3000));
  player->seekToTime(mediaMs(-5000));
  EXPECT_EQ(nowMs(*player), 0);
  player->seekToTime(mediaMs(99'000));
  EXPECT_EQ(nowMs(*player), 3000);
  player->seekToTime(mediaMs(1234));
  player->seekToTime(MediaTime::indefinite());
  EXPECT_EQ(player->currentTime(), mediaMs(1234));

  EXPECT_EQ(player->volume(), 1.0f);
  player->setVolume(1.7f);
  EXPECT_EQ(player->volume(), 1.0f);
  player->setVolume(-2);
  EXPECT_EQ(player->volume(), 0.0f);
  player->setVolume(NAN);
  EXPECT_EQ(player->volume(), 0.0f);
  player->setRate(NAN);
  EXPECT_EQ(player->rate(), 0.0f);
  player->setRate(2);
  env_.advanceBy(500);
  EXPECT_EQ(nowMs(*player), 2234);
  EXPECT_TRUE(player->automaticallyWaitsToMinimizeStalling());
}

// `first` already belongs to `player`, so a second player created with it gets no item. Replacing
// restarts time at 0, and `first` is then free for `other`. Replacing with nullptr leaves time at
// zero.
TEST_F(PlayerTest, ReplacingTheItemRestartsTimeAndAnItemBelongsToOnePlayer) {
  auto first = readyItem(5000);
  auto second = readyItem(5000);
  auto player = Player::create(first);
  player->play();
  env_.advanceBy(1000);

  auto other = Player::create(first);
  EXPECT_EQ(other->currentItem(), nullptr);

  player->replaceCurrentItem(second);
  EXPECT_EQ(nowMs(*player), 0);
  env_.advanceBy(700);
  EXPECT_EQ(nowMs(*player), 700);
  other->replaceCurrentItem(first);
  EXPECT_EQ(other->currentItem(), first);
  player->replaceCurrentItem(nullptr);
  EXPECT_EQ(player->currentTime(), MediaTime::zero());
}

// With a 100 ms interval, 250 ms of play yields some ticks. After the player is destroyed, 2000 ms
// more, which passes the 1000 ms end, yields no ticks and no end report.
TEST_F(PlayerTest, DestroyedPlayerCallsNothingMore) {
  auto item = readyItem(1000);
  int ends = 0;
  int ticks = 0;
  auto endToken = item->addDidPlayToEndObserver([&] { ++ends; });
  auto player = Player::create(item);
  auto token = player->addPeriodicTimeObserver(mediaMs(100), [&](MediaTime) { ++ticks; });
  player->play();
  env_.advanceBy(250);
  const int seen = ticks;
  EXPECT_GT(seen, 0);
  player.reset();
  env_.advanceBy(2000);
  EXPECT_EQ(ticks, seen);
  EXPECT_EQ(ends, 0);
  token.reset();  // after its player: harmless
  // The item is free for a new player.
  auto next = Player::create(item);
  EXPECT_EQ(next->currentItem(), item);
}

// Overrides the view's layer factory so its backing layer is a PlayerLayer.
class VideoView : public ui::View {
 protected:
  std::shared_ptr<ui::Layer> makeLayer() override { return PlayerLayer::create(); }
};

// The layer defaults to aspect-fit gravity and points back at its view. Setting a player makes the
// layer keep it alive after the local reference ends; clearing it releases the last reference.
TEST_F(PlayerTest, PlayerLayerBacksAViewAndHoldsItsPlayer) {
  auto view = std::make_shared<VideoView>();
  auto layer = std::dynamic_pointer_cast<PlayerLayer>(view->layer());
  ASSERT_TRUE(layer);
  EXPECT_STREQ(layer->className(), "PlayerLayer");
  EXPECT_EQ(layer->videoGravity(), VideoGravity::kResizeAspect);
  EXPECT_EQ(layer->delegateView(), view);

  std::weak_ptr<Player> weakPlayer;
  {
    auto player = Player::create(readyItem(1000));
    weakPlayer = player;
    layer->setPlayer(player);
  }
  EXPECT_FALSE(weakPlayer.expired());
  layer->setPlayer(nullptr);
  EXPECT_TRUE(weakPlayer.expired());
}

}  // namespace
}  // namespace kavrel::platform::media
