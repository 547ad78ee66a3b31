/*
 * Supplies the default provider hooks, the analysis upload policy and the validating builder for
 * the reporter's configuration. The three common-params hooks all default to nullopt, so a
 * subclass overrides the one it answers and the adapter falls through the rest. Builder setters
 * change the builder in place and return it through `shared_from_this` for chaining, so a builder
 * must be owned by a `shared_ptr`, as `builder()` gives. `build` checks every required value and
 * range, then copies the fields into a config whose getters only read them.
 */
#include "Sources/Tracking/KavrelLogReporterConfig.h"

#include <nlohmann/json.hpp>

#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"

namespace lp = kavrel::logpipeline;

// Nullopt means no answer, so the adapter tries the next hook; an override that returns an empty
// object stops the chain.
std::optional<nlohmann::json> KavrelLogCommonParamsProvider::commonParamsForEventBuffer(
    const std::shared_ptr<KavrelEventBuffer>&) {
  return std::nullopt;
}

std::optional<nlohmann::json> KavrelLogCommonParamsProvider::commonParamsForLogReporter(
    const std::shared_ptr<KavrelLogReporter>&) {
  return std::nullopt;
}

// If all three hooks stay unanswered, events get an empty common map.
std::optional<nlohmann::json> KavrelLogCommonParamsProvider::commonParams() { return std::nullopt; }

std::shared_ptr<KavrelAnalysisUploadPolicy> KavrelAnalysisUploadPolicy::create(
    std::shared_ptr<KavrelAnalysisStateProvider> stateProvider, RemoteBoolReader remoteReader) {
  // Checked here and again in the constructor, so either way `stateProvider_` is never null.
  if (!stateProvider) lp::throwInvalidArgument("stateProvider is required");
  return std::make_shared<KavrelAnalysisUploadPolicy>(std::move(stateProvider), std::move(remoteReader));
}

KavrelAnalysisUploadPolicy::KavrelAnalysisUploadPolicy(
    std::shared_ptr<KavrelAnalysisStateProvider> stateProvider, RemoteBoolReader remoteReader)
    : stateProvider_(std::move(stateProvider)), remoteReader_(std::move(remoteReader)) {
  if (!stateProvider_) lp::throwInvalidArgument("stateProvider is required");
}

bool KavrelAnalysisUploadPolicy::isUploadAllowed() {
  // No upload before the state provider reports started, whatever the remote flag says.
  if (!stateProvider_->isStarted()) return false;
  // An injected reader replaces the shared remote config manager; both are asked with a fallback
  // of true.
  if (remoteReader_) return remoteReader_(KavrelAnalysisUploadEnabledKey, true);
  return KavrelRemoteConfigManager::sharedInstance()->boolForKey(KavrelAnalysisUploadEnabledKey, true);
}

std::shared_ptr<KavrelLogReporterConfigBuilder> KavrelLogReporterConfig::builder() {
  return std::make_shared<KavrelLogReporterConfigBuilder>();
}

// Every field is copied, so changes to the builder after `build` do not reach this config.
KavrelLogReporterConfig::KavrelLogReporterConfig(const KavrelLogReporterConfigBuilder& b)
    : serverUrlProvider_(b.serverUrlProvider_),
      batchSize_(b.batchSize_),
      uploadIntervalMs_(b.uploadIntervalMs_),
      maxNetworkRetryCount_(b.maxNetworkRetryCount_),
      maxUploadRetryCount_(b.maxUploadRetryCount_),
      dataExpireMs_(b.dataExpireMs_),
      maxStoreEventCount_(b.maxStoreEventCount_),
      maxStoreBytes_(b.maxStoreBytes_),
      memoryBufferSize_(b.memoryBufferSize_),
      memoryFlushIntervalMs_(b.memoryFlushIntervalMs_),
      commonParamsProvider_(b.commonParamsProvider_),
      uploadPolicy_(b.uploadPolicy_),
      eventObserver_(b.eventObserver_),
      analysisStateProvider_(b.analysisStateProvider_) {}

std::string KavrelLogReporterConfig::serverUrl() const {
  // Read through the provider on every call rather than fixed at build; empty when there is no
  // provider.
  return serverUrlProvider_ ? serverUrlProvider_->serverUrl() : std::string();
}

