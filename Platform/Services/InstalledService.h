#pragma once

#include <memory>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::services {

// One process-wide service slot that the host (or a test) fills: empty by default, emptied again by the
// shared test reset. Thread-safe. Make each slot once and never destroy it (threads running at exit may
// still read it):
//   static auto& slot = *new InstalledService<URLOpener>();
template <class T>
class InstalledService {
 public:
  InstalledService() {
    foundation::registerProcessReset([this] { set(nullptr); });
  }
  InstalledService(const InstalledService&) = delete;
  InstalledService& operator=(const InstalledService&) = delete;

  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace kavrel::platform::services
