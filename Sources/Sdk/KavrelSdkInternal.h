#pragma once

#include <KavrelAdSDK/KavrelSdk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

class KavrelRequestQueue;

// The library's side of the facade: the buyer-id derivation, the class helpers, the values tests replace
// and the resets. Class methods only; each is thread-safe.
class KavrelSdkInternal {
 public:
  KavrelSdkInternal() = delete;

  // The buyer id of `sdk`, deriving and storing it when there is none yet. `config` null means the
  // accepted one. Nothing in NOT_INITIALIZED, or when a destroy came in while deriving.
  static std::optional<std::string> ensureBuyerIdWithConfig(
      KavrelSdk& sdk, const std::shared_ptr<const KavrelSdkConfig>& config);
  // A candidate id for `config` (never empty); never throws: a failure gives the fallback id.
  static std::string generateBuyerIdWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config);

  // True for a string that is empty after trimming white space and line breaks.
  static bool kavrel_isBlank(std::string_view text);
  // The trimmed copy.
  static std::string kavrel_trimmedString(std::string_view text);
  // The wall clock in ms since 1970 (the process clock, so tests control it).
  static int64_t kavrel_currentTimeMs();
  // The fallback buyer id: the replaceable generator's trimmed result when it is not empty, else a new
  // UUID without "-" in lower case.
  static std::string kavrel_generateBuyerIdFallback();

  // Back to NOT_INITIALIZED with every field of `sdk` and every replaceable value cleared; touches no
  // other service. The shared instance's is registered with the process resets.
  static void reset(KavrelSdk& sdk);

  // --- process-wide replaceable values (for tests); each null/empty restores the default ---

  // The request queue handed to the remote configuration manager (null: the shared request queue).
  static void setRemoteConfigRequestQueueForTesting(std::shared_ptr<KavrelRequestQueue> queue);
  // The bundle id used for the buyer id instead of the device's.
  static void setBuyerIdBundleIdForTesting(std::optional<std::string> bundleId);
  // The generator of the fallback buyer id.
  static void setBuyerIdFallbackGeneratorForTesting(std::function<std::string()> generator);

  // Puts `sdk` into `state` with `config`, for tests of the readers. Not for the library's own use.
  static void setStateForTesting(KavrelSdk& sdk, int64_t state,
                                 std::shared_ptr<const KavrelSdkConfig> config);
};

// The form of a bid result's user info value that the monitor sends: null stays null, strings, numbers
// and booleans stay; below depth 8 an object keeps its non-empty keys with converted values and an array
// its converted elements; a container at depth 8 or deeper becomes its compact JSON text. Depth 0 is the
// user info itself.
nlohmann::json KavrelBidSerializableValue(const nlohmann::json& value, int64_t depth);
