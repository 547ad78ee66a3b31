/*
 * Wraps the WeChat OpenSDK the host registered. Each call looks the SDK up afresh, so registering
 * or removing it between calls takes effect at once.
 */
#include "Sources/Click/KavrelWeChatOpenSDKRuntimeAdapter.h"

#include "Platform/Services/WeChatOpenSDK.h"
#include "Sources/Click/KavrelClickResult.h"

namespace services = kavrel::platform::services;

namespace {
constexpr const char* kOpenFailed = "wechat_mini_program open failed";
}

bool KavrelWeChatOpenSDKRuntimeAdapter::isWeChatMiniProgramAvailable() {
  auto sdk = services::weChatOpenSDK();
  if (!sdk) return false;
  // An SDK that gives no answer about installation counts as installed, so the launch is still
  // attempted.
  return sdk->isWXAppInstalled().value_or(true);
}

std::shared_ptr<const KavrelClickResult> KavrelWeChatOpenSDKRuntimeAdapter::openMiniProgramWithAppId(
    const std::string& appId, const std::string& path, int64_t envVersion) {
  // Checked before the request is built, so a missing SDK reports its own message instead of the
  // generic refusal.
  if (!services::weChatOpenSDK()) return KavrelClickResult::failureWithMessage("wechat opensdk unavailable");
  // Anything thrown while building or sending the request becomes a failure carrying the
  // exception's reason.
  try {
    services::WeChatLaunchMiniProgramRequest request;
    request.userName = appId;
    request.path = path;
    request.miniProgramType = envVersion;
    return sendRequest(request) ? KavrelClickResult::success()
                                : KavrelClickResult::failureWithMessage(kOpenFailed);
  } catch (...) {
    return KavrelClickResult::failureForCurrentException(kOpenFailed);
  }
}

bool KavrelWeChatOpenSDKRuntimeAdapter::sendRequest(const services::WeChatLaunchMiniProgramRequest& request) {
  // Looked up again here, so sendRequest called on its own returns false without an SDK; no
  // completion is passed.
  auto sdk = services::weChatOpenSDK();
  // WeChat's own later answer is not awaited: an accepted request settles the click.
  return sdk && sdk->sendLaunchMiniProgram(request, nullptr);
}
