// The built-in click routes. Each route registers its own maker; adding a route to the library means
// adding its registration here.
#include "Sources/Click/KavrelAppStoreHandler.h"
#include "Sources/Click/KavrelBrowserHandler.h"
#include "Sources/Click/KavrelDeeplinkHandler.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelWeChatMiniProgramHandler.h"
#include "Sources/Click/KavrelWebViewHandler.h"

void KavrelInteractionHandlerFactory::registerBuiltInRoutes() {
  KavrelBrowserHandler::registerRoute();
  KavrelWebViewHandler::registerRoute();
  KavrelDeeplinkHandler::registerRoute();
  KavrelAppStoreHandler::registerRoute();
  KavrelWeChatMiniProgramHandler::registerRoute();
}
