#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Sources/Click/KavrelInteractionHandler.h"

class KavrelWeChatMiniProgramAdapter;

// The mini-program route ("wechat_mini_program"): launches the ad's WeChat mini program through the
// WeChat OpenSDK when the host registered one and WeChat is there, else (or when WeChat refused the
// request) opens the fallback URL, then the click URL (tag "WeChatMiniProgramHandler"). An accepted
// launch settles the click: no URL is opened after it. Never pending. Failures: "clickContext is null",
// "interaction type is not wechat_mini_program", "all wechat_mini_program targets exhausted". Audit
// events: "wechat_open" and "wechat_open_result" around a launch, and the opener's.
//
// A new handler serves each click; main thread. The test adapter is process-wide, guarded by a class
// lock.
class KavrelWeChatMiniProgramHandler final : public KavrelInteractionHandler {
 public:
  using Result = std::shared_ptr<const KavrelClickResult>;
  using Context = std::shared_ptr<const KavrelClickContext>;

  static std::shared_ptr<KavrelWeChatMiniProgramHandler> create();
  // Makes this the built-in route of "wechat_mini_program". Idempotent.
  static void registerRoute();

  Result handleClickContext(const Context& context,
                            const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) override;

  // The test adapter when one is in force (a new runtime adapter when it is null), else a new runtime
  // adapter.
  std::shared_ptr<KavrelWeChatMiniProgramAdapter> adapter() const;
  Result openFallbackTargetsForClickContext(const Context& context);
  // The trimmed path ("pages/index/index" when blank) with the trimmed query joined by "?" or, when the
  // path already has one, "&".
  static std::string miniProgramPathFromContext(const Context& context);
  // Trimmed, any case: "develop" 1, "trial" 2, anything else (or nothing) 0.
  static int64_t envVersionFromString(const std::optional<std::string>& envVersion);
  // Trimmed of white space and line breaks; "" for nothing.
  static std::string trimmedString(const std::optional<std::string>& text);

  static void setAdapterForTesting(std::shared_ptr<KavrelWeChatMiniProgramAdapter> adapter);
  static void resetAdapterForTesting();
};
