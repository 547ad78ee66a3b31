/*
 * Wraps one impression timer per start and turns its single fire into the host's callback
 * sequence. A start cancels any previous timer first, so at most one countdown is live, and pause,
 * resume and cancel only forward to the current timer; before any start they do nothing.
 */
#include "Sources/Tracking/KavrelViewabilityShowController.h"

#include "Sources/Tracking/KavrelViewabilityImpressionTimer.h"

std::shared_ptr<KavrelViewabilityShowController> KavrelViewabilityShowController::initWithHostState(
    std::shared_ptr<KavrelViewabilityHostState> hostState, std::function<void()> showCallback,
    std::function<void()> impressionCallback, std::function<void()> afterViewableCallback) {
  return std::make_shared<KavrelViewabilityShowController>(std::move(hostState), std::move(showCallback),
                                                           std::move(impressionCallback),
                                                           std::move(afterViewableCallback));
}

KavrelViewabilityShowController::KavrelViewabilityShowController(
    std::shared_ptr<KavrelViewabilityHostState> hostState, std::function<void()> showCallback,
    std::function<void()> impressionCallback, std::function<void()> afterViewableCallback)
    : hostState_(std::move(hostState)),
      showCallback_(std::move(showCallback)),
      impressionCallback_(std::move(impressionCallback)),
      afterViewableCallback_(std::move(afterViewableCallback)) {}

void KavrelViewabilityShowController::startWithViewabilityDurationMs(int64_t durationMs) {
  cancel();
  std::weak_ptr<KavrelViewabilityShowController> weak = weak_from_this();
  // A fire that arrives after the controller is released does nothing.
  timer_ = KavrelViewabilityImpressionTimer::initWithRequiredDurationMs(durationMs, [weak] {
    if (auto self = weak.lock()) self->fireCallbacks();
  });
  timer_->start();
}

void KavrelViewabilityShowController::pause() {
  if (timer_) timer_->pause();
}

void KavrelViewabilityShowController::resume() {
  if (timer_) timer_->resume();
}

void KavrelViewabilityShowController::cancel() {
  if (timer_) {
    timer_->cancel();
    timer_.reset();
  }
}

void KavrelViewabilityShowController::fireCallbacks() {
  // Keeps the controller alive while the callbacks run, since any of them may release it.
  auto keep = shared_from_this();
  // When the host asks to ignore the show, none of the three callbacks run, and since the timer is
  // already completed nothing retries until the next start.
  if (hostState_ && hostState_->shouldIgnoreShow()) return;
  if (showCallback_) showCallback_();
  if (impressionCallback_) impressionCallback_();
  if (afterViewableCallback_) afterViewableCallback_();
}
