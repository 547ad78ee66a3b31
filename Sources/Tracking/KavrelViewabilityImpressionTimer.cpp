/*
 * Counts the required viewing time down on a one-shot dispatch timer and fires the impression
 * callback once. remainingDurationMs_ is the budget: pause subtracts the time since
 * scheduledAtMs_, resume schedules a fresh timer for what is left, and fire or cancel end it for
 * good. Each path that replaces or ends the countdown cancels the dispatch timer first.
 */
#include "Sources/Tracking/KavrelViewabilityImpressionTimer.h"

#include <algorithm>
#include <cmath>

#include "Platform/Dispatch/Clock.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace dispatch = kavrel::platform::dispatch;

std::shared_ptr<KavrelViewabilityImpressionTimer>
KavrelViewabilityImpressionTimer::initWithRequiredDurationMs(int64_t requiredDurationMs,
                                                             std::function<void()> impressionCallback) {
  return std::make_shared<KavrelViewabilityImpressionTimer>(requiredDurationMs,
                                                            std::move(impressionCallback));
}

KavrelViewabilityImpressionTimer::KavrelViewabilityImpressionTimer(int64_t requiredDurationMs,
                                                                   std::function<void()> impressionCallback)
    : impressionCallback_(std::move(impressionCallback)),
      remainingDurationMs_(static_cast<double>(std::max<int64_t>(requiredDurationMs, 0))) {
  // Checked after the members are initialised, so construction fails before any timer exists.
  if (!impressionCallback_)
    throw KavrelException("NSInvalidArgumentException", "impressionCallback cannot be nil");
}

KavrelViewabilityImpressionTimer::~KavrelViewabilityImpressionTimer() { cancelDispatchTimer(); }

void KavrelViewabilityImpressionTimer::start() {
  if (started_ || completed_ || canceled_) return;
  started_ = true;
  // A zero or negative budget fires synchronously inside start.
  if (remainingDurationMs_ <= 0) {
    fire();
  } else {
    scheduleAfterMs(remainingDurationMs_);
  }
}

void KavrelViewabilityImpressionTimer::pause() {
  if (!started_ || !scheduled_ || completed_ || canceled_) return;
  const double now = static_cast<double>(dispatch::clock().monotonicMs());
  // Clamped at 0 so a clock reading earlier than scheduledAtMs_ cannot add time; for example, 1000
  // ms left and a pause 400 ms after scheduling leave 600.
  const double elapsed = std::max(now - scheduledAtMs_, 0.0);
  remainingDurationMs_ = std::max(remainingDurationMs_ - elapsed, 0.0);
  cancelDispatchTimer();
  scheduled_ = false;
}

void KavrelViewabilityImpressionTimer::resume() {
  if (!started_ || scheduled_ || completed_ || canceled_) return;
  if (remainingDurationMs_ <= 0) {
    fire();
  } else {
    scheduleAfterMs(remainingDurationMs_);
  }
}

void KavrelViewabilityImpressionTimer::cancel() {
  if (canceled_) return;
  canceled_ = true;
  cancelDispatchTimer();
  scheduled_ = false;
}

void KavrelViewabilityImpressionTimer::scheduleAfterMs(double delayMs) {
  cancelDispatchTimer();
  remainingDurationMs_ = delayMs;
  scheduledAtMs_ = static_cast<double>(dispatch::clock().monotonicMs());
  scheduled_ = true;
  std::weak_ptr<KavrelViewabilityImpressionTimer> weak = weak_from_this();
  // Whole milliseconds on the queue, rounded up so the timer never fires before the time is due.
  const auto ms = static_cast<int64_t>(std::ceil(std::min(delayMs, 1e15)));
  timer_ = dispatch::TimerSource::create(nullptr, ms, 0, false, [weak] {
    if (auto self = weak.lock()) self->fire();
  });
  timer_->start();
}

void KavrelViewabilityImpressionTimer::fire() {
  if (completed_ || canceled_) return;
  // Keeps this object alive through the callback, which may drop the last outside reference.
  auto keep = shared_from_this();
  // State is set before the callback runs, so a callback that calls start, pause or resume finds
  // completed_ and does nothing.
  completed_ = true;
  scheduled_ = false;
  remainingDurationMs_ = 0;
  cancelDispatchTimer();
  try {
    impressionCallback_();
  } catch (const std::exception& e) {
    KavrelLog::e("ViewabilityTimer", "Impression callback threw", e);
  } catch (...) {
    KavrelLog::e("ViewabilityTimer", "Impression callback threw an unknown exception");
  }
}

void KavrelViewabilityImpressionTimer::cancelDispatchTimer() {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
}
