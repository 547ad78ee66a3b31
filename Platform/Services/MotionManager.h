#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace kavrel::platform::dispatch {
class Queue;
}

namespace kavrel::platform::services {

// The motion manager (CoreMotion's CMMotionManager), accelerometer only.

// One accelerometer sample: acceleration along each device axis in g (standard gravity units).
struct AccelerometerData {
  double x = 0;
  double y = 0;
  double z = 0;
};

// The handler receives each sample (null when the sensor reported an error instead of data).
using AccelerometerHandler = std::function<void(const AccelerometerData* data)>;

// Threads: every method may be called from any thread. The handler runs on the queue passed to
// `startAccelerometerUpdates`; no sample starts being delivered after `stopAccelerometerUpdates` returned
// (one already running finishes). The manager holds the handler and queue strongly until stopped.
class MotionManager {
 public:
  virtual ~MotionManager() = default;
  virtual bool isAccelerometerAvailable() const = 0;
  virtual bool isAccelerometerActive() const = 0;
  // Seconds between samples; values below 0.01 are raised to 0.01.
  virtual void setAccelerometerUpdateInterval(double seconds) = 0;
  virtual double accelerometerUpdateInterval() const = 0;
  // Starts delivering samples to `handler` on `queue`. Does nothing without a queue or handler, or when
  // the accelerometer is not available. A second call replaces queue and handler.
  virtual void startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue,
                                         AccelerometerHandler handler) = 0;
  virtual void stopAccelerometerUpdates() = 0;
};

// A new manager from the installed factory, else the Linux one, whose accelerometer is not available.
// Never null.
std::shared_ptr<MotionManager> createMotionManager();
using MotionManagerFactory = std::function<std::shared_ptr<MotionManager>()>;
// Host or test installer; an empty function (or a factory answering null) gives the Linux manager, as
// does the shared test reset.
void setMotionManagerFactory(MotionManagerFactory factory);

// A manager driven by hand (tests and the demo). `available` decides isAccelerometerAvailable.
// `deliver` posts one sample to the started queue now, `deliverAfter` posts it once `delayMs` have passed
// on the process clock; both are dropped when updates were stopped or restarted since. Thread-safe.
class ScriptedMotionManager final : public MotionManager,
                                    public std::enable_shared_from_this<ScriptedMotionManager> {
 public:
  explicit ScriptedMotionManager(bool available = true) : available_(available) {}

  bool isAccelerometerAvailable() const override;
  bool isAccelerometerActive() const override;
  void setAccelerometerUpdateInterval(double seconds) override;
  double accelerometerUpdateInterval() const override;
  void startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue,
                                 AccelerometerHandler handler) override;
  void stopAccelerometerUpdates() override;

  void deliver(const AccelerometerData& data);
  void deliverAfter(int64_t delayMs, const AccelerometerData& data);
  // How many times updates were started (requests for motion data).
  int startCount() const;

 private:
  void post(int64_t delayMs, const AccelerometerData& data);

  mutable std::mutex mutex_;
  const bool available_;
  double interval_ = 0.01;
  std::shared_ptr<dispatch::Queue> queue_;
  AccelerometerHandler handler_;
  // Bumped by every start and stop, so a sample posted for one run is not delivered to the next.
  uint64_t generation_ = 0;
  int startCount_ = 0;
};

}  // namespace kavrel::platform::services
