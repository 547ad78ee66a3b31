/*
 * Keeps the process-wide session id under one lock. generateSessionId creates an id only when none
 * exists, and regenerateSessionId always replaces it. clear, which the process-reset hook also
 * runs, empties the id, so the next generateSessionId starts a new one.
 */
#include "Sources/Core/Config/KavrelGlobalManager.h"

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;

namespace {
constexpr const char* kSubTag = "GlobalManager";
}  // namespace

std::shared_ptr<KavrelGlobalManager> KavrelGlobalManager::sharedManager() {
  static std::shared_ptr<KavrelGlobalManager>* instance = [] {
    auto* created = new std::shared_ptr<KavrelGlobalManager>(new KavrelGlobalManager());
    foundation::registerProcessReset([created] { (*created)->clear(); });
    return created;
  }();
  return *instance;
}

void KavrelGlobalManager::generateSessionId() {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    // The id is copied while the lock is held and logged after it is released, so logging never
    // holds mutex_. Repeated calls keep the first id and log it again each time.
    if (sessionId_.empty()) sessionId_ = foundation::uuidString();
    id = sessionId_;
  }
  if (KavrelLogger::isDebugMode()) {
    KavrelLog::i(kSubTag, foundation::stringWithFormat("New session created: %@", id));
  }
}

void KavrelGlobalManager::regenerateSessionId() {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    sessionId_ = foundation::uuidString();
    id = sessionId_;
  }
  if (KavrelLogger::isDebugMode()) {
    KavrelLog::i(kSubTag, foundation::stringWithFormat("Session regenerated: %@", id));
  }
}

void KavrelGlobalManager::clear() {
  std::lock_guard lock(mutex_);
  sessionId_.clear();
}

std::string KavrelGlobalManager::sessionId() const {
  std::lock_guard lock(mutex_);
  return sessionId_;
}
