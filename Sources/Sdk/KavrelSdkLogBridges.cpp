/*
 * Implements the log pipeline's bridges to the SDK facade. The facade-backed providers lock their
 * weak pointer on every call and fall back to false or empty strings once it has expired, while
 * the URL provider rereads the domain manager each time.
 */
#include "Sources/Sdk/KavrelSdkLogBridges.h"

#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <nlohmann/json.hpp>

#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Core/RequestParams/KavrelSdkCommonParamsFactory.h"

KavrelSdkAnalysisStateProvider::KavrelSdkAnalysisStateProvider(std::weak_ptr<KavrelSdk> sdk)
    : sdk_(std::move(sdk)) {}

bool KavrelSdkAnalysisStateProvider::isStarted() {
  auto sdk = sdk_.lock();
  return sdk && sdk->isStarted();
}

std::string KavrelSdkAnalysisStateProvider::sdkStateName() {
  auto sdk = sdk_.lock();
  // A null name, whether from no facade or from stateName, becomes "", since std::string cannot be
  // built from a null pointer.
  const char* name = sdk ? KavrelSdk::stateName(sdk->state()) : nullptr;
  return name != nullptr ? name : "";
}

std::string KavrelSdkAnalysisStateProvider::appId() {
  auto sdk = sdk_.lock();
  const auto config = sdk ? sdk->config() : nullptr;
  return config ? config->appId() : std::string();
}

std::string KavrelSdkAnalysisStateProvider::appKey() {
  auto sdk = sdk_.lock();
  const auto config = sdk ? sdk->config() : nullptr;
  return config ? config->appKey() : std::string();
}

KavrelSdkLogCommonParamsProvider::KavrelSdkLogCommonParamsProvider(
    std::weak_ptr<KavrelSdk> sdk, std::shared_ptr<const KavrelSdkConfig> config)
    : sdk_(std::move(sdk)), config_(std::move(config)) {}

std::optional<nlohmann::json> KavrelSdkLogCommonParamsProvider::commonParams() {
  auto sdk = sdk_.lock();
  // The parameters come from the configuration captured at construction, not from the facade's, so
  // they still build after the facade is gone, just with an empty version.
  return KavrelSdkCommonParamsFactory::buildWithConfig(config_, sdk ? sdk->version() : std::string());
}

std::string KavrelSdkLogServerURLProvider::serverUrl() { return KavrelDomainManager::logURL(); }
