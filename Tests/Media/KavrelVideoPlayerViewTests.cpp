/*
 * Tests the video player view as it drives its AV player against the scripted media engine from
 * ScriptedMediaTest. start asks the player to prepare; once the media is ready, the view starts
 * playing by itself, and advancing the clock produces progress ticks and completion. Every
 * callback and monitor report is recorded as a string by RecordingViewCallbacks, and the tests
 * compare those sequences. Further tests cover failure paths, pause, resume, replay or stop issued
 * before readiness, mute, video size and content rect, release, weakly held callbacks, and the
 * factory's fallback when a creator fails.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "Media/MediaTestSupport.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerLayer.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Sources/Media/KavrelAbstractVideoPlayer.h"
#include "Sources/Media/KavrelVideoPlayerFactory.h"

namespace kavrel::test {
namespace {

namespace media = kavrel::platform::media;
namespace ui = kavrel::platform::ui;
using Events = std::vector<std::string>;

class KavrelVideoPlayerViewTest : public ScriptedMediaTest {
 protected:
  void SetUp() override {
    ScriptedMediaTest::SetUp();
    // A 390 × 219 frame puts the activity indicator's centre at (195, 109.5) after layout.
    view_ = KavrelVideoPlayerView::create({0, 0, 390, 219});
    callbacks_ = RecordingViewCallbacks::attach(*view_);
    view_->setVideoUrl(kUrl);
  }

  // The static_cast assumes the view still holds its default AV player. It must not be used after
  // a test swaps in another player type.
  KavrelAVVideoPlayer& player() { return static_cast<KavrelAVVideoPlayer&>(*view_->videoPlayer()); }
  // start, then the media becomes ready and the queue runs.
  void startAndPrepare(int64_t durationMs = 3000) {
    view_->start();
    becomeReady(durationMs);
  }

  std::shared_ptr<KavrelVideoPlayerView> view_;
  std::shared_ptr<RecordingViewCallbacks> callbacks_;
};

TEST_F(KavrelVideoPlayerViewTest, NewViewOwnsAnAVPlayerBehindItsPlayerLayer) {
  EXPECT_EQ(view_->videoPlayer()->playerType(), "AVPlayer");
  ASSERT_NE(view_->playerLayer(), nullptr);
  EXPECT_EQ(view_->layer(), view_->playerLayer());
  EXPECT_EQ(view_->playerLayer()->videoGravity(), media::VideoGravity::kResizeAspect);
  EXPECT_EQ(view_->backgroundColor(), ui::Color::blackColor());
  EXPECT_TRUE(view_->activityIndicator()->isHidden());
  EXPECT_FALSE(view_->isLoading());
  view_->layoutIfNeeded();
  EXPECT_EQ(view_->activityIndicator()->center().x, 195);
  EXPECT_EQ(view_->activityIndicator()->center().y, 109.5);
}

TEST_F(KavrelVideoPlayerViewTest, StartPreparesThenStartsByItself) {
  view_->start();
  EXPECT_TRUE(view_->isLoading());
  EXPECT_FALSE(view_->activityIndicator()->isHidden());
  EXPECT_EQ(view_->playerLayer()->player(), player().playerForTesting());
  EXPECT_EQ(load()->asset()->URL(), kUrl);
  EXPECT_EQ(callbacks_->take(), Events{"monitor.prepareStart AVPlayer"});

  becomeReady(3000);
  EXPECT_TRUE(view_->isPrepared());
  EXPECT_FALSE(view_->isLoading());
  EXPECT_TRUE(view_->isPlaying());
  EXPECT_EQ(view_->videoWidth(), 640);
  EXPECT_EQ(view_->videoHeight(), 360);
  EXPECT_EQ(callbacks_->withoutTicks(),
            (Events{"monitor.prepareResult AVPlayer ok", "onPrepared", "onPlayStart"}));

  callbacks_->events.clear();
  // Three seconds of clock produce a tick every 500 ms up to 2500, then completion, after which
  // the view no longer counts as prepared.
  env_.advanceBy(3000);
  EXPECT_EQ(callbacks_->take(), (Events{"onPlaying 500/3000", "onPlaying 1000/3000", "onPlaying 1500/3000",
                                        "onPlaying 2000/3000", "onPlaying 2500/3000", "onCompleted"}));
  EXPECT_FALSE(view_->isPrepared());

  // resume needs a prepared player, so it does nothing here. replay prepares again and starts
  // playing.
  view_->resume();  // no longer prepared: nothing
  view_->replay();
  EXPECT_TRUE(view_->isPrepared());
  env_.runUntilIdle();
  EXPECT_EQ(callbacks_->withoutTicks(), Events{"onPlayStart"});
}

TEST_F(KavrelVideoPlayerViewTest, StartWithoutURLOrPlayerReportsLoadFailure) {
  view_->setVideoUrl("");
  view_->start();
  EXPECT_FALSE(view_->isLoading());
  // An empty URL fails at once with code 1001, before any load starts.
  EXPECT_EQ(callbacks_->take(), Events{"onError 1001 Video URL is empty"});

  view_->setVideoUrl(kUrl);
  view_->releasePlayer();
  EXPECT_EQ(view_->videoPlayer(), nullptr);
  view_->start();
  // With no player, start fails with the same code 1001 and a different message, and the engine
  // records no load.
  EXPECT_EQ(callbacks_->take(), Events{"onError 1001 Video player is unavailable"});
  EXPECT_TRUE(engine_->loads().empty());
}

// A player whose data source can't be set up, for the view's set-up failure path.
class ThrowingPlayer final : public KavrelAbstractVideoPlayer {
 public:
  // ConstructionKey is required, so a ThrowingPlayer can only be created through make, which hands
  // it to a shared_ptr.
  ThrowingPlayer(ConstructionKey key, bool withReason)
      : KavrelAbstractVideoPlayer(key), withReason_(withReason) {}
  void setDataSource(const std::shared_ptr<const KavrelVideoSource>&) override {
    // The KavrelException carries the message the view reports. The bare int carries none, so the
    // view falls back to its generic invalid-URL message.
    if (withReason_) throw KavrelException("NSInvalidArgumentException", "bad source");
    throw 42;
  }

 private:
  bool withReason_;
};

TEST_F(KavrelVideoPlayerViewTest, SetUpExceptionsBecomeLoadFailures) {
  view_->setVideoPlayerForTesting(KavrelAbstractVideoPlayer::make<ThrowingPlayer>(true));
  view_->start();
  view_->setVideoPlayerForTesting(KavrelAbstractVideoPlayer::make<ThrowingPlayer>(false));
  view_->start();
  EXPECT_FALSE(view_->isLoading());
  // Both set-up failures are reported as code 1001, each without a load starting.
  EXPECT_EQ(callbacks_->take(), (Events{"onError 1001 bad source", "onError 1001 Video URL is invalid"}));
}

TEST_F(KavrelVideoPlayerViewTest, PlayerErrorsReachMonitorTwiceThenTheCallback) {
  view_->start();
  callbacks_->events.clear();
  load()->fail({"com.kavrel.platform.media", 1, "The server answered with HTTP status 404.", {}});
  env_.runUntilIdle();
  const std::string message = "AVPlayer error: The server answered with HTTP status 404.";
  // One failed load reaches the monitor twice, as a failed prepare result and as a play error, and
  // then reaches the view's callback as code 1002. Each message carries the player-type prefix.
  EXPECT_EQ(callbacks_->take(),
            (Events{"monitor.prepareResult AVPlayer failed 1 " + message,
                    "monitor.playError AVPlayer 1 " + message, "onError 1002 " + message}));
  EXPECT_FALSE(view_->isLoading());
  EXPECT_EQ(player().state(), KavrelVideoPlayerStateError);
}

// Players report through the shared_ptr that owns them: one made any other way would stay silent.
TEST_F(KavrelVideoPlayerViewTest, PlayersAreMadeOnlyOwnedByASharedPointer) {
  EXPECT_FALSE(std::is_default_constructible_v<KavrelAVVideoPlayer>);
  // Without a ConstructionKey a bool alone cannot construct it, which is what keeps players
  // outside shared_ptr ownership from being created.
  EXPECT_FALSE((std::is_constructible_v<ThrowingPlayer, bool>));
  EXPECT_FALSE(std::is_copy_constructible_v<KavrelAVVideoPlayer>);

  auto made = KavrelAbstractVideoPlayer::make<ThrowingPlayer>(true);
  EXPECT_EQ(made->weak_from_this().lock(), made);
}

TEST_F(KavrelVideoPlayerViewTest, StartOrReplayOnAFailedPlayerReportsItsErrorAgain) {
  view_->start();
  player().simulateErrorForTestingWithCode(7, "decoder gone");
  // A start made before the player's own report arrived leaves the saying to that report.
  view_->start();
  EXPECT_FALSE(view_->isLoading());
  env_.runUntilIdle();
  const std::string error = "onError 1002 decoder gone";
  EXPECT_EQ(withoutPrefix(callbacks_->take(), "monitor."), Events{error});

  // Once the error is known, both start and replay report it again synchronously. take() runs
  // without draining the queue, and the spinner stays hidden.
  for (auto again : {&KavrelVideoPlayerView::start, &KavrelVideoPlayerView::replay}) {
    (view_.get()->*again)();
    EXPECT_FALSE(view_->isLoading());
    EXPECT_TRUE(view_->activityIndicator()->isHidden());
    EXPECT_EQ(callbacks_->take(), Events{error});
  }
  view_->stop();  // a failed player stays failed
  view_->start();
  EXPECT_EQ(callbacks_->take(), Events{error});
  EXPECT_EQ(player().state(), KavrelVideoPlayerStateError);
}

TEST_F(KavrelVideoPlayerViewTest, PauseBeforeReadyHoldsTheStartUntilResume) {
  view_->start();
  view_->pause();
  // becomeReady is called with its default duration. The early pause keeps the player prepared but
  // not playing, and the position stays at 0 after a second.
  becomeReady();
  EXPECT_TRUE(view_->isPrepared());
  EXPECT_FALSE(view_->isPlaying());
  EXPECT_EQ(player().state(), KavrelVideoPlayerStatePrepared);
  EXPECT_EQ(callbacks_->take(),
            (Events{"monitor.prepareStart AVPlayer", "monitor.prepareResult AVPlayer ok", "onPrepared"}));
  env_.advanceBy(1000);
  EXPECT_EQ(view_->currentPositionMs(), 0);

  view_->resume();
  env_.runUntilIdle();
  EXPECT_TRUE(view_->isPlaying());
  // Starting after a held pause is reported as onResume, not as onPlayStart.
  EXPECT_EQ(callbacks_->withoutTicks(), Events{"onResume"});
}

TEST_F(KavrelVideoPlayerViewTest, ResumeBeforeReadyUndoesAnEarlyPause) {
  view_->start();
  view_->pause();
  view_->resume();
  becomeReady();
  EXPECT_TRUE(view_->isPlaying());
  EXPECT_TRUE(callbacks_->has("onPlayStart"));
}

TEST_F(KavrelVideoPlayerViewTest, ReplayBeforeReadyLeavesAnEarlyPauseInForce) {
  view_->start();
  view_->pause();
  // replay during loading does not clear the pause, so readiness still starts nothing.
  view_->replay();  // the player can't replay yet
  becomeReady();
  EXPECT_TRUE(view_->isPrepared());
  EXPECT_FALSE(view_->isPlaying());
  EXPECT_FALSE(callbacks_->has("onPlayStart"));

  // Once ready, a replay is a request to play.
  view_->replay();
  env_.runUntilIdle();
  EXPECT_TRUE(view_->isPlaying());
  EXPECT_TRUE(callbacks_->has("onPlayStart"));
}

TEST_F(KavrelVideoPlayerViewTest, StopBeforeReadyStartsNothing) {
  // Stopped while the media still loads: the item goes with the stop.
  view_->start();
  auto firstLoad = load();
  view_->stop();
  EXPECT_EQ(player().state(), KavrelVideoPlayerStateIdle);
  // Stopping during the load stops the engine's load item and puts the player back to idle.
  EXPECT_TRUE(firstLoad->isStopped());
  EXPECT_FALSE(view_->isLoading());

  // Stopped after the player became prepared but before its report ran: the report starts nothing.
  view_->start();
  player().simulatePreparedForTesting();
  view_->stop();
  env_.advanceBy(2000);
  EXPECT_FALSE(view_->isPrepared());
  EXPECT_FALSE(view_->isPlaying());

  // The same with a new start under way when the old report runs: it waits for its own.
  view_->start();
  player().simulatePreparedForTesting();
  view_->stop();
  view_->start();
  env_.advanceBy(2000);
  EXPECT_FALSE(view_->isPrepared());
  // The four starts above each produce one prepareStart, and no prepare result or onPrepared
  // appears, so none of the stale ready reports counted.
  EXPECT_EQ(callbacks_->take(), Events(4, "monitor.prepareStart AVPlayer"));

  // The view plays a new start as usual.
  startAndPrepare();
  EXPECT_TRUE(view_->isPlaying());
}

TEST_F(KavrelVideoPlayerViewTest, PauseAndResumeWhilePlaying) {
  startAndPrepare(10'000);
  callbacks_->events.clear();
  view_->pause();
  EXPECT_FALSE(view_->isPlaying());
  view_->resume();
  EXPECT_EQ(view_->playerLayer()->player(), player().playerForTesting());
  env_.runUntilIdle();
  EXPECT_EQ(callbacks_->withoutTicks(), Events{"onResume"});
  // A second resume while playing adds no further onResume.
  view_->resume();  // playing: nothing
  env_.runUntilIdle();
  EXPECT_EQ(callbacks_->withoutTicks(), Events{"onResume"});
}

TEST_F(KavrelVideoPlayerViewTest, MuteIsReportedEveryTimeAndAppliedWhenPrepared) {
  view_->setMute(true);
  view_->setMute(true);
  // Mute is reported on each call, even when the value does not change.
  EXPECT_EQ(callbacks_->take(), (Events{"onMute on", "onMute on"}));
  startAndPrepare();
  EXPECT_TRUE(player().isMuted());
  // Once prepared, mute is applied as volume 0 on the underlying player, and unmuting restores
  // volume 1.
  EXPECT_EQ(player().playerForTesting()->volume(), 0.0f);
  view_->toggleMute();
  EXPECT_FALSE(view_->isMuted());
  EXPECT_EQ(player().playerForTesting()->volume(), 1.0f);
  EXPECT_TRUE(callbacks_->has("onMute off"));
}

TEST_F(KavrelVideoPlayerViewTest, VideoSizeTakesOnlyPositiveSides) {
  // A zero or negative side is ignored, so the width stays 0 until both sides are positive.
  view_->setVideoSizeWithWidth(0, 720);
  view_->setVideoSizeWithWidth(1280, -1);
  EXPECT_EQ(view_->videoWidth(), 0);
  view_->setVideoSizeWithWidth(1280, 720);
  EXPECT_EQ(view_->videoWidth(), 1280);
  EXPECT_EQ(view_->videoHeight(), 720);

  struct Case {
    int64_t width, height;
    ui::Rect bounds, expected;
  };
  // The content rect fits the video's aspect inside the bounds and centres it, flooring the fitted
  // side. For 1280 × 720 in 390 × 844, the height 390 × 720 / 1280 = 219.375 floors to 219 and y =
  // (844 − 219) / 2 = 312.5. For 720 × 1280 in 390 × 219, the width 219 × 720 / 1280 ≈ 123.19
  // floors to 123 and x = (390 − 123) / 2 = 133.5.
  const Case cases[] = {
      {1280, 720, {0, 0, 390, 844}, {0, 312.5, 390, 219}},  // wider than the bounds: full width
      {720, 1280, {0, 0, 390, 219}, {133.5, 0, 123, 219}},  // taller: full height, width floored
      {720, 1280, {10, 20, 0, 100}, {10, 20, 0, 100}},      // empty bounds
  };
  for (const auto& c : cases) {
    view_->setVideoSizeWithWidth(c.width, c.height);
    const ui::Rect r = view_->videoContentRectForTestingInBounds(c.bounds);
    EXPECT_EQ(r.origin.x, c.expected.origin.x);
    EXPECT_EQ(r.origin.y, c.expected.origin.y);
    EXPECT_EQ(r.size.width, c.expected.size.width);
    EXPECT_EQ(r.size.height, c.expected.size.height);
  }
}

TEST_F(KavrelVideoPlayerViewTest, FirstFrameAndSizeReportsReachTheView) {
  startAndPrepare();
  player().simulateFirstFrameRenderedForTesting();
  player().simulateVideoSizeChangedForTestingWithWidth(1920, 1080);
  env_.runUntilIdle();
  EXPECT_TRUE(callbacks_->has("onFirstFrameRendered"));
  EXPECT_EQ(view_->videoWidth(), 1920);
}

TEST_F(KavrelVideoPlayerViewTest, ReleaseDetachesAndSilencesEverything) {
  startAndPrepare(5000);
  callbacks_->events.clear();
  view_->releasePlayer();
  // After release the layer has no player, and a further 6 seconds, longer than the 5-second
  // video, bring no callbacks and a duration of 0.
  EXPECT_EQ(view_->playerLayer()->player(), nullptr);
  EXPECT_FALSE(view_->isPrepared());
  env_.advanceBy(6000);
  EXPECT_TRUE(callbacks_->events.empty());
  EXPECT_FALSE(view_->isPlaying());
  EXPECT_EQ(view_->durationMs(), 0);
}

TEST_F(KavrelVideoPlayerViewTest, CallbacksAreHeldWeakly) {
  view_->start();
  callbacks_.reset();
  // With the callbacks object gone, the player still prepares and plays to completion.
  becomeReady();
  env_.advanceBy(4000);
  EXPECT_EQ(player().state(), KavrelVideoPlayerStateCompleted);

  // A view dropped while its player still has reports queued releases the player and nothing arrives.
  view_->start();
  // No expectation follows: the test passes if the queued reports run after the view is gone.
  view_.reset();
  env_.runUntilIdle();
}

TEST_F(KavrelVideoPlayerViewTest, FactoryCreatorSuppliesThePlayer) {
  std::shared_ptr<ui::View> context;
  auto custom = KavrelAVVideoPlayer::create();
  // The creator receives the view being built as its context, and the view uses the player it
  // returns.
  KavrelVideoPlayerFactory::registerDefaultCreator([&](const std::shared_ptr<ui::View>& view) {
    context = view;
    return custom;
  });
  auto view = KavrelVideoPlayerView::create();
  EXPECT_EQ(view->videoPlayer(), custom);
  EXPECT_EQ(context, view);

  KavrelVideoPlayerFactory::registerDefaultCreator(
      [](const std::shared_ptr<ui::View>&) -> std::shared_ptr<KavrelIVideoPlayer> {
        throw std::runtime_error("x");
      });
  // When the creator throws, the view still gets an AV player.
  EXPECT_EQ(KavrelVideoPlayerView::create()->videoPlayer()->playerType(), "AVPlayer");
  KavrelVideoPlayerFactory::registerDefaultCreator([](const std::shared_ptr<ui::View>&) { return nullptr; });
  // Even a creator that returns null leaves createWithContext returning a player.
  EXPECT_NE(KavrelVideoPlayerFactory::createWithContext(nullptr), nullptr);
}

}  // namespace
}  // namespace kavrel::test
