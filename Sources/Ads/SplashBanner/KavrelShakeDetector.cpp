/*
 * Detects shakes from accelerometer samples behind a sensor gate. Either start call checks the
 * gate and the accelerometer, records the start time under the lock, then subscribes a callback
 * that holds the detector weakly and feeds each sample into processAcceleration on the detector's
 * queue. processAcceleration compares each sample with the previous one and, past the start delay
 * and the cooldown, runs the shake handler on the main queue. pause and resume only flip a flag,
 * and every gate check that fails calls stop, which clears the run state.
 */
#include "Sources/Ads/SplashBanner/KavrelShakeDetector.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <cmath>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Services/MotionManager.h"
#include "Sources/Ads/Controller/KavrelSdkConfigSource.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"

namespace {

constexpr const char* kTag = "ShakeDetector";
constexpr double kUpdateIntervalSeconds = 0.1;

}  // namespace

// Without a configuration, the privacy gate gets a null provider and a null config; the run-time
// snapshot's sensor switch is passed in both cases.
bool KavrelSplashCanUseSensor() {
  const auto config = KavrelSdkConfigSource::currentConfig();
  return KavrelPrivacyGate::canUseSensorWithProvider(config ? config->privacyProvider() : nullptr, config,
                                                     KavrelSdkRuntimeConfig::snapshot()->isUseSensor());
}

std::shared_ptr<KavrelShakeDetector> KavrelShakeDetector::create(double threshold, int64_t cooldownMs) {
  return std::make_shared<KavrelShakeDetector>(threshold, cooldownMs);
}

// Inputs are raised to the minimums and each change is logged: NaN or any threshold under 15
// becomes 15, and a cooldown under 3000 ms becomes 3000, so (8.0, 1000) gives threshold 15 and
// cooldown 3000.
KavrelShakeDetector::KavrelShakeDetector(double threshold, int64_t cooldownMs)
    : threshold_(std::isnan(threshold) || threshold < kMinThreshold ? kMinThreshold : threshold),
      cooldownMs_(cooldownMs < kMinCooldownMs ? kMinCooldownMs : cooldownMs) {
  if (threshold_ != threshold) {
    KavrelLog::wFormat(kTag, "Threshold auto-corrected from %.1f to %.1f m/s^2 for MIIT compliance",
                       threshold, threshold_);
  }
  if (cooldownMs_ != cooldownMs) {
    KavrelLog::wFormat(kTag, "CooldownMs auto-corrected from %ld to %ldms for MIIT compliance", cooldownMs,
                       cooldownMs_);
  }
}

KavrelShakeDetector::~KavrelShakeDetector() { stop(); }

void KavrelShakeDetector::setOnShakeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  shakeHandler_ = std::move(handler);
}

bool KavrelShakeDetector::start() {
  return startWithMotionManager(kavrel::platform::services::createMotionManager());
}

bool KavrelShakeDetector::startWithMotionManager(
    const std::shared_ptr<kavrel::platform::services::MotionManager>& manager) {
  // A detector that is already started returns true without touching the new manager, so the first
  // subscription stays in place.
  if (isStarted()) return true;
  if (!canUseSensor()) {
    KavrelLog::d(kTag, "Sensor disabled by privacy gate, skip start");
    return false;
  }
  if (!manager || !manager->isAccelerometerAvailable()) {
    KavrelLog::w(kTag, "No accelerometer sensor available");
    return false;
  }
  auto queue = kavrel::platform::dispatch::Queue::createConcurrent("com.kavrel.sdk.shake-detector");
  manager->setAccelerometerUpdateInterval(kUpdateIntervalSeconds);
  {
    std::lock_guard lock(mutex_);
    motionManager_ = manager;
    motionQueue_ = queue;
    // The state is set before updates begin, so the first sample already sees started_ and is used
    // only as the baseline.
    markStartedLocked(kavrel::platform::dispatch::clock().nowMs());
  }
  // Held weakly, so late samples are dropped once the detector is gone instead of keeping it
  // alive.
  std::weak_ptr<KavrelShakeDetector> weak = weak_from_this();
  manager->startAccelerometerUpdates(queue, [weak](const kavrel::platform::services::AccelerometerData* d) {
    auto self = weak.lock();
    if (!self || d == nullptr) return;
    // Samples are scaled by standard gravity into m/s²: a change of 2 on one axis becomes 19.6,
    // above the minimum threshold of 15.
    self->processAcceleration(d->x * kStandardGravity, d->y * kStandardGravity, d->z * kStandardGravity,
                              kavrel::platform::dispatch::clock().nowMs());
  });
  KavrelLog::dFormat(kTag, "Started, threshold=%.1f, cooldown=%ldms, delay=%ldms", threshold_, cooldownMs_,
                     kStartDelayMs);
  return true;
}

