#pragma once

#include <cstdint>
#include <memory>

namespace kavrel::platform::dispatch {
class TimerSource;
}

// Hears a countdown: one tick about every second with the whole seconds left (never negative), then
// `onFinish` once the time is up. Both required.
class KavrelCountdownCallback {
 public:
  virtual ~KavrelCountdownCallback() = default;
  virtual void onTickWithRemainingSeconds(int64_t remainingSeconds) = 0;
  virtual void onFinish() = 0;
};

// A one-second countdown on the main queue with pause and resume. Every tick steps the count down by
// one and aims the next tick at the following whole second of the wall clock
// (kavrel::platform::dispatch::clock()), so a timer that fires a few ms early or a few hundred ms late
// neither repeats a count nor skips one, and lateness never adds up: a 5-second countdown reports 5 at
// once, then 4, 3, 2, 1 about a second apart, and 0 with `onFinish` at about 5 s. Only a tick that comes
// a whole second or more after its due time (the app was suspended, say) drops the counts it missed.
//
// Starting while running stops the running countdown first; its pending tick and timer never fire
// again. Holds its callback strongly until released or started with another. Main thread only: every
// call, tick and callback happens there; no lock.
class KavrelCountdownHelper : public std::enable_shared_from_this<KavrelCountdownHelper> {
 public:
  static std::shared_ptr<KavrelCountdownHelper> create();
  ~KavrelCountdownHelper();

  // Counts `totalSeconds` down; the first tick comes on the next main-queue turn. A total of 0 or less
  // gives one tick with 0 and `onFinish` on that turn.
  void startWithTotalSeconds(int64_t totalSeconds, std::shared_ptr<KavrelCountdownCallback> callback);
  // Freezes a running countdown; nothing otherwise.
  void pause();
  // Continues a paused countdown with an immediate tick; nothing otherwise.
  void resume();
  // Ends the countdown without `onFinish`.
  void stop();

  bool isRunning() const { return running_; }
  bool isPaused() const { return paused_; }
  // 0 when not running; while paused the seconds left at the pause, rounded up; else the seconds left,
  // rounded up, at least 0.
  int64_t remainingSeconds() const;

  KavrelCountdownHelper() = default;

 private:
  void startLoop();
  // `resync` marks the immediate tick of a start or resume, which repeats the count last reported
  // (or the wall clock's, when later) instead of stepping down.
  void tick(uint64_t generation, bool resync);
  void scheduleTimer(int64_t delayMs);
  void cancelTimer();
  int64_t elapsedMs() const;

  bool running_ = false;
  bool paused_ = false;
  int64_t totalSeconds_ = 0;
  int64_t remainingDurationMs_ = 0;
  // Wall-clock ms since 1970; moved forward by a resume so that the paused time doesn't count.
  int64_t startTimeMs_ = 0;
  // Whole seconds of the countdown that the last tick stood for (its count is total minus this).
  int64_t reportedSeconds_ = 0;
  // Bumped by every start, stop, pause and resume, so work queued for an earlier run does nothing.
  uint64_t generation_ = 0;
  std::shared_ptr<KavrelCountdownCallback> callback_;
  std::shared_ptr<kavrel::platform::dispatch::TimerSource> timer_;
};
