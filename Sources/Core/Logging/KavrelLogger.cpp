#include <KavrelAdSDK/KavrelLogger.h>

#include <atomic>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// The logger's lock guards both values; the flag is also atomic so the hot isDebugMode path reads it
// without the lock.
struct LoggerState {
  std::mutex mutex;
  std::atomic<bool> debugMode{false};
  KavrelLogger::OutputHandler handler;
};

LoggerState& state() {
  static LoggerState* s = [] {
    auto* created = new LoggerState();
    foundation::registerProcessReset([created] {
      KavrelLogger::OutputHandler previous;
      {
        std::lock_guard lock(created->mutex);
        created->debugMode = false;
        previous = std::move(created->handler);
      }
    });
    return created;
  }();
  return *s;
}

}  // namespace

void KavrelLogger::setDebugMode(bool debugMode) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.debugMode = debugMode;
}

bool KavrelLogger::isDebugMode() { return state().debugMode.load(); }

void KavrelLogger::setOutputHandler(OutputHandler handler) {
  auto& s = state();
  OutputHandler previous;
  {
    std::lock_guard lock(s.mutex);
    previous = std::move(s.handler);
    s.handler = std::move(handler);
  }
  // `previous` is destroyed here, outside the lock, in case its captures log on the way out.
}

KavrelLogger::OutputHandler KavrelLog::outputHandler() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.handler;
}
