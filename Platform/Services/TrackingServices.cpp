/*
 * Keeps the host-installed tracking and advertising services in two process-wide slots that start
 * empty, and provides a scripted double of both. The double's request answers the current status
 * at once. While the status is not determined, it instead queues the completion until answerPrompt
 * supplies the person's answer.
 */
#include "Platform/Services/TrackingServices.h"

#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

InstalledService<TrackingAuthorizationManager>& installedTracking() {
  static auto& slot = *new InstalledService<TrackingAuthorizationManager>();
  return slot;
}

InstalledService<AdvertisingIdentifierManager>& installedAdvertising() {
  static auto& slot = *new InstalledService<AdvertisingIdentifierManager>();
  return slot;
}

}  // namespace

std::shared_ptr<TrackingAuthorizationManager> trackingAuthorizationManager() {
  return installedTracking().get();
}

std::shared_ptr<AdvertisingIdentifierManager> advertisingIdentifierManager() {
  return installedAdvertising().get();
}

void setTrackingAuthorizationManager(std::shared_ptr<TrackingAuthorizationManager> manager) {
  installedTracking().set(std::move(manager));
}

void setAdvertisingIdentifierManager(std::shared_ptr<AdvertisingIdentifierManager> manager) {
  installedAdvertising().set(std::move(manager));
}

void ScriptedTrackingServices::setStatus(int64_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

void ScriptedTrackingServices::setAdvertisingIdentifier(std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  advertisingIdentifier_ = std::move(identifier);
}

int64_t ScriptedTrackingServices::trackingAuthorizationStatus() {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<std::string> ScriptedTrackingServices::advertisingIdentifier() {
  std::lock_guard lock(mutex_);
  return advertisingIdentifier_;
}

void ScriptedTrackingServices::requestTrackingAuthorization(std::function<void(int64_t status)> completion) {
  int64_t status = 0;
  {
    std::lock_guard lock(mutex_);
    if (status_ == kTrackingAuthorizationNotDetermined) {
      // An empty completion is queued as a no-op, so the request still counts toward
      // isPromptShowing.
      waiting_.push_back(completion ? std::move(completion) : [](int64_t) {});
      return;
    }
    status = status_;
  }
  if (completion) completion(status);
}

bool ScriptedTrackingServices::isPromptShowing() const {
  std::lock_guard lock(mutex_);
  return !waiting_.empty();
}

void ScriptedTrackingServices::answerPrompt(int64_t status) {
  std::vector<std::function<void(int64_t)>> waiting;
  {
    std::lock_guard lock(mutex_);
    // With no waiting request, the status is left unchanged; setStatus is the way to change it
    // directly.
    if (waiting_.empty()) return;
    status_ = status;
    waiting.swap(waiting_);
  }
  // Completions run outside the lock, so they may call back in. For example, two requests while
  // not determined, then answerPrompt(3), give both completions 3, and later requests answer 3 at
  // once.
  for (auto& completion : waiting) completion(status);
}

}  // namespace kavrel::platform::services
