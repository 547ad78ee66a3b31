#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class KavrelEventBuffer;
class KavrelLogEvent;
class KavrelLogReporter;

// Defaults of the log pipeline's configuration. The remote-configuration applier uses the batch size and
// the interval (in seconds) as its own defaults.
inline constexpr int64_t KavrelLogReporterDefaultBatchSize = 20;
inline constexpr int64_t KavrelLogReporterDefaultUploadIntervalMs = 30000;
inline constexpr int64_t KavrelLogReporterDefaultMaxNetworkRetryCount = 3;
inline constexpr int64_t KavrelLogReporterDefaultMaxUploadRetryCount = 50;
inline constexpr int64_t KavrelLogReporterDefaultDataExpireMs = 604800000;
inline constexpr int64_t KavrelLogReporterDefaultMaxStoreEventCount = 5000;
inline constexpr int64_t KavrelLogReporterDefaultMaxStoreBytes = 10485760;
inline constexpr int64_t KavrelLogReporterDefaultMemoryBufferSize = 50;
inline constexpr int64_t KavrelLogReporterDefaultMemoryFlushIntervalMs = 5000;

// The remote key that switches log uploads off.
inline constexpr const char* KavrelAnalysisUploadEnabledKey = "analysis_upload_enabled";

// Where a batch is posted. Asked afresh for every upload (from the upload scheduler's queue) and once by
// the configuration builder; must be callable from any thread.
class KavrelServerUrlProvider {
 public:
  virtual ~KavrelServerUrlProvider() = default;
  // The full URL of the log-report endpoint; empty when there is none.
  virtual std::string serverUrl() = 0;
};

// The gate of every upload pass; asked on the upload scheduler's queue.
class KavrelUploadPolicy {
 public:
  virtual ~KavrelUploadPolicy() = default;
  // True when an upload pass may send now.
  virtual bool isUploadAllowed() = 0;
};

// The pipeline's view of the SDK's state: whether it has started (asked by `KavrelAnalysisUploadPolicy`
// from the scheduler's queue), its state name for crash reports, and the credentials that sign uploads.
// Any thread. The optional answers default to "" (unknown, or no accepted configuration).
class KavrelAnalysisStateProvider {
 public:
  virtual ~KavrelAnalysisStateProvider() = default;
  virtual bool isStarted() = 0;
  // "NOT_INITIALIZED", "INITIALIZED", "STARTING", "STARTED" or "ERROR".
  virtual std::string sdkStateName() { return {}; }
  // The accepted configuration's app id and app key.
  virtual std::string appId() { return {}; }
  virtual std::string appKey() { return {}; }
};

// Told of every event the buffer creates, on the buffer's queue. An exception it throws is swallowed.
class KavrelEventObserver {
 public:
  virtual ~KavrelEventObserver() = default;
  virtual void onEventCreated(const std::shared_ptr<const KavrelLogEvent>& event) = 0;
};

// The host's source of the common parameters of every event, asked on the buffer's queue. Each
// operation is optional: the log reporter's adapter asks them in declaration order and takes the first
// that answers (a value other than std::nullopt). An answer that is not a JSON object counts as an
// empty map. The SDK facade's provider implements `commonParams` only.
class KavrelLogCommonParamsProvider {
 public:
  virtual ~KavrelLogCommonParamsProvider() = default;
  virtual std::optional<nlohmann::json> commonParamsForEventBuffer(
      const std::shared_ptr<KavrelEventBuffer>& buffer);
  // `reporter` is null once the reporter is gone.
  virtual std::optional<nlohmann::json> commonParamsForLogReporter(
      const std::shared_ptr<KavrelLogReporter>& reporter);
  virtual std::optional<nlohmann::json> commonParams();
};

// A server URL provider with a fixed answer. Immutable; any thread.
class KavrelStaticServerUrlProvider final : public KavrelServerUrlProvider {
 public:
  explicit KavrelStaticServerUrlProvider(std::string value) : value_(std::move(value)) {}
  static std::shared_ptr<KavrelStaticServerUrlProvider> create(std::string value) {
    return std::make_shared<KavrelStaticServerUrlProvider>(std::move(value));
  }
  // The fixed value.
  std::string serverUrl() override { return value_; }
  const std::string& value() const { return value_; }

