#include "Platform/Services/TrackingServices.h"

#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::services {
namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<TrackingAuthorizationManager> tracking;
  std::shared_ptr<AdvertisingIdentifierManager> advertising;
};

Registry& registry() {
  static Registry* r = [] {
    auto* created = new Registry();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->tracking.reset();
      created->advertising.reset();
    });
    return created;
  }();
  return *r;
}

}  // namespace

std::shared_ptr<TrackingAuthorizationManager> trackingAuthorizationManager() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.tracking;
}

std::shared_ptr<AdvertisingIdentifierManager> advertisingIdentifierManager() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.advertising;
}

void setTrackingAuthorizationManager(std::shared_ptr<TrackingAuthorizationManager> manager) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.tracking = std::move(manager);
}

void setAdvertisingIdentifierManager(std::shared_ptr<AdvertisingIdentifierManager> manager) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.advertising = std::move(manager);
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
    if (waiting_.empty()) return;
    status_ = status;
    waiting.swap(waiting_);
  }
  for (auto& completion : waiting) completion(status);
}

}  // namespace kavrel::platform::services
