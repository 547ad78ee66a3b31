#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrel::platform::dispatch {
class Queue;
}
namespace kavrel::platform::services {
class MotionManager;
}

// Turns accelerometer samples into shakes: a change between two samples stronger than the threshold, not
// in the first 3 s after the start and not within the cooldown of the previous shake. The threshold is
// never below 15 m/s² and the cooldown never below 3000 ms, whatever the ad asks.
//
// Motion data is read only while the sensor gate allows it (the publisher's switches and the privacy
// provider); a refusal seen at a start, a sample, a pause or a resume stops the detector.
//
// Threads: any. Samples are processed on the detector's queue "com.kavrel.sdk.shake-detector"; fields are
// guarded by the detector's lock, and the shake handler runs on the main queue (at once when a sample is
// processed there) and never under the lock.
class KavrelShakeDetector : public std::enable_shared_from_this<KavrelShakeDetector> {
 public:
  static constexpr double kMinThreshold = 15.0;
  static constexpr int64_t kMinCooldownMs = 3000;
  static constexpr int64_t kStartDelayMs = 3000;
  static constexpr double kStandardGravity = 9.80665;

  static std::shared_ptr<KavrelShakeDetector> create(double threshold, int64_t cooldownMs);
  KavrelShakeDetector(double threshold, int64_t cooldownMs);
  ~KavrelShakeDetector();

  void setOnShakeHandler(std::function<void()> handler);
  // Starts with a new manager from the platform (createMotionManager).
  bool start();
  // False when the gate refuses or the manager is missing or has no accelerometer; true when started (also
  // when it already was).
  bool startWithMotionManager(const std::shared_ptr<kavrel::platform::services::MotionManager>& manager);
  void stop();
  void pause();
  void resume();
  bool isStarted() const;
  bool isPaused() const;
  double threshold() const { return threshold_; }
  int64_t cooldownMs() const { return cooldownMs_; }

  // One sample in m/s² at `timestampMs` (epoch ms). True only when it was a shake and a handler was set.
  bool processAcceleration(double x, double y, double z, int64_t timestampMs);

  // Tests: marks the detector started at `timestampMs` without sensors, when the gate allows.
  void startForTestingAtTimestampMs(int64_t timestampMs);
  // Replaces the sensor gate (an empty function restores the privacy gate); the splash runtime passes the
  // gate its display was given.
  void setSensorGateEvaluator(std::function<bool()> evaluator);

 private:
  bool canUseSensor() const;
  bool stopIfSensorDisabled(const char* reason);
  void markStartedLocked(int64_t nowMs);

  const double threshold_;
  const int64_t cooldownMs_;
  mutable std::mutex mutex_;
  bool started_ = false;
  bool paused_ = false;
  bool firstEvent_ = true;
  double lastX_ = 0;
  double lastY_ = 0;
  double lastZ_ = 0;
  int64_t lastShakeTimeMs_ = 0;
  int64_t startTimeMs_ = 0;
  std::function<void()> shakeHandler_;
  std::shared_ptr<kavrel::platform::services::MotionManager> motionManager_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> motionQueue_;
  std::function<bool()> sensorGateEvaluator_;
};

// The privacy-gate answer for motion sensors: the SDK configuration's switch and privacy provider and the
// run-time switch. False before the SDK is initialised. Any thread.
bool KavrelSplashCanUseSensor();
