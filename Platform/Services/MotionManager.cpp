/*
 * Hands out motion managers: the installed factory is tried first, and the fallback is a Linux
 * manager that reports no accelerometer and never delivers. ScriptedMotionManager keeps its queue,
 * handler and a generation counter under one mutex. `deliver` and `deliverAfter` post a task that
 * captures the current generation and a weak reference to the manager. The task runs the handler
 * only if the manager is still alive and no start or stop has happened since.
 */
#include "Platform/Services/MotionManager.h"

#include <algorithm>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

// Floor for the update interval; e.g. 0.001 seconds is stored as 0.01.
constexpr double kMinIntervalSeconds = 0.01;

InstalledService<MotionManagerFactory>& installedFactory() {
  // The slot is never deleted, so threads running at exit can still read it.
  static auto& slot = *new InstalledService<MotionManagerFactory>();
  return slot;
}

// Linux has no motion sensors to read: the accelerometer is never available and updates never start.
class LinuxMotionManager final : public MotionManager {
 public:
  bool isAccelerometerAvailable() const override { return false; }
  bool isAccelerometerActive() const override { return false; }
  void setAccelerometerUpdateInterval(double seconds) override {
    std::lock_guard lock(mutex_);
    interval_ = std::max(seconds, kMinIntervalSeconds);
  }
  double accelerometerUpdateInterval() const override {
    std::lock_guard lock(mutex_);
    return interval_;
  }
  void startAccelerometerUpdates(std::shared_ptr<dispatch::Queue>, AccelerometerHandler) override {}
  void stopAccelerometerUpdates() override {}

 private:
  mutable std::mutex mutex_;
  double interval_ = kMinIntervalSeconds;
};

}  // namespace

// A factory returning null also falls back to the Linux manager.
std::shared_ptr<MotionManager> createMotionManager() {
  const auto factory = installedFactory().get();
  if (factory) {
    if (auto manager = (*factory)()) return manager;
  }
  return std::make_shared<LinuxMotionManager>();
}

void setMotionManagerFactory(MotionManagerFactory factory) {
  // An empty function clears the slot instead of storing an empty factory.
  installedFactory().set(factory ? std::make_shared<MotionManagerFactory>(std::move(factory)) : nullptr);
}

bool ScriptedMotionManager::isAccelerometerAvailable() const { return available_; }

bool ScriptedMotionManager::isAccelerometerActive() const {
  std::lock_guard lock(mutex_);
  return queue_ != nullptr;
}

void ScriptedMotionManager::setAccelerometerUpdateInterval(double seconds) {
  std::lock_guard lock(mutex_);
  interval_ = std::max(seconds, kMinIntervalSeconds);
}

double ScriptedMotionManager::accelerometerUpdateInterval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void ScriptedMotionManager::startAccelerometerUpdates(std::shared_ptr<dispatch::Queue> queue,
                                                      AccelerometerHandler handler) {
  // Checked before locking; `available_` is const so it needs no lock.
  if (!available_ || !queue || !handler) return;
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
  handler_ = std::move(handler);
  // Bumping the generation drops samples already posted for the previous run.
  ++generation_;
  ++startCount_;
}

void ScriptedMotionManager::stopAccelerometerUpdates() {
  std::lock_guard lock(mutex_);
  queue_.reset();
  // The bump below invalidates any task already queued.
  handler_ = nullptr;
  ++generation_;
}

int ScriptedMotionManager::startCount() const {
  std::lock_guard lock(mutex_);
  return startCount_;
}

void ScriptedMotionManager::deliver(const AccelerometerData& data) { post(0, data); }

void ScriptedMotionManager::deliverAfter(int64_t delayMs, const AccelerometerData& data) {
  post(std::max<int64_t>(delayMs, 0), data);
}

// The queue and generation are read under the lock, and the task is dispatched after the lock is
// released.
void ScriptedMotionManager::post(int64_t delayMs, const AccelerometerData& data) {
  std::shared_ptr<dispatch::Queue> queue;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!queue_) return;
    queue = queue_;
    generation = generation_;
  }
  // A pending task holds only a weak reference, so it does not keep the manager alive. If the
  // manager is not owned by a shared_ptr, the weak reference is empty and the task does nothing.
  std::weak_ptr<ScriptedMotionManager> weak = weak_from_this();
  auto task = [weak, generation, data] {
    auto self = weak.lock();
    if (!self) return;
    AccelerometerHandler handler;
    {
      std::lock_guard lock(self->mutex_);
      // A start or stop since posting changed the generation, so the sample is dropped.
      if (self->generation_ != generation) return;
      handler = self->handler_;
    }
    // The handler runs outside the lock, so it may call start or stop on this manager; the sample
    // is a copy held by the task.
    if (handler) handler(&data);
  };
  // A zero delay is posted immediately; `deliverAfter` clamps negative delays to zero before
  // reaching here.
  if (delayMs == 0) {
    queue->async(std::move(task));
  } else {
    queue->asyncAfter(delayMs, std::move(task));
  }
}

}  // namespace kavrel::platform::services