 private:
  std::string value_;
};

// The library's upload policy: uploads only once the SDK has started and while the remote switch
// "analysis_upload_enabled" (default true) is on. Holds its state provider strongly. Any thread.
class KavrelAnalysisUploadPolicy final : public KavrelUploadPolicy {
 public:
  // Reads a boolean of the remote configuration: (key, default) → value.
  using RemoteBoolReader = std::function<bool(const std::string& key, bool defaultValue)>;

  // Throws KavrelException (NSInvalidArgumentException, "stateProvider is required") without a provider.
  // Without `remoteReader` the shared remote configuration manager is asked.
  static std::shared_ptr<KavrelAnalysisUploadPolicy> create(
      std::shared_ptr<KavrelAnalysisStateProvider> stateProvider, RemoteBoolReader remoteReader = {});
  KavrelAnalysisUploadPolicy(std::shared_ptr<KavrelAnalysisStateProvider> stateProvider,
                             RemoteBoolReader remoteReader);

  // True when the SDK is started and then the remote switch is on; the remote configuration is not read
  // while the SDK is not started.
  bool isUploadAllowed() override;
  const std::shared_ptr<KavrelAnalysisStateProvider>& stateProvider() const { return stateProvider_; }

 private:
  std::shared_ptr<KavrelAnalysisStateProvider> stateProvider_;
  RemoteBoolReader remoteReader_;
};

class KavrelLogReporterConfigBuilder;

// The log pipeline's configuration. Immutable once built (`std::shared_ptr<const ...>`); holds its
// providers, policy and observer strongly. Any thread.
class KavrelLogReporterConfig {
 public:
  // A new builder holding the nine defaults.
  static std::shared_ptr<KavrelLogReporterConfigBuilder> builder();

  const std::shared_ptr<KavrelServerUrlProvider>& serverUrlProvider() const { return serverUrlProvider_; }
  // Asks the provider on every call; empty without one.
  std::string serverUrl() const;
  int64_t batchSize() const { return batchSize_; }
  int64_t uploadIntervalMs() const { return uploadIntervalMs_; }
  int64_t maxNetworkRetryCount() const { return maxNetworkRetryCount_; }
  int64_t maxUploadRetryCount() const { return maxUploadRetryCount_; }
  int64_t dataExpireMs() const { return dataExpireMs_; }
  int64_t maxStoreEventCount() const { return maxStoreEventCount_; }
  int64_t maxStoreBytes() const { return maxStoreBytes_; }
  int64_t memoryBufferSize() const { return memoryBufferSize_; }
  int64_t memoryFlushIntervalMs() const { return memoryFlushIntervalMs_; }
  const std::shared_ptr<KavrelLogCommonParamsProvider>& commonParamsProvider() const {
    return commonParamsProvider_;
  }
  const std::shared_ptr<KavrelUploadPolicy>& uploadPolicy() const { return uploadPolicy_; }
  const std::shared_ptr<KavrelEventObserver>& eventObserver() const { return eventObserver_; }
  // Null when the builder was given none: uploads then carry empty credentials.
  const std::shared_ptr<KavrelAnalysisStateProvider>& analysisStateProvider() const {
    return analysisStateProvider_;
  }

  explicit KavrelLogReporterConfig(const KavrelLogReporterConfigBuilder& builder);

 private:
  std::shared_ptr<KavrelServerUrlProvider> serverUrlProvider_;
  int64_t batchSize_;
  int64_t uploadIntervalMs_;
  int64_t maxNetworkRetryCount_;
  int64_t maxUploadRetryCount_;
  int64_t dataExpireMs_;
  int64_t maxStoreEventCount_;
  int64_t maxStoreBytes_;
  int64_t memoryBufferSize_;
  int64_t memoryFlushIntervalMs_;
  std::shared_ptr<KavrelLogCommonParamsProvider> commonParamsProvider_;
  std::shared_ptr<KavrelUploadPolicy> uploadPolicy_;
  std::shared_ptr<KavrelEventObserver> eventObserver_;
  std::shared_ptr<KavrelAnalysisStateProvider> analysisStateProvider_;
};

