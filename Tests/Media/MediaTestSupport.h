/*
 * Shared helpers for player and player-view tests. Two recorders turn each callback into one
 * string line in a log and fail the test if a callback runs off the main thread. A
 * ScriptedMediaTest fixture installs the scripted media engine and a test environment. Its tests
 * make a player, get the engine's newest load with load(), drive it with becomeReady() or other
 * scripted events, then drain queued main-thread work with runUntilIdle() before checking the log.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Media/ScriptedMediaEngine.h"
#include "Platform/Media/URLAsset.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Sources/Media/KavrelIVideoPlayer.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Media/KavrelVideoSource.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::test {

// `events` without those starting with `prefix`.
inline std::vector<std::string> withoutPrefix(const std::vector<std::string>& events,
                                              std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    // Lines that start with the prefix are left out, and the order of the rest is kept.
    if (!e.starts_with(prefix)) out.push_back(e);
  }
  return out;
}

// Writes every report of a player as one line ("prepared", "playing 500/3000", "error -1 <message>"…),
// and fails the test when one arrives off the main thread.
class RecordingPlayerListener final : public KavrelVideoPlayerListener {
 public:
  std::vector<std::string> events;

  // Each override only formats a line. Any logic of the player stays out of the recorder.
  void onPrepared(const std::shared_ptr<KavrelIVideoPlayer>& p) override { add(p, "prepared"); }
  void onPlayStart(const std::shared_ptr<KavrelIVideoPlayer>& p) override { add(p, "playStart"); }
  void onPlaying(const std::shared_ptr<KavrelIVideoPlayer>& p, int64_t position, int64_t duration) override {
    add(p, "playing " + std::to_string(position) + "/" + std::to_string(duration));
  }
  void onPaused(const std::shared_ptr<KavrelIVideoPlayer>& p) override { add(p, "paused"); }
  void onCompleted(const std::shared_ptr<KavrelIVideoPlayer>& p) override { add(p, "completed"); }
  void onError(const std::shared_ptr<KavrelIVideoPlayer>& p, int64_t code,
               const std::string& message) override {
    add(p, "error " + std::to_string(code) + " " + message);
  }
  void onBufferingUpdate(const std::shared_ptr<KavrelIVideoPlayer>& p, int64_t percent) override {
    add(p, "buffering " + std::to_string(percent));
  }
  void onFirstFrameRendered(const std::shared_ptr<KavrelIVideoPlayer>& p) override { add(p, "firstFrame"); }
  void onVideoSizeChanged(const std::shared_ptr<KavrelIVideoPlayer>& p, int64_t width,
                          int64_t height) override {
    add(p, "size " + std::to_string(width) + "x" + std::to_string(height));
  }

  // The events other than progress ticks.
  std::vector<std::string> withoutTicks() const { return withoutPrefix(events, "playing "); }
  // Returns the log so far and leaves it empty, so each step of a test sees only its own events.
  std::vector<std::string> take() { return std::exchange(events, {}); }

 private:
  void add(const std::shared_ptr<KavrelIVideoPlayer>& player, std::string event) {
    // EXPECT, not ASSERT: a report on the wrong thread is still recorded, so its order can be
    // checked along with the failure.
    EXPECT_TRUE(platform::dispatch::MainQueue::onMainThread()) << event;
    // Each report must name the player that made it.
    EXPECT_NE(player, nullptr) << event;
    events.push_back(std::move(event));
  }
};

// The view callback and the monitor callback of a player view, writing into one log so that their order
// shows: "onPrepared", "onPlaying 500/3000", "onError 1002 <message>", "monitor.prepareStart AVPlayer",
// "monitor.prepareResult AVPlayer ok", "monitor.prepareResult AVPlayer failed -1 <message>",
// "monitor.playError AVPlayer -1 <message>".
class RecordingViewCallbacks final : public KavrelVideoPlayerViewCallback,
                                     public KavrelVideoPlayerMonitorCallback {
 public:
  std::vector<std::string> events;

  void onPrepared() override { add("onPrepared"); }
  void onPlayStart() override { add("onPlayStart"); }
  void onResume() override { add("onResume"); }
  void onPlayingWithCurrentPositionMs(int64_t position, int64_t duration) override {
    add("onPlaying " + std::to_string(position) + "/" + std::to_string(duration));
  }
  void onCompleted() override { add("onCompleted"); }
  void onFirstFrameRendered() override { add("onFirstFrameRendered"); }
  void onMuteStateChanged(bool muted) override { add(std::string("onMute ") + (muted ? "on" : "off")); }
  void onErrorWithCode(int64_t code, const std::string& message) override {
    add("onError " + std::to_string(code) + " " + message);
  }
  void onPrepareStartWithPlayerType(const std::string& type) override { add("monitor.prepareStart " + type); }
  void onPrepareResultWithPlayerType(const std::string& type, bool success, int64_t code,
                                     const std::string& message) override {
    // A success adds " ok". A failure adds " failed", the code and the message, so both outcomes
    // fit one line format.
    add("monitor.prepareResult " + type +
        (success ? " ok" : " failed " + std::to_string(code) + " " + message));
  }
  void onPlayErrorWithPlayerType(const std::string& type, int64_t code, const std::string& message) override {
    add("monitor.playError " + type + " " + std::to_string(code) + " " + message);
  }

  std::vector<std::string> withoutTicks() const { return withoutPrefix(events, "onPlaying "); }
  std::vector<std::string> take() { return std::exchange(events, {}); }
  // Tests whether the exact line is in the log, wherever it sits.
  bool has(const std::string& event) const {
    return std::find(events.begin(), events.end(), event) != events.end();
  }

  // Installs itself as both callbacks of `view`.
  static std::shared_ptr<RecordingViewCallbacks> attach(KavrelVideoPlayerView& view) {
    // The same object takes both roles, so view events and monitor events share one log and their
    // order can be compared.
    auto callbacks = std::make_shared<RecordingViewCallbacks>();
    view.setCallback(callbacks);
    view.setMonitorCallback(callbacks);
    return callbacks;
  }

 private:
  void add(std::string event) {
    EXPECT_TRUE(platform::dispatch::MainQueue::onMainThread()) << event;
    events.push_back(std::move(event));
  }
};

// A MediaTime in milliseconds with timescale 1000: ms(3000) is 3000/1000, three seconds.
inline platform::media::MediaTime ms(int64_t value) { return platform::media::MediaTime::make(value, 1000); }

inline constexpr const char* kTestVideoUrl = "https://cdn.kavrel.example/v/ad.mp4";

inline std::shared_ptr<const KavrelVideoSource> videoSource(const std::string& url = kTestVideoUrl) {
  // Built with no headers and not local.
  return KavrelVideoSource::builderWithURL(url)->build();
}

// Unit tests of players and views: the manual clock and the scripted media engine, whose loads the test
// drives (`load()` is the newest).
class ScriptedMediaTest : public ::testing::Test {
 protected:
  static constexpr const char* kUrl = kTestVideoUrl;

  // Installed before each test, so every player the test creates loads through the scripted
  // engine.
  void SetUp() override { engine_ = platform::media::ScriptedMediaEngine::install(); }

  static std::shared_ptr<const KavrelVideoSource> source(const std::string& url = kUrl) {
    return videoSource(url);
  }
  // The engine's newest load. A test that makes several loads acts on the last one.
  std::shared_ptr<platform::media::ScriptedMediaLoad> load() const { return engine_->lastLoad(); }
  // The newest load becomes ready: `durationMs` long, 640 x 360, all of it loaded.
  void becomeReady(int64_t durationMs = 3000) {
    // The ready size of 640 x 360 is what later shows up as "size 640x360" reports.
    load()->becomeReady(ms(durationMs), {640, 360});
    // Draining queued main-thread work makes the player's reaction to the ready status visible
    // before the test checks it.
    env_.runUntilIdle();
  }

  TestEnvironment env_;
  std::shared_ptr<platform::media::ScriptedMediaEngine> engine_;
};

}  // namespace kavrel::test
