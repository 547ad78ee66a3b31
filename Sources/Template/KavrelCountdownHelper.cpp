#include "Sources/Template/KavrelCountdownHelper.h"

#include <algorithm>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace dispatch = kavrel::platform::dispatch;

namespace {
constexpr const char* kTag = "CountdownHelper";
constexpr int64_t kTickIntervalMs = 1000;
}  // namespace

std::shared_ptr<KavrelCountdownHelper> KavrelCountdownHelper::create() {
  return std::make_shared<KavrelCountdownHelper>();
}

KavrelCountdownHelper::~KavrelCountdownHelper() { cancelTimer(); }

int64_t KavrelCountdownHelper::elapsedMs() const { return dispatch::clock().nowMs() - startTimeMs_; }

void KavrelCountdownHelper::startWithTotalSeconds(int64_t totalSeconds,
                                                  std::shared_ptr<KavrelCountdownCallback> callback) {
  if (running_) {
    KavrelLog::w(kTag, "Countdown is already running, stop first");
    stop();
  }
  totalSeconds_ = totalSeconds;
  remainingDurationMs_ = std::max<int64_t>(totalSeconds, 0) * 1000;
  reportedSeconds_ = 0;
  callback_ = std::move(callback);
  running_ = true;
  paused_ = false;
  startTimeMs_ = dispatch::clock().nowMs();
  startLoop();
  KavrelLog::dFormat(kTag, "Countdown started: %ld seconds", totalSeconds);
}

void KavrelCountdownHelper::startLoop() {
  cancelTimer();
  const uint64_t generation = ++generation_;
  auto self = shared_from_this();
  dispatch::MainQueue::shared().async([self, generation] { self->tick(generation, true); });
}

void KavrelCountdownHelper::tick(uint64_t generation, bool resync) {
  if (generation != generation_ || !running_ || paused_) return;
  // A count read off the wall clock right at a whole second repeats it when the timer fires a
  // millisecond early and skips the next when it fires late, so each tick steps down by one instead,
  // and the wall clock decides only when it is a whole second or more ahead (missed ticks).
  const int64_t wallSeconds = std::max<int64_t>(elapsedMs(), 0) / 1000;
  reportedSeconds_ = std::max(resync ? reportedSeconds_ : reportedSeconds_ + 1, wallSeconds);
  const int64_t count = std::max<int64_t>(totalSeconds_ - reportedSeconds_, 0);
  auto callback = callback_;
  auto keep = shared_from_this();
  if (callback) callback->onTickWithRemainingSeconds(count);
  // The tick callback may have stopped or restarted the countdown.
  if (generation != generation_ || !running_ || paused_) return;
  if (count > 0) {
    // Aimed at the next whole second so that late ticks don't add up; a wall clock set back waits a
    // second at most.
    scheduleTimer(std::clamp<int64_t>((reportedSeconds_ + 1) * 1000 - elapsedMs(), 0, kTickIntervalMs));
    return;
  }
  running_ = false;
  cancelTimer();
  if (callback) callback->onFinish();
}

void KavrelCountdownHelper::scheduleTimer(int64_t delayMs) {
  cancelTimer();
  std::weak_ptr<KavrelCountdownHelper> weakSelf = shared_from_this();
  const uint64_t generation = generation_;
  timer_ = dispatch::TimerSource::create(nullptr, delayMs, kTickIntervalMs, false, [weakSelf, generation] {
    if (auto self = weakSelf.lock()) self->tick(generation, false);
  });
  timer_->start();
}

void KavrelCountdownHelper::cancelTimer() {
  if (timer_) timer_->cancel();
  timer_.reset();
}

void KavrelCountdownHelper::pause() {
  if (!running_ || paused_) return;
  paused_ = true;
  ++generation_;
  remainingDurationMs_ = std::max<int64_t>(totalSeconds_ * 1000 - elapsedMs(), 0);
  cancelTimer();
  KavrelLog::dFormat(kTag, "Countdown paused, remaining: %.0f ms", static_cast<double>(remainingDurationMs_));
}

void KavrelCountdownHelper::resume() {
  if (!running_ || !paused_) return;
  paused_ = false;
  startTimeMs_ = dispatch::clock().nowMs() - (totalSeconds_ * 1000 - remainingDurationMs_);
  startLoop();
  KavrelLog::dFormat(kTag, "Countdown resumed, remaining: %.0f ms",
                     static_cast<double>(remainingDurationMs_));
}

void KavrelCountdownHelper::stop() {
  running_ = false;
  paused_ = false;
  ++generation_;
  cancelTimer();
  KavrelLog::d(kTag, "Countdown stopped");
}

int64_t KavrelCountdownHelper::remainingSeconds() const {
  if (!running_) return 0;
  const int64_t remainingMs = paused_ ? remainingDurationMs_ : totalSeconds_ * 1000 - elapsedMs();
  if (remainingMs <= 0) return 0;
  return (remainingMs + 999) / 1000;
}
