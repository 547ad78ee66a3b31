#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Sources/Click/KavrelInteractionHandler.h"

// The browser route: opens the ad's click URL, which must be a web URL, in the system browser through the
// target opener (tag "BrowserHandler", field "click_url"). Always settled at once: success once the system
// took the request; the outcome callback is not used. Failures: "clickUrl is empty or unsupported",
// "clickContext is null", or the opener's "click_url …" failures.
//
// A new handler serves each click; main thread.
class KavrelBrowserHandler final : public KavrelInteractionHandler {
 public:
  static std::shared_ptr<KavrelBrowserHandler> create();
  // Makes this the built-in route of "browser" (and so of every unknown type). Idempotent.
  static void registerRoute();

  std::shared_ptr<const KavrelClickResult> handleClickContext(
      const std::shared_ptr<const KavrelClickContext>& context,
      const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) override;
  // Opens `urlString` for the click.
  std::shared_ptr<const KavrelClickResult> handleClickContext(
      const std::shared_ptr<const KavrelClickContext>& context, const std::optional<std::string>& urlString);
};