// Collects the fields of a configuration. Each setter stores its value as given and returns the builder.
// Not thread-safe: one thread builds.
class KavrelLogReporterConfigBuilder : public std::enable_shared_from_this<KavrelLogReporterConfigBuilder> {
 public:
  using Ptr = std::shared_ptr<KavrelLogReporterConfigBuilder>;

  Ptr withServerUrlProvider(std::shared_ptr<KavrelServerUrlProvider> provider);
  // Wraps `url` in a new KavrelStaticServerUrlProvider.
  Ptr withServerUrl(std::string url);
  Ptr withBatchSize(int64_t value);
  Ptr withUploadIntervalMs(int64_t value);
  Ptr withMaxNetworkRetryCount(int64_t value);
  Ptr withMaxUploadRetryCount(int64_t value);
  Ptr withDataExpireMs(int64_t value);
  Ptr withMaxStoreEventCount(int64_t value);
  Ptr withMaxStoreBytes(int64_t value);
  Ptr withMemoryBufferSize(int64_t value);
  Ptr withMemoryFlushIntervalMs(int64_t value);
  Ptr withCommonParamsProvider(std::shared_ptr<KavrelLogCommonParamsProvider> provider);
  Ptr withUploadPolicy(std::shared_ptr<KavrelUploadPolicy> policy);
  Ptr withEventObserver(std::shared_ptr<KavrelEventObserver> observer);
  Ptr withAnalysisStateProvider(std::shared_ptr<KavrelAnalysisStateProvider> provider);

  // Validates and returns a new configuration. Throws KavrelException (NSInvalidArgumentException) with
  // the first failing check's text: "serverUrl is required", "commonParamsProvider is required",
  // "uploadPolicy is required", "batchSize must be > 0", "uploadIntervalMs must be > 0",
  // "memoryBufferSize must be > 0", "memoryFlushIntervalMs must be > 0", "maxNetworkRetryCount must be
  // >= 0", "maxUploadRetryCount must be >= 0", "dataExpireMs must be > 0", "maxStoreEventCount must be
  // > 0", "maxStoreBytes must be > 0". Asks the server URL provider once.
  std::shared_ptr<const KavrelLogReporterConfig> build() const;

 private:
  friend class KavrelLogReporterConfig;
  std::shared_ptr<KavrelServerUrlProvider> serverUrlProvider_;
  int64_t batchSize_ = KavrelLogReporterDefaultBatchSize;
  int64_t uploadIntervalMs_ = KavrelLogReporterDefaultUploadIntervalMs;
  int64_t maxNetworkRetryCount_ = KavrelLogReporterDefaultMaxNetworkRetryCount;
  int64_t maxUploadRetryCount_ = KavrelLogReporterDefaultMaxUploadRetryCount;
  int64_t dataExpireMs_ = KavrelLogReporterDefaultDataExpireMs;
  int64_t maxStoreEventCount_ = KavrelLogReporterDefaultMaxStoreEventCount;
  int64_t maxStoreBytes_ = KavrelLogReporterDefaultMaxStoreBytes;
  int64_t memoryBufferSize_ = KavrelLogReporterDefaultMemoryBufferSize;
  int64_t memoryFlushIntervalMs_ = KavrelLogReporterDefaultMemoryFlushIntervalMs;
  std::shared_ptr<KavrelLogCommonParamsProvider> commonParamsProvider_;
  std::shared_ptr<KavrelUploadPolicy> uploadPolicy_;
  std::shared_ptr<KavrelEventObserver> eventObserver_;
  std::shared_ptr<KavrelAnalysisStateProvider> analysisStateProvider_;
};
