#pragma once

#include <memory>
#include <mutex>
#include <string>

// Holds the session id: one upper-case UUID string per initialisation of the library, sent with every ad,
// configuration and log request.
//
// Threads: any thread; every method takes the manager's lock, so a reader never sees a torn id.
class KavrelGlobalManager {
 public:
  // The process-wide manager, created once.
  static std::shared_ptr<KavrelGlobalManager> sharedManager();

  // Sets a new id unless one exists (an existing id stays). Logs the id in debug mode.
  void generateSessionId();
  // Always sets a new id. Logs it in debug mode.
  void regenerateSessionId();
  // Drops the id: the next initialisation starts a new session.
  void clear();
  // The current id, or "" when there is no session.
  std::string sessionId() const;

  KavrelGlobalManager(const KavrelGlobalManager&) = delete;
  KavrelGlobalManager& operator=(const KavrelGlobalManager&) = delete;

 private:
  KavrelGlobalManager() = default;

  mutable std::mutex mutex_;
  std::string sessionId_;
};
