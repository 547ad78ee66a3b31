/*
 * Holds the process-wide WeChat SDK slot and a scripted SDK for tests. weChatOpenSDK returns
 * whatever setWeChatOpenSDK last stored, or null, with no fallback. The scripted SDK keeps its
 * canned answers and its logs of registrations and launch requests under one mutex. It logs each
 * call even when it answers no, and a non-empty launch completion runs on a later main-queue turn.
 */
#include "Platform/Services/WeChatOpenSDK.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

InstalledService<WeChatOpenSDK>& installed() {
  // Never freed, so the slot outlives static destruction at exit.
  static auto& slot = *new InstalledService<WeChatOpenSDK>();
  return slot;
}

}  // namespace

std::shared_ptr<WeChatOpenSDK> weChatOpenSDK() { return installed().get(); }

void setWeChatOpenSDK(std::shared_ptr<WeChatOpenSDK> sdk) { installed().set(std::move(sdk)); }

void ScriptedWeChatOpenSDK::setInstalled(std::optional<bool> installed) {
  std::lock_guard lock(mutex_);
  installed_ = installed;
}

void ScriptedWeChatOpenSDK::setRegisterAnswer(bool accepted) {
  std::lock_guard lock(mutex_);
  registerAccepted_ = accepted;
}

void ScriptedWeChatOpenSDK::setSendAnswer(bool accepted, bool success) {
  std::lock_guard lock(mutex_);
  sendAccepted_ = accepted;
  sendSuccess_ = success;
}

std::optional<bool> ScriptedWeChatOpenSDK::isWXAppInstalled() {
  std::lock_guard lock(mutex_);
  return installed_;
}

bool ScriptedWeChatOpenSDK::registerApp(const std::string& appId, const std::string& universalLink) {
  std::lock_guard lock(mutex_);
  // Recorded whether or not the registration is accepted.
  registrations_.push_back({appId, universalLink});
  return registerAccepted_;
}

bool ScriptedWeChatOpenSDK::sendLaunchMiniProgram(const WeChatLaunchMiniProgramRequest& request,
                                                  std::function<void(bool)> completion) {
  bool accepted = false;
  bool success = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    accepted = sendAccepted_;
    // A refused request never reports success: setSendAnswer(false, true) makes the call return
    // false and the completion receive false.
    success = accepted && sendSuccess_;
  }
  // An empty completion posts nothing; the lock is already released before posting.
  if (completion) {
    dispatch::MainQueue::shared().async(
        [completion = std::move(completion), success] { completion(success); });
  }
  return accepted;
}

std::vector<ScriptedWeChatOpenSDK::Registration> ScriptedWeChatOpenSDK::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

std::vector<WeChatLaunchMiniProgramRequest> ScriptedWeChatOpenSDK::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace kavrel::platform::services
