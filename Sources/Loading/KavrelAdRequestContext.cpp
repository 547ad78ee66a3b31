/*
 * Numbers ad requests for the whole process and hands out immutable snapshots of that numbering.
 * The shared tracker keeps three values under one mutex: the sequence, the last request time and
 * the last show time. nextRequestStep reads the previous times before it overwrites the request
 * time, so each context reports the request before it. recordAdShow sets the show time that later
 * requests report. reset zeroes everything and runs through a process-reset hook.
 */
#include "Sources/Loading/KavrelAdRequestContext.h"

#include <limits>
#include <utility>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"

namespace foundation = kavrel::platform::foundation;

// An empty session string is normalised to none here, so a context built directly behaves like one
// built through the tracker.
KavrelAdRequestContext::KavrelAdRequestContext(std::optional<std::string> sessionId, int64_t adRequestSeq,
                                               std::optional<int64_t> lastAdRequestTimeMs,
                                               std::optional<int64_t> lastAdShowTimeMs)
    : sessionId_(sessionId && !sessionId->empty() ? std::move(sessionId) : std::nullopt),
      adRequestSeq_(adRequestSeq),
      lastAdRequestTimeMs_(lastAdRequestTimeMs),
      lastAdShowTimeMs_(lastAdShowTimeMs) {}

std::shared_ptr<const KavrelAdRequestContext> KavrelAdRequestContext::create(
    std::optional<std::string> sessionId, int64_t adRequestSeq, std::optional<int64_t> lastAdRequestTimeMs,
    std::optional<int64_t> lastAdShowTimeMs) {
  return std::make_shared<const KavrelAdRequestContext>(std::move(sessionId), adRequestSeq,
                                                        lastAdRequestTimeMs, lastAdShowTimeMs);
}

std::string KavrelAdRequestContext::description() const {
  return foundation::stringWithFormat(
      "AdRequestContext{sessionId='%@', seq=%ld, lastRequest=%@, lastShow=%@}", sessionId_, adRequestSeq_,
      lastAdRequestTimeMs_, lastAdShowTimeMs_);
}

std::shared_ptr<KavrelAdRequestContextTracker> KavrelAdRequestContextTracker::sharedTracker() {
  static const std::shared_ptr<KavrelAdRequestContextTracker> shared = [] {
    // The constructor is private, so make_shared cannot reach it and plain new is used.
    std::shared_ptr<KavrelAdRequestContextTracker> tracker(new KavrelAdRequestContextTracker());
    // The sequence is process-wide on purpose; tests start each case from a fresh count.
    foundation::registerProcessReset([weak = std::weak_ptr(tracker)] {
      if (auto t = weak.lock()) t->reset();
    });
    return tracker;
  }();
  return shared;
}

KavrelAdRequestContextTracker::Step KavrelAdRequestContextTracker::nextRequestStep(
    int64_t requestTimestampMs) {
  std::lock_guard lock(mutex_);
  // Saturates instead of overflowing, since signed overflow would be undefined: at INT64_MAX every
  // later request keeps that number.
  if (requestSequence_ < std::numeric_limits<int64_t>::max()) ++requestSequence_;
  Step step;
  step.adRequestSeq = requestSequence_;
  // 0 means never set, both at start and after reset. For example, the first request after a reset
  // at time 1000 gets seq 1 with both times none, and the next one reports lastRequest 1000.
  if (lastAdRequestTimeMs_ > 0) step.lastAdRequestTimeMs = lastAdRequestTimeMs_;
  if (lastAdShowTimeMs_ > 0) step.lastAdShowTimeMs = lastAdShowTimeMs_;
  // This is stored unchecked and after the reads. A timestamp of 0 or less makes the following
  // request report none.
  lastAdRequestTimeMs_ = requestTimestampMs;
  return step;
}

std::shared_ptr<const KavrelAdRequestContext> KavrelAdRequestContextTracker::nextRequestContextWithSessionId(
    std::string_view sessionId, int64_t requestTimestampMs) {
  const Step step = nextRequestStep(requestTimestampMs);
  std::optional<std::string> session;
  if (!sessionId.empty()) session.emplace(sessionId);
  return KavrelAdRequestContext::create(std::move(session), step.adRequestSeq, step.lastAdRequestTimeMs,
                                        step.lastAdShowTimeMs);
}

void KavrelAdRequestContextTracker::recordAdShow() { recordAdShowAtTimestampMs(currentTimeMs()); }

void KavrelAdRequestContextTracker::recordAdShowAtTimestampMs(int64_t timestampMs) {
  std::lock_guard lock(mutex_);
  lastAdShowTimeMs_ = timestampMs;
}

void KavrelAdRequestContextTracker::reset() {
  std::lock_guard lock(mutex_);
  requestSequence_ = 0;
  lastAdRequestTimeMs_ = 0;
  lastAdShowTimeMs_ = 0;
}

int64_t KavrelAdRequestContextTracker::requestSequence() const {
  std::lock_guard lock(mutex_);
  return requestSequence_;
}

int64_t KavrelAdRequestContextTracker::lastAdRequestTimeMs() const {
  std::lock_guard lock(mutex_);
  return lastAdRequestTimeMs_;
}

int64_t KavrelAdRequestContextTracker::lastAdShowTimeMs() const {
  std::lock_guard lock(mutex_);
  return lastAdShowTimeMs_;
}

int64_t KavrelAdRequestContextTracker::currentTimeMs() const {
  return kavrel::platform::dispatch::clock().nowMs();
}
