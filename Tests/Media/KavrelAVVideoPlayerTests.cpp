/*
 * Drives KavrelAVVideoPlayer against the scripted media engine of ScriptedMediaTest and checks the
 * reports its listener records as strings. Each test builds a player through makePlayer, which
 * attaches the shared RecordingPlayerListener. It then scripts the current load (readiness,
 * failure, loaded ranges, end of play) and moves the environment's clock or drains its queues
 * before comparing state and reports. Reports arrive asynchronously, so every expectation on the
 * listener follows a runUntilIdle or advanceBy. take() returns the reports so far and starts a
 * fresh record, and withoutTicks() leaves out the periodic "playing" progress reports.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "Media/MediaTestSupport.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Sources/Media/KavrelVideoPlayerConfig.h"

namespace kavrel::test {
namespace {

namespace media = kavrel::platform::media;
namespace dispatch = kavrel::platform::dispatch;

class KavrelAVVideoPlayerTest : public ScriptedMediaTest {
 protected:
  // Every player shares listener_, so reports from several players in one test land in one record,
  // in delivery order.
  std::shared_ptr<KavrelAVVideoPlayer> makePlayer() {
    auto player = KavrelAVVideoPlayer::create();
    player->setPlayerListener(listener_);
    return player;
  }
  // A player playing a ready item of `durationMs`, its reports so far taken.
  std::shared_ptr<KavrelAVVideoPlayer> playingPlayer(int64_t durationMs = 3000) {
    auto player = makePlayer();
    player->setDataSource(source());
    player->prepareAsync();
    becomeReady(durationMs);
    player->start();
    // Drained before clearing, so that reports queued by preparation and start are delivered now
    // and discarded instead of reaching the test's first expectation.
    env_.runUntilIdle();
    listener_->events.clear();
    return player;
  }

  // Held by shared pointer so a test can reset it and check delivery to a listener that is gone.
  std::shared_ptr<RecordingPlayerListener> listener_ = std::make_shared<RecordingPlayerListener>();
};

TEST_F(KavrelAVVideoPlayerTest, NewPlayerIsIdleAndSilent) {
  auto player = makePlayer();
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateIdle);
  EXPECT_EQ(player->volume(), 1.0f);
  EXPECT_FALSE(player->isMuted());
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->currentPositionMs(), 0);
  EXPECT_EQ(player->durationMs(), 0);
  EXPECT_EQ(player->playerType(), "AVPlayer");
  // In Idle, start, pause and resume are no-ops: they leave no report even after the queues drain.
  player->start();
  player->pause();
  player->resume();
  env_.runUntilIdle();
  EXPECT_TRUE(listener_->events.empty());
}

TEST_F(KavrelAVVideoPlayerTest, SourcesThatAreNoURLFailOnce) {
  struct Case {
    std::shared_ptr<const KavrelVideoSource> source;
    const char* message;
  };
  // Each source fails in prepareAsync with code -1 and a single report: the null source for being
  // empty, the URL with a raw space and the one with an unclosed IPv6 bracket for not parsing.
  const Case cases[] = {
      {nullptr, "error -1 setDataSource failed: video source is empty"},
      {source("https://cdn.kavrel.example/a video.mp4"), "error -1 setDataSource failed: invalid URL"},
      {source("http://[::1"), "error -1 setDataSource failed: invalid URL"},
  };
  for (const auto& c : cases) {
    auto player = makePlayer();
    player->setDataSource(c.source);
    player->prepareAsync();
    env_.runUntilIdle();
    EXPECT_EQ(player->state(), KavrelVideoPlayerStateError);
    EXPECT_EQ(listener_->take(), std::vector<std::string>{c.message});
  }
  // None of the failing sources ever reached the media engine as a load.
  EXPECT_TRUE(engine_->loads().empty());
}

TEST_F(KavrelAVVideoPlayerTest, LocalPathsBecomeFileURLsAndHeadersGoOnlyToRemoteAssets) {
  auto player = makePlayer();
  player->setDataSource(KavrelVideoSource::builderWithURL("/data/videos/my ad.mp4")
                            ->withLocal(true)
                            ->addHeader("X-T", "1")
                            ->build());
  // The local path becomes a file URL with its space percent-encoded, and the header is dropped
  // because the asset is a file.
  EXPECT_EQ(load()->asset()->URL(), "file:///data/videos/my%20ad.mp4");
  EXPECT_TRUE(load()->asset()->httpHeaderFields().empty());

  // Stop between sources returns the player to Idle, so each setDataSource below starts a fresh
  // load.
  player->stop();
  player->setDataSource(KavrelVideoSource::builderWithURL("file:///tmp/x.mp4")->withLocal(true)->build());
  // A path that is already a file URL is used unchanged.
  EXPECT_EQ(load()->asset()->URL(), "file:///tmp/x.mp4");

  player->stop();
  player->setDataSource(KavrelVideoSource::builderWithURL(kUrl)->addHeader("X-Token", "t1")->build());
  EXPECT_EQ(load()->asset()->URL(), kUrl);
  // Remote headers reach the asset with their names lower-cased.
  EXPECT_EQ(load()->asset()->httpHeaderFields().at("x-token"), "t1");
  // After setDataSource alone the player is Initialized, not yet preparing.
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateInitialized);
}

// An item that is already settled when preparation starts is seen twice (at once and by its initial
// observation); it is reported once either way.
TEST_F(KavrelAVVideoPlayerTest, SettledItemsReportPreparedOrTheirErrorOnce) {
  auto ready = makePlayer();
  ready->setDataSource(source());
  // The item is made ready before prepareAsync, so preparation finds it settled; the fractional
  // height 720.4 is reported as 720.
  load()->becomeReady(ms(2000), {1280, 720.4});
  ready->prepareAsync();
  // The state is already Prepared when prepareAsync returns, but the reports still wait for the
  // queues to drain.
  EXPECT_EQ(ready->state(), KavrelVideoPlayerStatePrepared);
  env_.runUntilIdle();
  EXPECT_EQ(listener_->take(), (std::vector<std::string>{"size 1280x720", "prepared"}));
  EXPECT_EQ(ready->durationMs(), 2000);

  auto failed = makePlayer();
  failed->setDataSource(source());
  // The error's own code, -1004, is kept, and its description follows the AVPlayer error prefix.
  load()->fail({"NSURLErrorDomain", -1004, "Could not connect to the server.", {}});
  failed->prepareAsync();
  env_.runUntilIdle();
  EXPECT_EQ(failed->state(), KavrelVideoPlayerStateError);
  EXPECT_EQ(listener_->take(),
            std::vector<std::string>{"error -1004 AVPlayer error: Could not connect to the server."});

  auto noDescription = makePlayer();
  noDescription->setDataSource(source());
  // With an empty description the message falls back to naming prepareAsync.
  load()->fail({"D", 3, "", {}});
  noDescription->prepareAsync();
  env_.runUntilIdle();
  EXPECT_EQ(listener_->take(), std::vector<std::string>{"error 3 AVPlayer error: prepareAsync failed"});
}

TEST_F(KavrelAVVideoPlayerTest, ReportsArriveOnTheMainQueueWhenTheMediaReportsFromItsOwnThread) {
  // Observations now come from a separate serial queue, while state and reports are expected to
  // change only as the main queue is pumped.
  engine_->setObservationQueue(dispatch::Queue::createSerial("com.kavrel.sdk.test-media"));
  auto player = makePlayer();
  player->setDataSource(source());
  player->prepareAsync();
  load()->becomeReady(ms(4000), {640, 360});
  // runUntil pumps the main queue and returns whether the predicate came to hold.
  ASSERT_TRUE(dispatch::MainQueue::shared().runUntil(
      [&] { return player->state() == KavrelVideoPlayerStatePrepared; }));
  env_.runUntilIdle();
  // RecordingPlayerListener fails the test for any report off the main thread.
  EXPECT_EQ(listener_->events.back(), "prepared");
  // A failure after preparation is still observed, and it moves the prepared player to Error.
  load()->fail({"D", -9, "late failure", {}});
  ASSERT_TRUE(
      dispatch::MainQueue::shared().runUntil([&] { return player->state() == KavrelVideoPlayerStateError; }));
  env_.runUntilIdle();
  EXPECT_EQ(listener_->events.back(), "error -9 AVPlayer error: late failure");
}

TEST_F(KavrelAVVideoPlayerTest, PlaysOnTheClockWithProgressAndCompletesOnce) {
  auto player = playingPlayer(3000);
  EXPECT_TRUE(player->isPlaying());
  // Position follows the environment clock: 1000 ms advanced reads 1000.
  env_.advanceBy(1000);
  EXPECT_EQ(player->currentPositionMs(), 1000);
  // At 3000 ms the item reaches its end, the player moves to Completed and its progress timer
  // stops.
  env_.advanceBy(2000);
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateCompleted);
  EXPECT_FALSE(player->isProgressTimerRunningForTesting());
  // Progress every 500 ms (the configured 250 is below the floor; the tick at 0 came with the start),
  // then one completion and no tick at the end.
  EXPECT_EQ(listener_->take(),
            (std::vector<std::string>{"playing 500/3000", "playing 1000/3000", "playing 1500/3000",
                                      "playing 2000/3000", "playing 2500/3000", "completed"}));
  // A second end-of-play notice after completion produces no further report.
  load()->playToEnd();
  env_.advanceBy(1000);
  EXPECT_TRUE(listener_->events.empty());
}

TEST_F(KavrelAVVideoPlayerTest, ProgressIntervalComesFromTheConfiguration) {
  // Set before playingPlayer creates and starts the player; 750 ms ticks fit twice into 1600 ms of
  // play, at 750 and 1500.
  KavrelVideoPlayerConfig::setDefaultConfig(
      KavrelVideoPlayerConfig::builder()->withProgressIntervalMs(750)->build());
  auto player = playingPlayer(2000);
  env_.advanceBy(1600);
  EXPECT_EQ(listener_->take(), (std::vector<std::string>{"playing 750/2000", "playing 1500/2000"}));
}

TEST_F(KavrelAVVideoPlayerTest, PauseResumeAndSeek) {
  auto player = playingPlayer(10'000);
  env_.advanceBy(1000);
  player->pause();
  // While paused, 5000 ms of clock pass without moving the position from 1000.
  env_.advanceBy(5000);
  EXPECT_EQ(player->currentPositionMs(), 1000);
  // Seeks clamp to the range from 0 to the duration: -50 reads 0, and the largest int64 reads
  // 10000.
  player->seekToPositionMs(-50);
  EXPECT_EQ(player->currentPositionMs(), 0);
  player->seekToPositionMs(4321);
  EXPECT_EQ(player->currentPositionMs(), 4321);
  player->seekToPositionMs(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(player->currentPositionMs(), 10'000);
  player->seekToPositionMs(2000);
  // Resuming from the 2000 ms seek, 500 ms of play reads 2500; the seeks themselves add no report.
  player->resume();
  env_.advanceBy(500);
  EXPECT_EQ(player->currentPositionMs(), 2500);
  EXPECT_EQ(listener_->withoutTicks(), (std::vector<std::string>{"paused", "playStart"}));
}

TEST_F(KavrelAVVideoPlayerTest, StopFromCompletedAcceptsANewSource) {
  auto player = playingPlayer(1000);
  env_.advanceBy(1000);
  ASSERT_EQ(player->state(), KavrelVideoPlayerStateCompleted);
  // The first load is kept so its stop can be checked after the player lets go of it.
  auto firstLoad = load();
  // Stop from Completed tears down the platform player and resets the duration to 0.
  player->stop();
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateIdle);
  EXPECT_EQ(player->playerForTesting(), nullptr);
  EXPECT_TRUE(firstLoad->isStopped());  // the old item is gone with its download
  EXPECT_EQ(player->durationMs(), 0);
  player->stop();  // IDLE: nothing
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateIdle);

  listener_->events.clear();
  player->setDataSource(source("https://cdn.kavrel.example/v/second.mp4"));
  player->prepareAsync();
  becomeReady(2000);
  player->start();
  env_.advanceBy(2000);
  EXPECT_EQ(load()->asset()->URL(), "https://cdn.kavrel.example/v/second.mp4");
  // The second source goes through the whole cycle again, and its reports list the size twice
  // before prepared.
  EXPECT_EQ(listener_->withoutTicks(),
            (std::vector<std::string>{"size 640x360", "buffering 100", "size 640x360", "prepared",
                                      "playStart", "completed"}));
}

TEST_F(KavrelAVVideoPlayerTest, LoopingRestartsWithoutACompletion) {
  auto player = playingPlayer(1000);
  player->setLooping(true);
  // With looping on, 2500 ms over a 1000 ms item wraps twice and lands at 500 ms, with no
  // completion and no report besides ticks.
  env_.advanceBy(2500);
  EXPECT_EQ(player->state(), KavrelVideoPlayerStatePlaying);
  EXPECT_EQ(player->currentPositionMs(), 500);
  EXPECT_EQ(listener_->withoutTicks(), std::vector<std::string>{});

  // Turning looping off mid-play lets the current pass finish: the remaining 500 ms ends in one
  // completion.
  player->setLooping(false);
  env_.advanceBy(500);
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateCompleted);
  EXPECT_EQ(listener_->withoutTicks(), std::vector<std::string>{"completed"});
}

TEST_F(KavrelAVVideoPlayerTest, BufferingPercentFollowsTheFirstLoadedRange) {
  auto player = makePlayer();
  player->setDataSource(source());
  player->prepareAsync();
  // Takes a start and an end in ms, because TimeRange takes a start and a duration.
  const auto range = [](int64_t fromMs, int64_t toMs) {
    return media::TimeRange{ms(fromMs), ms(toMs - fromMs)};
  };

  load()->setLoadedTimeRanges({range(0, 5000)});  // duration still unknown: nothing
  env_.runUntilIdle();
  EXPECT_EQ(player->durationMs(), 0);
  // Against 60000 ms, 0 to 12000 is 20 percent, and a second range leaves it at 20. For 10000 to
  // 30000 the end counts, giving 50. 59999 rounds to 100, and 90000 is capped at 100.
  load()->setDuration(ms(60'000));
  for (auto ranges : std::vector<std::vector<media::TimeRange>>{{range(0, 12'000)},
                                                                {range(0, 12'000), range(30'000, 40'000)},
                                                                {range(10'000, 30'000)},
                                                                {range(0, 59'999)},
                                                                {range(0, 90'000)}}) {
    load()->setLoadedTimeRanges(ranges);
  }
  env_.runUntilIdle();
  // Every change is reported, equal percentages too; only the first range counts.
  EXPECT_EQ(listener_->take(), (std::vector<std::string>{"buffering 20", "buffering 20", "buffering 50",
                                                         "buffering 100", "buffering 100"}));

  // Simulated percentages go through the same clamp to 0 to 100.
  player->simulateBufferingPercentForTesting(140);
  player->simulateBufferingPercentForTesting(-3);
  env_.runUntilIdle();
  EXPECT_EQ(listener_->take(), (std::vector<std::string>{"buffering 100", "buffering 0"}));
}

TEST_F(KavrelAVVideoPlayerTest, AnIndefiniteDurationReadsZeroAndSuppressesBuffering) {
  auto player = makePlayer();
  player->setDataSource(source());
  player->prepareAsync();
  load()->setPresentationSize({0, 360});  // one side unknown: no size report
  load()->setLoadedTimeRanges({{ms(0), ms(4000)}});
  // Ready with no duration: the duration reads 0 and the loaded range gives no buffering report.
  load()->becomeReady();
  env_.runUntilIdle();
  EXPECT_EQ(player->state(), KavrelVideoPlayerStatePrepared);
  EXPECT_EQ(player->durationMs(), 0);
  EXPECT_EQ(listener_->take(), std::vector<std::string>{"prepared"});
}

TEST_F(KavrelAVVideoPlayerTest, ReplayFromCompletedPlaysFromZeroWithProgress) {
  auto player = playingPlayer(1000);
  env_.advanceBy(1000);
  ASSERT_EQ(player->state(), KavrelVideoPlayerStateCompleted);
  listener_->events.clear();
  // Replay from Completed restarts at 0 and plays at once, restarting the progress timer that
  // stopped at completion; the tick at 0 comes with the start.
  player->replay();
  EXPECT_EQ(player->state(), KavrelVideoPlayerStatePlaying);
  EXPECT_EQ(player->currentPositionMs(), 0);
  EXPECT_TRUE(player->isProgressTimerRunningForTesting());
  // 600 ms of play then adds the 500 ms tick.
  env_.advanceBy(600);
  EXPECT_EQ(listener_->take(), (std::vector<std::string>{"playStart", "playing 0/1000", "playing 500/1000"}));
}

TEST_F(KavrelAVVideoPlayerTest, VolumeAndMuteReachTheOutput) {
  auto player = playingPlayer();
  // Reads the volume given to the platform player, as opposed to the player's own volume().
  const auto output = [&] { return player->playerForTesting()->volume(); };
  // Volume is clamped to 0 to 1, and NaN reads as 0.
  player->setVolume(1.7f);
  EXPECT_EQ(player->volume(), 1.0f);
  player->setVolume(-2.0f);
  EXPECT_EQ(player->volume(), 0.0f);
  player->setVolume(std::nanf(""));
  EXPECT_EQ(player->volume(), 0.0f);
  player->setVolume(0.8f);
  EXPECT_FLOAT_EQ(output(), 0.8f);

  // Muting drives the output to 0, and volume() reads 0 while muted.
  player->setMute(true);
  EXPECT_EQ(player->volume(), 0.0f);
  EXPECT_EQ(output(), 0.0f);
  player->setVolume(0.3f);  // kept, not applied while muted
  EXPECT_EQ(output(), 0.0f);
  player->setMute(false);
  EXPECT_FLOAT_EQ(output(), 0.8f);  // the volume from before muting
  EXPECT_FLOAT_EQ(player->volume(), 0.3f);
}

TEST_F(KavrelAVVideoPlayerTest, MutedPlayerStartsSilent) {
  auto player = makePlayer();
  player->setMute(true);
  player->setDataSource(source());
  // The platform player created by setDataSource already carries the mute, and start does not
  // raise it.
  EXPECT_EQ(player->playerForTesting()->volume(), 0.0f);
  player->prepareAsync();
  becomeReady();
  player->start();
  EXPECT_EQ(player->playerForTesting()->volume(), 0.0f);
}

TEST_F(KavrelAVVideoPlayerTest, RenderDisplayTakesOnlyPlayerLayers) {
  auto player = makePlayer();
  auto layer = media::PlayerLayer::create();
  player->setDataSource(source());
  // A PlayerLayer is bound to the current platform player.
  player->setRenderDisplay(layer);
  EXPECT_EQ(layer->player(), player->playerForTesting());
  player->setRenderDisplay(platform::ui::Layer::create());  // ignored
  player->stop();
  // After stop there is no platform player, so setting the same layer as surface unbinds it.
  player->setRenderSurface(layer);
  EXPECT_EQ(layer->player(), nullptr);
}

TEST_F(KavrelAVVideoPlayerTest, ReleaseTearsDownWithoutReportsAndStopsTicks) {
  auto player = playingPlayer(5000);
  // Release leaves the item's status as it was; the load is checked only once this last outside
  // reference is dropped.
  auto item = player->playerItemForTesting();
  player->releasePlayer();
  EXPECT_EQ(player->state(), KavrelVideoPlayerStateReleased);
  EXPECT_EQ(item->status(), media::PlayerItemStatus::kReadyToPlay);
  item.reset();
  EXPECT_TRUE(load()->isStopped());
  // After release the clock moves on with no tick and no report, and the position reads 0.
  env_.advanceBy(2000);
  EXPECT_TRUE(listener_->events.empty());
  EXPECT_EQ(player->currentPositionMs(), 0);
}

TEST_F(KavrelAVVideoPlayerTest, SimulatedEventsTakeThePlayersOwnPaths) {
  auto player = makePlayer();
  player->setDataSource(source());
  player->prepareAsync();
  // Simulated events take the same checks as real ones, so the second prepared is ignored and a
  // completion while not playing yields nothing.
  player->simulatePreparedForTesting();
  player->simulatePreparedForTesting();  // once only
  player->simulateFirstFrameRenderedForTesting();
  player->simulateVideoSizeChangedForTestingWithWidth(320, 240);
  player->simulateCompletedForTesting();  // not playing: nothing
  player->start();
  player->simulateCompletedForTesting();
  env_.runUntilIdle();
  auto failing = makePlayer();
  // An error with no description reports the prefix alone; this player never had a source.
  failing->simulateErrorForTestingWithCode(-11, std::nullopt);
  env_.runUntilIdle();
  EXPECT_EQ(listener_->withoutTicks(),
            (std::vector<std::string>{"prepared", "firstFrame", "size 320x240", "playStart", "completed",
                                      "error -11 AVPlayer error"}));
}

TEST_F(KavrelAVVideoPlayerTest, ListenerGoneBeforeDeliveryGetsNothing) {
  auto player = playingPlayer();
  player->pause();
  // The pause report is still queued when the listener is dropped, so delivery finds no listener
  // and is skipped.
  listener_.reset();
  env_.runUntilIdle();  // nothing to deliver to, nothing fails
  SUCCEED();
}

}  // namespace
}  // namespace kavrel::test
