/*
 * Holds one replaceable sink behind a mutex. Each log call copies the sink under the lock and
 * calls the copy unlocked, so a sink may itself call setPlatformLogSink.
 */
#include "Platform/Foundation/PlatformLog.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kavrel::platform::foundation {
namespace {
// Leaked: queue threads may still log while the process exits.
std::mutex& sinkMutex() {
  static auto* m = new std::mutex;
  return *m;
}
PlatformLogSink& sinkStorage() {
  static auto* sink = new PlatformLogSink;
  return *sink;
}
}  // namespace

void setPlatformLogSink(PlatformLogSink sink) {
  std::lock_guard lock(sinkMutex());
  sinkStorage() = std::move(sink);
}

void platformLog(int level, std::string_view tag, std::string_view message) {
  PlatformLogSink sink;
  {
    std::lock_guard lock(sinkMutex());
    sink = sinkStorage();
  }
  try {
    if (sink) {
      sink(level, tag, message);
      return;
    }
  } catch (...) {
  }
  // Reached when there is no sink or when the sink throws; the level is not printed.
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(tag.size()), tag.data(),
               static_cast<int>(message.size()), message.data());
}

}  // namespace kavrel::platform::foundation