using Builder = KavrelLogReporterConfigBuilder;

Builder::Ptr Builder::withServerUrlProvider(std::shared_ptr<KavrelServerUrlProvider> provider) {
  serverUrlProvider_ = std::move(provider);
  return shared_from_this();
}

Builder::Ptr Builder::withServerUrl(std::string url) {
  // Replaces any earlier provider: whichever of the two URL setters ran last wins.
  serverUrlProvider_ = KavrelStaticServerUrlProvider::create(std::move(url));
  return shared_from_this();
}

Builder::Ptr Builder::withBatchSize(int64_t value) {
  // Setters store values as given; ranges are checked only in `build`.
  batchSize_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withUploadIntervalMs(int64_t value) {
  uploadIntervalMs_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMaxNetworkRetryCount(int64_t value) {
  maxNetworkRetryCount_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMaxUploadRetryCount(int64_t value) {
  maxUploadRetryCount_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withDataExpireMs(int64_t value) {
  dataExpireMs_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMaxStoreEventCount(int64_t value) {
  maxStoreEventCount_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMaxStoreBytes(int64_t value) {
  maxStoreBytes_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMemoryBufferSize(int64_t value) {
  memoryBufferSize_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withMemoryFlushIntervalMs(int64_t value) {
  memoryFlushIntervalMs_ = value;
  return shared_from_this();
}

Builder::Ptr Builder::withCommonParamsProvider(std::shared_ptr<KavrelLogCommonParamsProvider> provider) {
  commonParamsProvider_ = std::move(provider);
  return shared_from_this();
}

Builder::Ptr Builder::withUploadPolicy(std::shared_ptr<KavrelUploadPolicy> policy) {
  uploadPolicy_ = std::move(policy);
  return shared_from_this();
}

Builder::Ptr Builder::withEventObserver(std::shared_ptr<KavrelEventObserver> observer) {
  eventObserver_ = std::move(observer);
  return shared_from_this();
}

Builder::Ptr Builder::withAnalysisStateProvider(std::shared_ptr<KavrelAnalysisStateProvider> provider) {
  analysisStateProvider_ = std::move(provider);
  return shared_from_this();
}

std::shared_ptr<const KavrelLogReporterConfig> Builder::build() const {
  // The URL is read once here just to validate it; the config keeps the provider, not this string.
  const std::string url = serverUrlProvider_ ? serverUrlProvider_->serverUrl() : std::string();
  // Checks run in this order and the first failure is thrown: an empty URL together with
  // `batchSize` 0 reports "serverUrl is required".
  if (url.empty()) lp::throwInvalidArgument("serverUrl is required");
  if (!commonParamsProvider_) lp::throwInvalidArgument("commonParamsProvider is required");
  if (!uploadPolicy_) lp::throwInvalidArgument("uploadPolicy is required");
  if (batchSize_ <= 0) lp::throwInvalidArgument("batchSize must be > 0");
  if (uploadIntervalMs_ <= 0) lp::throwInvalidArgument("uploadIntervalMs must be > 0");
  if (memoryBufferSize_ <= 0) lp::throwInvalidArgument("memoryBufferSize must be > 0");
  if (memoryFlushIntervalMs_ <= 0) lp::throwInvalidArgument("memoryFlushIntervalMs must be > 0");
  // The retry counts alone accept 0; every other number must be positive. The event observer and
  // the analysis state provider may stay null.
  if (maxNetworkRetryCount_ < 0) lp::throwInvalidArgument("maxNetworkRetryCount must be >= 0");
  if (maxUploadRetryCount_ < 0) lp::throwInvalidArgument("maxUploadRetryCount must be >= 0");
  if (dataExpireMs_ <= 0) lp::throwInvalidArgument("dataExpireMs must be > 0");
  if (maxStoreEventCount_ <= 0) lp::throwInvalidArgument("maxStoreEventCount must be > 0");
  if (maxStoreBytes_ <= 0) lp::throwInvalidArgument("maxStoreBytes must be > 0");
  // The builder stays usable, and each call returns a new config.
  return std::make_shared<const KavrelLogReporterConfig>(*this);
}
