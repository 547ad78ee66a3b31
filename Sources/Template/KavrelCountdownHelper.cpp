#include "Sources/Template/KavrelCountdownHelper.h"

#include <algorithm>
#include <cmath>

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

double KavrelCountdownHelper::nowSeconds() const {
  return static_cast<double>(dispatch::clock().nowMs()) / 1000.0;
}

void KavrelCountdownHelper::startWithTotalSeconds(int64_t totalSeconds,
                                                  std::shared_ptr<KavrelCountdownCallback> callback) {
  if (running_) {
    KavrelLog::w(kTag, "Countdown is already running, stop first");
    stop();
  }
  totalDuration_ = static_cast<double>(totalSeconds);
  remainingDuration_ = totalDuration_;
  callback_ = std::move(callback);
  running_ = true;
  paused_ = false;
  startTime_ = nowSeconds();
  startLoop();
  KavrelLog::dFormat(kTag, "Countdown started: %ld seconds", totalSeconds);
}

void KavrelCountdownHelper::startLoop() {
  cancelTimer();
  const uint64_t generation = ++generation_;
  auto self = shared_from_this();
  dispatch::MainQueue::shared().async([self, generation] { self->tick(generation); });
}

void KavrelCountdownHelper::tick(uint64_t generation) {
  if (generation != generation_ || !running_ || paused_) return;
  const double remaining = totalDuration_ - (nowSeconds() - startTime_);
  auto callback = callback_;
  auto keep = shared_from_this();
  if (callback)
    callback->onTickWithRemainingSeconds(std::max<int64_t>(0, static_cast<int64_t>(std::ceil(remaining))));
  // The tick callback may have stopped or restarted the countdown.
  if (generation != generation_ || !running_ || paused_) return;
  if (remaining > 0) {
    scheduleTimer();
    return;
  }
  running_ = false;
  cancelTimer();
  if (callback) callback->onFinish();
}

void KavrelCountdownHelper::scheduleTimer() {
  cancelTimer();
  std::weak_ptr<KavrelCountdownHelper> weakSelf = shared_from_this();
  const uint64_t generation = generation_;
  timer_ =
      dispatch::TimerSource::create(nullptr, kTickIntervalMs, kTickIntervalMs, true, [weakSelf, generation] {
        if (auto self = weakSelf.lock()) self->tick(generation);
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
  remainingDuration_ = std::max(totalDuration_ - (nowSeconds() - startTime_), 0.0);
  cancelTimer();
  KavrelLog::dFormat(kTag, "Countdown paused, remaining: %.0f ms", remainingDuration_ * 1000);
}

void KavrelCountdownHelper::resume() {
  if (!running_ || !paused_) return;
  paused_ = false;
  startTime_ = nowSeconds() - (totalDuration_ - remainingDuration_);
  startLoop();
  KavrelLog::dFormat(kTag, "Countdown resumed, remaining: %.0f ms", remainingDuration_ * 1000);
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
  const double remaining = paused_ ? remainingDuration_ : totalDuration_ - (nowSeconds() - startTime_);
  return std::max<int64_t>(0, static_cast<int64_t>(std::ceil(remaining)));
}
