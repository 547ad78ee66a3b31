/*
 * Tests of the player's state machine against a table. Each operation is listed with the states
 * that accept it, the state it leads to and the reports it makes. playerIn() brings a fresh player
 * to any state through its own calls and scripted media events, then clears the log. Each
 * operation is tried from every state, and a refused one must leave both the state and the log
 * unchanged. A second test drives media events (ready, end, failure) from chosen states and checks
 * the resulting state and reports.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "Media/MediaTestSupport.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"

namespace kavrel::test {
namespace {

using State = KavrelVideoPlayerState;

constexpr State kAllStates[] = {
    KavrelVideoPlayerStateIdle,      KavrelVideoPlayerStateInitialized, KavrelVideoPlayerStatePreparing,
    KavrelVideoPlayerStatePrepared,  KavrelVideoPlayerStatePlaying,     KavrelVideoPlayerStatePaused,
    KavrelVideoPlayerStateCompleted, KavrelVideoPlayerStateError,       KavrelVideoPlayerStateReleased,
};

// One operation of the player and its gate: the states it is accepted in, the state it leads to
// (nothing: the state doesn't change) and the reports it makes when accepted.
struct Gate {
  const char* name;
  std::function<void(KavrelAVVideoPlayer&)> operation;
  std::set<State> allowed;
  std::optional<State> result;
  std::vector<std::string> reports;
};

const std::vector<Gate>& gates() {
  // Built once on the first call and shared by every test after that.
  static const auto* table = new std::vector<Gate>{
      {"setDataSource",
       [](auto& p) { p.setDataSource(videoSource()); },
       {KavrelVideoPlayerStateIdle},
       KavrelVideoPlayerStateInitialized,
       {}},
      {"prepareAsync",
       [](auto& p) { p.prepareAsync(); },
       {KavrelVideoPlayerStateInitialized},
       KavrelVideoPlayerStatePreparing,
       {}},
      {"start",
       [](auto& p) { p.start(); },
       {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePaused},
       KavrelVideoPlayerStatePlaying,
       {"playStart"}},
      {"pause",
       [](auto& p) { p.pause(); },
       {KavrelVideoPlayerStatePlaying},
       KavrelVideoPlayerStatePaused,
       {"paused"}},
      {"resume",
       [](auto& p) { p.resume(); },
       {KavrelVideoPlayerStatePaused},
       KavrelVideoPlayerStatePlaying,
       {"playStart"}},
      {"stop",
       [](auto& p) { p.stop(); },
       {KavrelVideoPlayerStateInitialized, KavrelVideoPlayerStatePreparing, KavrelVideoPlayerStatePrepared,
        KavrelVideoPlayerStatePlaying, KavrelVideoPlayerStatePaused, KavrelVideoPlayerStateCompleted},
       KavrelVideoPlayerStateIdle,
       {}},
      {"seekToPositionMs",
       [](auto& p) { p.seekToPositionMs(1000); },
       {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePlaying, KavrelVideoPlayerStatePaused,
        KavrelVideoPlayerStateCompleted},
       std::nullopt,
       {}},
      {"replay",
       [](auto& p) { p.replay(); },
       {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePaused, KavrelVideoPlayerStateCompleted},
       KavrelVideoPlayerStatePlaying,
       {"playStart"}},
      {"releasePlayer",
       [](auto& p) { p.releasePlayer(); },
       std::set<State>(std::begin(kAllStates), std::end(kAllStates)),
       KavrelVideoPlayerStateReleased,
       {}},
  };
  return *table;
}

class VideoPlayerStateMachineTest : public ScriptedMediaTest {
 protected:
  // A player brought to `state` by its own operations and the scripted media, with its reports so far
  // taken.
  std::shared_ptr<KavrelAVVideoPlayer> playerIn(State state) {
    auto player = KavrelAVVideoPlayer::create();
    player->setPlayerListener(listener_);
    auto& p = *player;
    // RELEASED is reached straight from IDLE, with no data source.
    if (state == KavrelVideoPlayerStateReleased) {
      p.releasePlayer();
    } else if (state != KavrelVideoPlayerStateIdle) {
      p.setDataSource(source());
      if (state != KavrelVideoPlayerStateInitialized) p.prepareAsync();
      // A load that fails while preparing gives ERROR before it ever becomes ready.
      if (state == KavrelVideoPlayerStateError) load()->fail({"TestDomain", -7, "broken", {}});
      // These range checks rely on the enum values growing in the order of kAllStates: PREPARED,
      // PLAYING, PAUSED and COMPLETED are contiguous.
      if (state >= KavrelVideoPlayerStatePrepared && state <= KavrelVideoPlayerStateCompleted) becomeReady();
      if (state >= KavrelVideoPlayerStatePlaying && state <= KavrelVideoPlayerStateCompleted) p.start();
      if (state == KavrelVideoPlayerStatePaused) p.pause();
      // COMPLETED comes from playing to the end after start(), so the end event arrives while the
      // player is PLAYING.
      if (state == KavrelVideoPlayerStateCompleted) load()->playToEnd();
    }
    env_.runUntilIdle();
    // Guards the setup. If a state cannot be reached, the later gate checks would test the wrong
    // thing.
    EXPECT_EQ(p.state(), state);
    // Reports made while reaching the state are dropped, so only the gate's own reports are
    // compared.
    listener_->events.clear();
    return player;
  }

  std::shared_ptr<RecordingPlayerListener> listener_ = std::make_shared<RecordingPlayerListener>();
};

TEST_F(VideoPlayerStateMachineTest, EveryOperationActsOnlyInItsAllowedStates) {
  for (const Gate& gate : gates()) {
    for (State from : kAllStates) {
      SCOPED_TRACE(std::string(gate.name) + " from state " + std::to_string(from));
      auto player = playerIn(from);
      gate.operation(*player);
      env_.runUntilIdle();
      // Accepted: the state must become gate.result, or stay the same when result is empty, and
      // the non-tick reports must match exactly.
      if (gate.allowed.count(from) != 0) {
        EXPECT_EQ(player->state(), gate.result.value_or(from));
        EXPECT_EQ(listener_->withoutTicks(), gate.reports);
      } else {
        EXPECT_EQ(player->state(), from);
        // Refused: not even a progress tick may be reported.
        EXPECT_TRUE(listener_->events.empty());
      }
      player.reset();
      // The player is dropped and its queued work drained before the next case, so nothing of it
      // reaches the shared listener.
      env_.runUntilIdle();
    }
  }
}

// The media's own events move the player too: ready while preparing, the end while playing, a failure
// from anywhere but ERROR and RELEASED, each reported once.
TEST_F(VideoPlayerStateMachineTest, MediaEventsFollowTheTable) {
  struct Case {
    State from;
    const char* event;
    State to;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      // The size is reported as it becomes known and again with the ready status.
      {KavrelVideoPlayerStatePreparing,
       "ready",
       KavrelVideoPlayerStatePrepared,
       {"size 640x360", "buffering 100", "size 640x360", "prepared"}},
      {KavrelVideoPlayerStatePlaying, "end", KavrelVideoPlayerStateCompleted, {"completed"}},
      {KavrelVideoPlayerStatePaused, "end", KavrelVideoPlayerStatePaused, {}},
      {KavrelVideoPlayerStatePreparing,
       "fail",
       KavrelVideoPlayerStateError,
       {"error -7 AVPlayer error: broken"}},
      {KavrelVideoPlayerStatePlaying,
       "fail",
       KavrelVideoPlayerStateError,
       {"error -7 AVPlayer error: broken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.event) + " from state " + std::to_string(c.from));
    auto player = playerIn(c.from);
    const std::string event = c.event;
    if (event == "ready") load()->becomeReady(ms(3000), {640, 360});
    if (event == "end") load()->playToEnd();
    if (event == "fail") load()->fail({"TestDomain", -7, "broken", {}});
    env_.runUntilIdle();
    EXPECT_EQ(player->state(), c.to);
    EXPECT_EQ(listener_->withoutTicks(), c.reports);
  }

  // ERROR and RELEASED take no failure: a released player reports nothing, an errored one nothing more.
  for (State from : {KavrelVideoPlayerStateError, KavrelVideoPlayerStateReleased}) {
    auto player = playerIn(from);
    // A simulated error must be ignored in both states, so nothing is added to the log.
    player->simulateErrorForTestingWithCode(-2, "again");
    env_.runUntilIdle();
    EXPECT_EQ(player->state(), from);
    EXPECT_TRUE(listener_->events.empty());
  }
}

}  // namespace
}  // namespace kavrel::test
