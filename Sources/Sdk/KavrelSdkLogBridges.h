#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "Sources/Tracking/KavrelLogReporterConfig.h"

class KavrelSdk;
class KavrelSdkConfig;

// The log pipeline's view of the SDK facade: whether the SDK has started (the upload policy asks before
// every upload pass), the common parameters of every event and the log server's URL. The facade makes them
// in `initWithConfig` and hands them to the log reporter's configuration.
//
// All three are immutable after construction and may be called from any thread (the log pipeline calls
// them from its queues). They hold the facade weakly, so the pipeline never keeps it alive; a bridge whose
// facade is gone answers as documented.

// Answers the facade's `isStarted`, state name and accepted credentials; false and "" once the facade is
// gone.
class KavrelSdkAnalysisStateProvider final : public KavrelAnalysisStateProvider {
 public:
  explicit KavrelSdkAnalysisStateProvider(std::weak_ptr<KavrelSdk> sdk);
  bool isStarted() override;
  std::string sdkStateName() override;
  std::string appId() override;
  std::string appKey() override;

 private:
  const std::weak_ptr<KavrelSdk> sdk_;
};

// The common parameters of every log event, built afresh on each call for the configuration given at
// construction (held strongly) and the facade's version ("" once the facade is gone). Answers only
// `commonParams`.
class KavrelSdkLogCommonParamsProvider final : public KavrelLogCommonParamsProvider {
 public:
  KavrelSdkLogCommonParamsProvider(std::weak_ptr<KavrelSdk> sdk,
                                   std::shared_ptr<const KavrelSdkConfig> config);
  // Always a JSON object.
  std::optional<nlohmann::json> commonParams() override;

 private:
  const std::weak_ptr<KavrelSdk> sdk_;
  const std::shared_ptr<const KavrelSdkConfig> config_;
};

// The log-report URL of the domain manager, read anew on every call so that a remote override of the log
// server takes effect at the next upload.
class KavrelSdkLogServerURLProvider final : public KavrelServerUrlProvider {
 public:
  std::string serverUrl() override;
};
