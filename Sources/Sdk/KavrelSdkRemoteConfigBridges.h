#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"

class KavrelSdk;
class KavrelSdkConfig;

// The remote configuration manager's view of the SDK facade: the signed configuration request, the fetch
// progress that goes to the SDK monitor, and the applier that puts a newly arrived configuration into
// effect. The facade makes all three in `startWithCallback` and drops them in `destroy`. None keeps
// mutable state after construction; every service they call is safe from any thread.

// Builds the signed configuration request for the configuration (held strongly) and SDK version given at
// construction. Called on the manager's work queue.
class KavrelSdkRemoteConfigRequestProvider final : public KavrelRemoteConfigRequestProvider {
 public:
  KavrelSdkRemoteConfigRequestProvider(std::shared_ptr<const KavrelSdkConfig> config, std::string sdkVersion);
  // Ignores `appId` (the configuration's own is used). Returns the request, or null when the factory
  // fails (logged at error level in debug mode); the manager then counts the payload as unavailable.
  std::shared_ptr<const KavrelConfigRequestData> buildConfigRequestForAppId(
      const std::string& appId) override;

 private:
  const std::shared_ptr<const KavrelSdkConfig> config_;
  const std::string sdkVersion_;
};

// Forwards each fetch cycle's start and outcome to the SDK monitor. Main queue.
class KavrelSdkRemoteConfigMonitor final : public KavrelRemoteConfigFetchMonitor {
 public:
  void onConfigFetchStart() override;
  void onConfigFetchResultWithSuccess(bool success, int64_t errorCode) override;
};

// Puts the remote configuration into effect: the debug flag (the publisher's flag OR the remote
// "enable_debug_mode"), the minimum-version check (a log line only) and the log upload batch size and
// interval. Runs on the thread that calls it: the starting thread once, then the main queue for every
// update. Holds the facade weakly and the configuration strongly.
class KavrelSdkRemoteConfigApplier final : public KavrelOnConfigUpdatedListener {
 public:
  KavrelSdkRemoteConfigApplier(std::weak_ptr<KavrelSdk> sdk, std::shared_ptr<const KavrelSdkConfig> config);

  // Calls `applyCurrentConfig`.
  void onConfigUpdated() override;
  // Does nothing: the configuration in force stays applied.
  void onConfigUpdateFailedWithErrorCode(int64_t errorCode, const std::string& errorMessage) override;

  // Applies the shared manager's current configuration (its built-in defaults when nothing is loaded).
  void applyCurrentConfig();
  // Compares the facade's version ("" once it is gone) with "sdk_version_check" (default "1.0.0") and logs
  // the outcome in debug mode: a warning when the SDK is older.
  void checkSdkVersionWithRemoteConfigManager(const std::shared_ptr<KavrelRemoteConfigManager>& manager);
  // Passes the bounded batch size (default 20) and interval (default 30 s, sent in ms) to the log reporter.
  void applyLogReporterConfigWithRemoteConfigManager(
      const std::shared_ptr<KavrelRemoteConfigManager>& manager);

  // Compares dotted versions part by part as integers (a missing or non-numeric part counts as 0) up to
  // the longer of the two. Returns -1, 0 or 1 as `current` is lower, equal or higher.
  static int compareVersion(std::string_view current, std::string_view required);

 private:
  const std::weak_ptr<KavrelSdk> sdk_;
  const std::shared_ptr<const KavrelSdkConfig> config_;
};
