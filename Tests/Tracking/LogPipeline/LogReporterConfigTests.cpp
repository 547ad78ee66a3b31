/*
 * Checks the log reporter configuration builder and the analysis upload policy. A builder with
 * only the three required settings must yield fixed defaults. A build that fails must throw a
 * KavrelException whose reason names the first check that failed. The analysis upload policy must
 * refuse until the SDK reports it has started, and only then ask its remote switch reader.
 * complete() gives every case the same valid starting builder, and buildError() turns any build
 * outcome into one string to compare.
 */
#include <gtest/gtest.h>

#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using Builder = std::shared_ptr<KavrelLogReporterConfigBuilder>;

// Sets exactly the server URL, common params provider and upload policy, the three "required"
// checks, so each case below breaks one thing on an otherwise valid builder.
Builder complete() {
  return KavrelLogReporterConfig::builder()
      ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
      ->withCommonParamsProvider(std::make_shared<kavrel::test::FakeCommonParams>())
      ->withUploadPolicy(std::make_shared<kavrel::test::FakeUploadPolicy>());
}

// Returns the exception's reason, or the literal "built" when build() succeeds, so success and
// every failure compare the same way; it also asserts that every failure carries the name
// "NSInvalidArgumentException".
std::string buildError(const Builder& builder) {
  try {
    builder->build();
  } catch (const KavrelException& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    return e.reason();
  }
  return "built";
}

TEST(LogReporterConfigTest, MinimalBuilderGivesTheNineDefaults) {
  const auto config = complete()->build();
  EXPECT_EQ(config->serverUrl(), "https://log.kavrel.example/api/v1/log/report");
  EXPECT_EQ(config->batchSize(), 20);
  EXPECT_EQ(config->uploadIntervalMs(), 30000);
  EXPECT_EQ(config->maxNetworkRetryCount(), 3);
  EXPECT_EQ(config->maxUploadRetryCount(), 50);
  EXPECT_EQ(config->dataExpireMs(), 604800000);
  EXPECT_EQ(config->maxStoreEventCount(), 5000);
  EXPECT_EQ(config->maxStoreBytes(), 10485760);
  EXPECT_EQ(config->memoryBufferSize(), 50);
  EXPECT_EQ(config->memoryFlushIntervalMs(), 5000);
  EXPECT_EQ(config->eventObserver(), nullptr);
}

TEST(LogReporterConfigTest, ValidationReportsTheFirstFailingCheck) {
  struct Case {
    std::function<void(const Builder&)> change;
    const char* message;
  };
  // Order matters. The first case clears all three required settings but expects only the URL
  // message, and the third pairs a missing provider with batch size 0 but expects only the
  // provider message: validation stops at its first failure. The last case shows that retry counts
  // of 0 pass, since those two checks are ">= 0".
  const Case cases[] = {
      {[](const Builder& b) {
         b->withServerUrl("")->withCommonParamsProvider(nullptr)->withUploadPolicy(nullptr);
       },
       "serverUrl is required"},
      {[](const Builder& b) { b->withServerUrlProvider(nullptr); }, "serverUrl is required"},
      {[](const Builder& b) { b->withCommonParamsProvider(nullptr)->withBatchSize(0); },
       "commonParamsProvider is required"},
      {[](const Builder& b) { b->withUploadPolicy(nullptr); }, "uploadPolicy is required"},
      {[](const Builder& b) { b->withBatchSize(0); }, "batchSize must be > 0"},
      {[](const Builder& b) { b->withUploadIntervalMs(0); }, "uploadIntervalMs must be > 0"},
      {[](const Builder& b) { b->withMemoryBufferSize(-1); }, "memoryBufferSize must be > 0"},
      {[](const Builder& b) { b->withMemoryFlushIntervalMs(0); }, "memoryFlushIntervalMs must be > 0"},
      {[](const Builder& b) { b->withMaxNetworkRetryCount(-1); }, "maxNetworkRetryCount must be >= 0"},
      {[](const Builder& b) { b->withMaxUploadRetryCount(-1); }, "maxUploadRetryCount must be >= 0"},
      {[](const Builder& b) { b->withDataExpireMs(0); }, "dataExpireMs must be > 0"},
      {[](const Builder& b) { b->withMaxStoreEventCount(0); }, "maxStoreEventCount must be > 0"},
      {[](const Builder& b) { b->withMaxStoreBytes(0); }, "maxStoreBytes must be > 0"},
      {[](const Builder& b) { b->withMaxNetworkRetryCount(0)->withMaxUploadRetryCount(0); }, "built"},
  };
  for (const auto& c : cases) {
    // A fresh builder per case keeps one case's change from leaking into the next.
    auto builder = complete();
    c.change(builder);
    EXPECT_EQ(buildError(builder), c.message);
  }
}

struct State : KavrelAnalysisStateProvider {
  bool isStarted() override { return started; }
  bool started = false;
};

TEST(LogReporterConfigTest, AnalysisPolicyNeedsAStartedSdkAndThenFollowsTheRemoteSwitch) {
  kavrel::test::TestEnvironment env;
  auto state = std::make_shared<State>();
  int asked = 0;
  std::optional<bool> remote;
  // The reader counts its calls and answers `remote` when set, otherwise the default the policy
  // passes in.
  auto policy = KavrelAnalysisUploadPolicy::create(state, [&](const std::string& key, bool def) {
    ++asked;
    EXPECT_EQ(key, "analysis_upload_enabled");
    return remote.value_or(def);
  });
  remote = true;
  EXPECT_FALSE(policy->isUploadAllowed());
  // While the SDK is not started the policy answers false without calling the reader at all.
  EXPECT_EQ(asked, 0);
  state->started = true;
  EXPECT_TRUE(policy->isUploadAllowed());
  remote = false;
  EXPECT_FALSE(policy->isUploadAllowed());
  remote.reset();
  // With `remote` cleared the reader returns the policy's own default, so this true result shows
  // that default is true.
  EXPECT_TRUE(policy->isUploadAllowed());

  // Without a reader the shared remote configuration answers: the key is absent, uploads are allowed.
  EXPECT_TRUE(KavrelAnalysisUploadPolicy::create(state)->isUploadAllowed());
  // Creating the policy without a state provider is rejected up front.
  EXPECT_THROW(KavrelAnalysisUploadPolicy::create(nullptr), KavrelException);
}

}  // namespace
