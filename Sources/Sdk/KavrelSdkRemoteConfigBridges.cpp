/*
 * Implements the remote configuration bridges. The request provider hands its fixed configuration
 * and version to the request factory, and the monitor forwards fetch events to the shared SDK
 * monitor. The applier reads the shared remote configuration manager to set the debug flag, log a
 * minimum-version check and push the upload batch size and interval to the shared log reporter.
 * Every applier step rereads the manager, so each update overwrites the effect of the previous
 * one.
 */
#include "Sources/Sdk/KavrelSdkRemoteConfigBridges.h"

#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Json.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace foundation = kavrel::platform::foundation;

namespace {

constexpr const char* kTag = "KavrelSdk";
constexpr const char* kDebugModeKey = "enable_debug_mode";
constexpr const char* kVersionCheckKey = "sdk_version_check";
constexpr const char* kDefaultRequiredVersion = "1.0.0";

// Splits on every dot and always yields at least one part; adjacent or trailing dots give empty
// parts, e.g. "1..2" gives "1", "", "2". The parts are views into text, which must outlive them.
std::vector<std::string_view> splitAtDots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// A part past the end counts as 0, so "1.2" compares like "1.2.0".
int64_t partValue(const std::vector<std::string_view>& parts, size_t index) {
  return index < parts.size() ? foundation::stringLongLongValue(parts[index]) : 0;
}

}  // namespace

// --- request provider -------------------------------------------------------------------------------

KavrelSdkRemoteConfigRequestProvider::KavrelSdkRemoteConfigRequestProvider(
    std::shared_ptr<const KavrelSdkConfig> config, std::string sdkVersion)
    : config_(std::move(config)), sdkVersion_(std::move(sdkVersion)) {}

std::shared_ptr<const KavrelConfigRequestData>
KavrelSdkRemoteConfigRequestProvider::buildConfigRequestForAppId(const std::string& /*appId*/) {
  foundation::Error error;
  // The error is only read when no request comes back, and then it is logged only when debug mode
  // is on.
  auto request = KavrelConfigRequestFactory::buildWithConfig(config_, sdkVersion_, &error);
  if (!request && KavrelLogger::isDebugMode()) {
    KavrelLog::eFormat(kTag, "build remote config request failed: %@", error.description);
  }
  return request;
}

// --- fetch monitor ----------------------------------------------------------------------------------

void KavrelSdkRemoteConfigMonitor::onConfigFetchStart() {
  KavrelSdkMonitor::sharedMonitor()->trackRemoteConfigStart();
}

void KavrelSdkRemoteConfigMonitor::onConfigFetchResultWithSuccess(bool success, int64_t errorCode) {
  KavrelSdkMonitor::sharedMonitor()->trackRemoteConfigResultWithSuccess(success, errorCode);
}

// --- applier ----------------------------------------------------------------------------------------

KavrelSdkRemoteConfigApplier::KavrelSdkRemoteConfigApplier(std::weak_ptr<KavrelSdk> sdk,
                                                           std::shared_ptr<const KavrelSdkConfig> config)
    : sdk_(std::move(sdk)), config_(std::move(config)) {}

void KavrelSdkRemoteConfigApplier::onConfigUpdated() { applyCurrentConfig(); }

void KavrelSdkRemoteConfigApplier::onConfigUpdateFailedWithErrorCode(int64_t /*errorCode*/,
                                                                     const std::string& /*errorMessage*/) {}

void KavrelSdkRemoteConfigApplier::applyCurrentConfig() {
  auto manager = KavrelRemoteConfigManager::sharedManager();

  // The remote switch may turn logging on for a publisher who left it off, never off against the
  // publisher's own flag; once the remote value goes away the publisher's flag alone decides again.
  const bool local = config_ && config_->isDebugMode();
  const bool remote = manager->boolForKey(kDebugModeKey, false);
  const bool effective = local || remote;
  // The flag is set before anything else, so the debug-level lines logged below already follow the
  // new value.
  KavrelLogger::setDebugMode(effective);
  KavrelLog::dFormat(kTag, "Debug mode applied: local=%d, remote=%d, effective=%d", local ? 1 : 0,
                     remote ? 1 : 0, effective ? 1 : 0);

  checkSdkVersionWithRemoteConfigManager(manager);
  applyLogReporterConfigWithRemoteConfigManager(manager);
}

void KavrelSdkRemoteConfigApplier::checkSdkVersionWithRemoteConfigManager(
    const std::shared_ptr<KavrelRemoteConfigManager>& manager) {
  // Without a manager there is no check and no log line.
  if (!manager) return;
  const std::string required = manager->stringForKey(kVersionCheckKey, kDefaultRequiredVersion);
  auto sdk = sdk_.lock();
  const std::string current = sdk ? sdk->version() : std::string();
  // Example: current "1.2" against required "1.10" compares 2 with 10 in the second part, gives -1
  // and logs the upgrade warning.
  if (compareVersion(current, required) < 0) {
    KavrelLog::wFormat(kTag, "SDK version check: current=%@ < required=%@, please upgrade SDK", current,
                       required);
  } else {
    KavrelLog::dFormat(kTag, "SDK version check passed: current=%@, required=%@", current, required);
  }
}

void KavrelSdkRemoteConfigApplier::applyLogReporterConfigWithRemoteConfigManager(
    const std::shared_ptr<KavrelRemoteConfigManager>& manager) {
  if (!manager) return;
  const int64_t batchSize = manager->reportBatchSizeWithDefaultValue(KavrelLogReporterDefaultBatchSize);
  // The reporter default is in ms while the manager works in seconds, hence the division of the
  // default by 1000.
  const int64_t intervalSeconds =
      manager->reportIntervalSecondsWithDefaultValue(KavrelLogReporterDefaultUploadIntervalMs / 1000);
  // The manager bounds the interval already; the clamp keeps the multiplication defined whatever it gives.
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
  // kMaxSeconds times 1000 stays within int64_t, so the product cannot overflow; e.g. 30 becomes
  // 30000 ms, while any value beyond kMaxSeconds is first cut down to it.
  const int64_t intervalMs = std::clamp<int64_t>(intervalSeconds, -kMaxSeconds, kMaxSeconds) * 1000;
  KavrelLogReporter::sharedReporter()->updateUploadConfigWithBatchSize(batchSize, intervalMs);
  KavrelLog::dFormat(kTag, "LogReporter config applied: batchSize=%ld, intervalMs=%lld", batchSize,
                     intervalMs);
}

// Example: "2" against "2.0" runs two rounds with the missing part counting as 0 and returns 0;
// "1.10" against "1.9" returns 1 because parts compare as numbers, not text.
int KavrelSdkRemoteConfigApplier::compareVersion(std::string_view current, std::string_view required) {
  const auto currentParts = splitAtDots(current);
  const auto requiredParts = splitAtDots(required);
  const size_t count = std::max(currentParts.size(), requiredParts.size());
  for (size_t i = 0; i < count; ++i) {
    const int64_t a = partValue(currentParts, i);
    const int64_t b = partValue(requiredParts, i);
    // The first differing part decides, and later parts are not looked at.
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}
