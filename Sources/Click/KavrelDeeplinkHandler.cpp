/*
 * Builds one deeplink flow per click and returns whatever it answers at start.
 */
#include "Sources/Click/KavrelDeeplinkHandler.h"

#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelDeeplinkFlow.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelInteractionType.h"

std::shared_ptr<KavrelDeeplinkHandler> KavrelDeeplinkHandler::create() {
  return std::make_shared<KavrelDeeplinkHandler>();
}

// The maker creates a fresh handler for every click.
void KavrelDeeplinkHandler::registerRoute() {
  KavrelInteractionHandlerFactory::registerBuiltInRoute(KavrelInteractionTypeDeeplink,
                                                        [] { return create(); });
}

std::shared_ptr<const KavrelClickResult> KavrelDeeplinkHandler::handleClickContext(
    const std::shared_ptr<const KavrelClickContext>& context,
    const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  // A null context fails before any flow is created, so nothing is delivered later.
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  // The flow keeps itself alive through its completions, so this handler does not need to hold it.
  return KavrelDeeplinkFlow::create(context, outcomeCallback)->start();
}
