/*
 * Checks the retry policy's delay and timeout arithmetic, and how the loader picks its retry
 * limit, request timeout and retry delay. Delay cases go through afterRetries, which builds a
 * fresh policy, sets its base delay and records the given number of attempts. The loader cases
 * change process-wide remote and runtime configuration, and the runtime configuration is reset
 * before the test ends.
 */
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Loading/KavrelAdRetryPolicy.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

// Holds a test environment for the length of each test.
class AdRetryPolicyTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// Builds a policy whose retry count equals `retries`, so the delay formula can be read for any
// count.
KavrelAdRetryPolicy afterRetries(int64_t retries, int64_t baseDelayMs) {
  // The timeout of 1000 and the limit of 10 play no part in the delay. Attempts past the limit are
  // still counted, which the 200-retry case relies on.
  KavrelAdRetryPolicy policy(1000, 10);
  policy.updateBaseDelayMs(baseDelayMs);
  for (int64_t i = 0; i < retries; ++i) policy.recordRetryAttempt();
  return policy;
}

// For n ≥ 1 retries and a base b > 0, the expected delay is b·2^(n−1) plus the jitter clamped into
// [0, b−1], topped at 3000. For example, 3 retries at base 300 with jitter 299 give 1200 + 299 =
// 1499, while 5 retries would give 4800 and yield 3000.
TEST_F(AdRetryPolicyTest, DelayFormulaTable) {
  struct Case {
    int64_t retries, base, jitter, expected;
  } cases[] = {
      {0, 300, 100, 0},    // nothing counted yet
      {1, 300, 500, 599},  // jitter clamped to 299
      {1, 300, -20, 300},  // and to 0
      {2, 300, 0, 600},     {3, 300, 299, 1499}, {4, 300, 0, 2400},
      {4, 300, 299, 2699},  {5, 300, 0, 3000},  // capped
      {1, 1500, 299, 1799}, {2, 1500, 0, 3000},  {1, 3000, 0, 3000},
      {1, 0, 250, 0},                             // base 0 retries at once, without jitter
      {1, -1, 250, 0},      {200, 300, 0, 3000},  // 2^199 overflows nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(afterRetries(c.retries, c.base).retryDelayMsWithJitterMs(c.jitter), c.expected)
        << c.retries << " retries, base " << c.base << ", jitter " << c.jitter;
  }
  // Without an explicit jitter, one retry at base 300 must land in 300..599; it is sampled 50
  // times because the jitter varies.
  for (int i = 0; i < 50; ++i) {
    const int64_t delay = afterRetries(1, 300).retryDelayMs();
    EXPECT_GE(delay, 300);
    EXPECT_LE(delay, 599);
  }
}

TEST_F(AdRetryPolicyTest, RetriesAreCountedAndTimeoutDoublesWithoutOverflow) {
  // A limit of 2: each recorded attempt doubles the timeout (3000, then 6000, then 12000).
  // recordRetryAttempt answers true while the count is within the limit; the third attempt answers
  // false but is still counted.
  KavrelAdRetryPolicy policy(3000, 2);
  EXPECT_TRUE(policy.recordRetryAttempt());
  EXPECT_EQ(policy.currentTimeoutMs(), 6000);
  EXPECT_TRUE(policy.recordRetryAttempt());
  EXPECT_EQ(policy.currentTimeoutMs(), 12000);
  EXPECT_FALSE(policy.recordRetryAttempt());
  EXPECT_EQ(policy.currentRetryCount(), 3);

  const int64_t max = std::numeric_limits<int64_t>::max();
  // Doubling max/2+1 would exceed int64, so the timeout saturates at max and stays there on later
  // attempts.
  KavrelAdRetryPolicy huge(max / 2 + 1, 5);
  huge.recordRetryAttempt();
  EXPECT_EQ(huge.currentTimeoutMs(), max);
  huge.recordRetryAttempt();
  EXPECT_EQ(huge.currentTimeoutMs(), max);
  // With a limit of 0, even the first attempt is refused.
  KavrelAdRetryPolicy none(1000, 0);
  EXPECT_FALSE(none.recordRetryAttempt());
}

// The precedence is a usable remote value first, then the runtime snapshot, then the built-in
// table.
TEST_F(AdRetryPolicyTest, LoaderLimitsComeFromRemoteThenRuntimeConfig) {
  EXPECT_EQ(KavrelAdLoader::maxRetries(), 1);  // the built-in table while nothing is loaded
  EXPECT_EQ(KavrelAdLoader::timeoutMsForSlotId("s1"), 5000);
  // Applying the snapshot raises the slot timeout from the built-in 5000 to 8000.
  KavrelSdkRuntimeConfig::applySnapshot(KavrelSdkRuntimeConfigSnapshot::create(5000, 8000, true, true));
  EXPECT_EQ(KavrelAdLoader::timeoutMsForSlotId("s1"), 8000);

  auto manager = KavrelRemoteConfigManager::sharedManager();
  // A negative retry count is clamped to 0, and a positive request_timeout overrides the runtime
  // value.
  manager->applyConfigDictionaryForTesting({{"max_retry_count", -2}, {"request_timeout", 3000}});
  EXPECT_EQ(KavrelAdLoader::maxRetries(), 0);
  EXPECT_EQ(KavrelAdLoader::timeoutMsForSlotId("s1"), 3000);
  // A request_timeout of 0 is not taken, so the timeout falls back to the runtime 8000.
  manager->applyConfigDictionaryForTesting({{"max_retry_count", 1}, {"request_timeout", 0}});
  EXPECT_EQ(KavrelAdLoader::maxRetries(), 1);
  EXPECT_EQ(KavrelAdLoader::timeoutMsForSlotId("s1"), 8000);
  // A loaded config that lacks max_retry_count gives 3. This differs from the 1 that is returned
  // before anything is loaded.
  manager->applyConfigDictionaryForTesting({{"other", 1}});
  EXPECT_EQ(KavrelAdLoader::maxRetries(), 3);  // loaded without the key: the loader's own default
  // Restores the runtime configuration so that later tests see the built-in values.
  KavrelSdkRuntimeConfig::reset();
}

TEST_F(AdRetryPolicyTest, RetryDelayOverrideWinsWhenNotNegative) {
  KavrelAdRetryPolicy policy = afterRetries(1, 300);
  // An override of 0 is not negative, so it wins even though the policy alone would give at least
  // 300.
  KavrelAdLoader::configureForTestingWithRequestQueue(nullptr, nullptr, 0);
  EXPECT_EQ(KavrelAdLoader::retryDelayMsForPolicy(policy), 0);
  // An override of -1 is ignored, so the policy's own jittered delay is used.
  KavrelAdLoader::configureForTestingWithRequestQueue(nullptr, nullptr, -1);
  EXPECT_GE(KavrelAdLoader::retryDelayMsForPolicy(policy), 300);
}

}  // namespace
