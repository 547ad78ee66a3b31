#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Queue.h"

// A pausable one-shot timer for viewability: it fires its impression callback once, after the required
// duration has run while not paused. Time runs on the monotonic clock, so a change of the device's wall
// clock neither shortens nor stretches it. States: made → started → (scheduled ⇄ paused) → completed
// or cancelled; the callback fires at most once.
//
// Main thread only; the timer fires on the main queue and holds this object weakly, so releasing the
// object stops it.
class KavrelViewabilityImpressionTimer
    : public std::enable_shared_from_this<KavrelViewabilityImpressionTimer> {
 public:
  // Throws KavrelException (NSInvalidArgumentException, "impressionCallback cannot be nil") without a
  // callback. A negative duration counts as 0.
  static std::shared_ptr<KavrelViewabilityImpressionTimer> initWithRequiredDurationMs(
      int64_t requiredDurationMs, std::function<void()> impressionCallback);

  // Ignored once started, completed or cancelled. Fires at once when nothing remains.
  void start();
  // Only while scheduled: keeps the time left and stops the countdown.
  void pause();
  // Only while paused after a start: counts the time left down again (fires at once when none is left).
  void resume();
  // Once: the callback will not fire.
  void cancel();

  double remainingDurationMs() const { return remainingDurationMs_; }
  bool isStarted() const { return started_; }
  bool isScheduled() const { return scheduled_; }
  bool isCompleted() const { return completed_; }
  bool isCanceled() const { return canceled_; }

  KavrelViewabilityImpressionTimer(int64_t requiredDurationMs, std::function<void()> impressionCallback);
  ~KavrelViewabilityImpressionTimer();

 private:
  void scheduleAfterMs(double delayMs);
  void fire();
  void cancelDispatchTimer();

  std::function<void()> impressionCallback_;
  double remainingDurationMs_;
  double scheduledAtMs_ = 0;  // monotonic clock
  std::shared_ptr<kavrel::platform::dispatch::TimerSource> timer_;
  bool started_ = false;
  bool scheduled_ = false;
  bool completed_ = false;
  bool canceled_ = false;
};
