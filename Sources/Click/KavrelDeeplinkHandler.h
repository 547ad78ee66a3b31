#pragma once

#include <memory>

#include "Sources/Click/KavrelInteractionHandler.h"

// The deeplink route ("deeplink"): universal link, deep link, then in-app landing pages, walked by one
// KavrelDeeplinkFlow per click (see there). Answers pending, or a failure ("clickContext is null", "all
// deeplink targets exhausted") when nothing could even start.
//
// A new handler serves each click; main thread.
class KavrelDeeplinkHandler final : public KavrelInteractionHandler {
 public:
  static std::shared_ptr<KavrelDeeplinkHandler> create();
  // Makes this the built-in route of "deeplink". Idempotent.
  static void registerRoute();

  std::shared_ptr<const KavrelClickResult> handleClickContext(
      const std::shared_ptr<const KavrelClickContext>& context,
      const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) override;
};
