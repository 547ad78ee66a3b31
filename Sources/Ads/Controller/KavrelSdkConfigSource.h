#pragma once

#include <functional>
#include <memory>

class KavrelSdkConfig;

// Where the ad controllers read the SDK's accepted configuration: every load starts by asking it, and
// refuses with "not initialised" when there is none. The SDK facade sits above the controllers, so it
// installs its reader here when it is first created; until then there is no configuration.
//
// Class methods only; any thread. The installed reader is called outside the source's lock and must be
// safe from any thread.
class KavrelSdkConfigSource {
 public:
  using Reader = std::function<std::shared_ptr<const KavrelSdkConfig>()>;

  KavrelSdkConfigSource() = delete;

  // Replaces the reader (an empty one removes it). The facade installs one for the life of the process.
  static void install(Reader reader);
  // The accepted configuration; null without a reader, when the reader answers none, or when it throws.
  static std::shared_ptr<const KavrelSdkConfig> currentConfig();
};
