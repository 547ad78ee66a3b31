#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KavrelClickResult;

namespace kavrel::platform::services {
struct WeChatLaunchMiniProgramRequest;
}

// What the mini-program route asks of WeChat.
class KavrelWeChatMiniProgramAdapter {
 public:
  virtual ~KavrelWeChatMiniProgramAdapter() = default;
  virtual bool isWeChatMiniProgramAvailable() = 0;
  // `envVersion`: 0 release, 1 develop, 2 trial. Settled at once: success when WeChat accepted the
  // request, else a failure.
  virtual std::shared_ptr<const KavrelClickResult> openMiniProgramWithAppId(const std::string& appId,
                                                                            const std::string& path,
                                                                            int64_t envVersion) = 0;
};

// The adapter over the WeChat OpenSDK the host registered (none by default). Available when an SDK is
// registered and it does not say WeChat is missing (an SDK that doesn't answer counts as installed).
// Opening: "wechat opensdk unavailable" without an SDK; success when the SDK accepted the launch request,
// "wechat_mini_program open failed" when it refused; an exception gives its reason, else its name, else
// that text. Keeps no state; main thread.
class KavrelWeChatOpenSDKRuntimeAdapter final : public KavrelWeChatMiniProgramAdapter {
 public:
  bool isWeChatMiniProgramAvailable() override;
  std::shared_ptr<const KavrelClickResult> openMiniProgramWithAppId(const std::string& appId,
                                                                    const std::string& path,
                                                                    int64_t envVersion) override;
  // Hands `request` to the registered SDK; whether it accepted it (false without an SDK).
  bool sendRequest(const kavrel::platform::services::WeChatLaunchMiniProgramRequest& request);
};