void KavrelShakeDetector::markStartedLocked(int64_t nowMs) {
  paused_ = false;
  firstEvent_ = true;
  started_ = true;
  startTimeMs_ = nowMs;
}

// Skips the manager and the queue; tests then call processAcceleration directly, with timestamps
// measured from timestampMs.
void KavrelShakeDetector::startForTestingAtTimestampMs(int64_t timestampMs) {
  if (!canUseSensor()) return;
  std::lock_guard lock(mutex_);
  markStartedLocked(timestampMs);
}

void KavrelShakeDetector::stop() {
  std::shared_ptr<kavrel::platform::services::MotionManager> manager;
  std::shared_ptr<kavrel::platform::dispatch::Queue> queue;
  {
    std::lock_guard lock(mutex_);
    manager = std::move(motionManager_);
    queue = std::move(motionQueue_);
    motionManager_.reset();
    motionQueue_.reset();
    // firstEvent_ is reset so the next start takes a fresh baseline; lastShakeTimeMs_ is kept, so
    // the cooldown still applies across a restart.
    started_ = false;
    paused_ = false;
    firstEvent_ = true;
    startTimeMs_ = 0;
  }
  // Dropping the queue drops the samples it had not started yet.
  if (manager) manager->stopAccelerometerUpdates();
  queue.reset();
  KavrelLog::d(kTag, "Stopped");
}

void KavrelShakeDetector::pause() {
  // A refused gate stops the detector rather than pausing it.
  if (stopIfSensorDisabled("pause")) return;
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void KavrelShakeDetector::resume() {
  // This only clears the flag, so a detector that was stopped stays stopped.
  if (stopIfSensorDisabled("resume")) return;
  std::lock_guard lock(mutex_);
  paused_ = false;
}

bool KavrelShakeDetector::isStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool KavrelShakeDetector::isPaused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void KavrelShakeDetector::setSensorGateEvaluator(std::function<bool()> evaluator) {
  std::lock_guard lock(mutex_);
  sensorGateEvaluator_ = std::move(evaluator);
}

// The evaluator is copied under the lock and called outside it, so it may call back into the
// detector; an exception thrown by the gate counts as a refusal.
bool KavrelShakeDetector::canUseSensor() const {
  std::function<bool()> evaluator;
  {
    std::lock_guard lock(mutex_);
    evaluator = sensorGateEvaluator_;
  }
  try {
    return evaluator ? evaluator() : KavrelSplashCanUseSensor();
  } catch (...) {
    return false;
  }
}

bool KavrelShakeDetector::stopIfSensorDisabled(const char* reason) {
  if (canUseSensor()) return false;
  KavrelLog::dFormat(kTag, "Sensor disabled by privacy gate during %@, stop detector", reason);
  stop();
  return true;
}

bool KavrelShakeDetector::processAcceleration(double x, double y, double z, int64_t timestampMs) {
  // This check comes before the gate, so samples that arrive after stop neither query the gate nor
  // log.
  if (!isStarted()) return false;
  if (stopIfSensorDisabled("sensor event")) return false;
  std::function<void()> handler;
  bool shake = false;
  {
    std::lock_guard lock(mutex_);
    // Checked again under the lock because stop may have run since the check above; a paused
    // sample returns before the baseline is updated, so the first sample after a resume is
    // compared with the last one taken before the pause.
    if (!started_ || paused_) return false;
    if (firstEvent_) {
      lastX_ = x;
      lastY_ = y;
      lastZ_ = z;
      firstEvent_ = false;
      return false;
    }
    // This is the size of the change between two consecutive samples, not of the acceleration:
    // from (0,0,9.8) to (12,0,9.8) it is 12, under 15, and to (16,0,9.8) it is 16.
    const double m =
        std::sqrt((x - lastX_) * (x - lastX_) + (y - lastY_) * (y - lastY_) + (z - lastZ_) * (z - lastZ_));
    lastX_ = x;
    lastY_ = y;
    lastZ_ = z;
    // With a start at 1000 ms, a strong change at 3500 is ignored (2500 is under the 3000 delay),
    // one at 4000 fires, and because the cooldown test is strictly greater, the next shake must
    // come after 7000.
    if (m > threshold_ && timestampMs - startTimeMs_ >= kStartDelayMs &&
        timestampMs - lastShakeTimeMs_ > cooldownMs_) {
      shake = true;
      lastShakeTimeMs_ = timestampMs;
      // The handler is copied here and called only after the lock is released, so it may call stop
      // or replace itself.
      handler = shakeHandler_;
      KavrelLog::dFormat(kTag, "Shake detected! acceleration=%.2f", m);
    }
  }
  if (!shake || !handler) return false;
  // Off the main thread the copy is posted and may run after a stop; on the main thread it runs
  // before this returns.
  auto& main = kavrel::platform::dispatch::MainQueue::shared();
  if (main.isMainThread()) {
    handler();
  } else {
    main.async(std::move(handler));
  }
  return true;
}
