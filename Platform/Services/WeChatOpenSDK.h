#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::services {

// The WeChat OpenSDK, which a host app may or may not link. The library never depends on it: it looks
// the SDK up at run time and falls back to URLs when there is none. Here the SDK is present once the host
// registers an implementation (absent by default, like a missing class).
//
// Threads: the registry may be used from any thread. The SDK is called on the main thread (as the real
// one expects); `sendLaunchMiniProgram`'s completion runs on the main queue on a later turn.

// WXLaunchMiniProgramReq.
struct WeChatLaunchMiniProgramRequest {
  // The mini program's original id ("gh_…").
  std::string userName;
  // The page to open, with its query; empty opens the home page.
  std::string path;
  // WXMiniProgramType: 0 release, 1 develop (test), 2 trial (preview).
  int64_t miniProgramType = 0;

  bool operator==(const WeChatLaunchMiniProgramRequest&) const = default;
};

class WeChatOpenSDK {
 public:
  virtual ~WeChatOpenSDK() = default;
  // WXApi's isWXAppInstalled: whether the WeChat app is on the device; nothing when this SDK build
  // doesn't answer the question.
  virtual std::optional<bool> isWXAppInstalled() = 0;
  // WXApi's registerApp:universalLink:; true when the SDK accepted the registration.
  virtual bool registerApp(const std::string& appId, const std::string& universalLink) = 0;
  // WXApi's sendReq:completion: with a launch request. Returns whether the SDK accepted the request and
  // handed it to WeChat. `completion` (may be empty) then gets WeChat's own answer once, on the main
  // queue on a later turn; a request that was not accepted completes with false.
  virtual bool sendLaunchMiniProgram(const WeChatLaunchMiniProgramRequest& request,
                                     std::function<void(bool success)> completion) = 0;
};

// The registered SDK, or null when the host registered none (the default).
std::shared_ptr<WeChatOpenSDK> weChatOpenSDK();
// Host installer; null removes the SDK, as does the shared test reset.
void setWeChatOpenSDK(std::shared_ptr<WeChatOpenSDK> sdk);

// A scriptable SDK for tests: answers what it is told and records registrations and requests.
// Thread-safe.
class ScriptedWeChatOpenSDK final : public WeChatOpenSDK {
 public:
  struct Registration {
    std::string appId;
    std::string universalLink;
    bool operator==(const Registration&) const = default;
  };

  // What isWXAppInstalled answers (true by default; nothing = the question isn't answered).
  void setInstalled(std::optional<bool> installed);
  void setRegisterAnswer(bool accepted);
  // Whether requests are accepted (true by default) and what WeChat then reports (true by default).
  void setSendAnswer(bool accepted, bool success);

  std::optional<bool> isWXAppInstalled() override;
  bool registerApp(const std::string& appId, const std::string& universalLink) override;
  bool sendLaunchMiniProgram(const WeChatLaunchMiniProgramRequest& request,
                             std::function<void(bool success)> completion) override;

  std::vector<Registration> registrations() const;
  std::vector<WeChatLaunchMiniProgramRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::optional<bool> installed_ = true;
  bool registerAccepted_ = true;
  bool sendAccepted_ = true;
  bool sendSuccess_ = true;
  std::vector<Registration> registrations_;
  std::vector<WeChatLaunchMiniProgramRequest> requests_;
};

}  // namespace kavrel::platform::services
