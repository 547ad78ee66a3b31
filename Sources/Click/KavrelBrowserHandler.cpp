/*
 * Opens a click's URL in the browser after normalising it to an http or https URL; the outcome
 * callback is ignored and every result is settled at once.
 */
#include "Sources/Click/KavrelBrowserHandler.h"

#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelClickTargetOpener.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Click/KavrelUrlPolicy.h"

std::shared_ptr<KavrelBrowserHandler> KavrelBrowserHandler::create() {
  return std::make_shared<KavrelBrowserHandler>();
}

void KavrelBrowserHandler::registerRoute() {
  KavrelInteractionHandlerFactory::registerBuiltInRoute(KavrelInteractionTypeBrowser,
                                                        [] { return create(); });
}

std::shared_ptr<const KavrelClickResult> KavrelBrowserHandler::handleClickContext(
    const std::shared_ptr<const KavrelClickContext>& context,
    const std::shared_ptr<KavrelClickOutcomeCallback>&) {
  // A null context yields a nullopt URL, so it fails on the URL check before the context check is
  // reached.
  return handleClickContext(context, context ? context->clickUrl() : std::nullopt);
}

std::shared_ptr<const KavrelClickResult> KavrelBrowserHandler::handleClickContext(
    const std::shared_ptr<const KavrelClickContext>& context, const std::optional<std::string>& urlString) {
  auto url = KavrelUrlPolicy::normalizeHttpOrHttpsURL(urlString);
  if (!url) return KavrelClickResult::failureWithMessage("clickUrl is empty or unsupported");
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  // Opens the normalised URL rather than the raw string.
  return KavrelClickTargetOpener::openURLString(url, "BrowserHandler", "click_url", context);
}
