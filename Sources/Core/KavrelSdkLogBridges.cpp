/*
 * Adapters through which the log pipeline reads the library's started state, its common parameters
 * and the log server URL. Each adapter holds the instance weakly, so it never keeps the instance
 * alive.
 */
#include "Sources/Core/KavrelSdkLogBridges.h"

#include <nlohmann/json.hpp>

#include "Sources/Core/KavrelDomainManager.h"
#include "Sources/Core/KavrelSdk.h"
#include "Sources/Core/KavrelSdkCommonParamsFactory.h"

KavrelSdkAnalysisStateProvider::KavrelSdkAnalysisStateProvider(std::weak_ptr<KavrelSdk> sdk)
    : sdk_(std::move(sdk)) {}

bool KavrelSdkAnalysisStateProvider::isStarted() {
  auto sdk = sdk_.lock();
  // Once the instance is gone, this reports not started.
  return sdk && sdk->isStarted();
}

KavrelSdkLogCommonParamsProvider::KavrelSdkLogCommonParamsProvider(
    std::weak_ptr<KavrelSdk> sdk, std::shared_ptr<const KavrelSdkConfig> config)
    : sdk_(std::move(sdk)), config_(std::move(config)) {}

std::optional<nlohmann::json> KavrelSdkLogCommonParamsProvider::commonParams() {
  auto sdk = sdk_.lock();
  // Without a live instance, the parameters are still built from the stored configuration, just
  // with an empty version.
  return KavrelSdkCommonParamsFactory::buildWithConfig(config_, sdk ? sdk->version() : std::string());
}

std::string KavrelSdkLogServerURLProvider::serverUrl() { return KavrelDomainManager::logURL(); }
