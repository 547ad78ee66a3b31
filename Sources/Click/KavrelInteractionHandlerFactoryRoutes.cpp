// The built-in click routes. Each route registers its own maker; adding a route to the library means
// adding its registration here.
#include "Sources/Click/KavrelBrowserHandler.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"

void KavrelInteractionHandlerFactory::registerBuiltInRoutes() { KavrelBrowserHandler::registerRoute(); }
