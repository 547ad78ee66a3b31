/*
 * Keeps the process-wide engine choice in one registry behind a mutex. An installed engine wins;
 * otherwise a Linux engine is made on first need and kept for later calls. The process reset drops
 * only the installed engine, so the Linux one survives it.
 */
#include "Platform/Media/MediaEngine.h"

#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Media/LinuxMediaEngine.h"

namespace kavrel::platform::media {

namespace {

struct EngineRegistry {
  std::mutex mutex;
  std::shared_ptr<MediaEngine> installed;
  std::shared_ptr<MediaEngine> linuxEngine;
};

EngineRegistry& registry() {
  // Made once, on the first call, so the reset hook is registered exactly once.
  static EngineRegistry* r = [] {
    auto* created = new EngineRegistry();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->installed.reset();
    });
    return created;
  }();
  return *r;
}

}  // namespace

std::shared_ptr<MediaEngine> mediaEngine() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.installed) return r.installed;
  if (!r.linuxEngine) r.linuxEngine = std::make_shared<LinuxMediaEngine>();
  return r.linuxEngine;
}

void setMediaEngine(std::shared_ptr<MediaEngine> engine) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.installed = std::move(engine);
}

}  // namespace kavrel::platform::media
