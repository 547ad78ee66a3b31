/*
 * Keeps the two handler tables in one process-wide registry guarded by one mutex. The built-in
 * table is filled lazily by ensureBuiltInRoutes before its first lookup. Lookups copy the maker
 * out under the lock and run it only after the lock is released.
 */
#include "Sources/Click/KavrelInteractionHandlerFactory.h"

#include <map>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionType.h"

using Creator = KavrelInteractionHandlerFactory::Creator;

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, Creator> creators;
  std::map<std::string, Creator> builtInRoutes;
  bool builtInRoutesRegistered = false;
};

// The registry is allocated once and never freed, so it stays usable during static destruction.
// The process reset clears both tables and the flag, so the built-in routes register again on next
// use.
Registry& registry() {
  static Registry* const instance = [] {
    auto* made = new Registry();
    kavrel::platform::foundation::registerProcessReset([made] {
      std::lock_guard lock(made->mutex);
      made->creators.clear();
      made->builtInRoutes.clear();
      made->builtInRoutesRegistered = false;
    });
    return made;
  }();
  return *instance;
}

void ensureBuiltInRoutes() {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (r.builtInRoutesRegistered) return;
  }
  // Outside the lock: each route registers through the locked entry. Two threads racing here register the
  // same makers twice, which changes nothing.
  KavrelInteractionHandlerFactory::registerBuiltInRoutes();
  // The flag is set only after registration, so a thread that sees it set also finds the routes.
  std::lock_guard lock(r.mutex);
  r.builtInRoutesRegistered = true;
}

// The pointer to member selects one of the two tables. A missing type yields an empty Creator,
// which make turns into null.
Creator lookUp(std::map<std::string, Creator> Registry::*table, const std::string& type) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto found = (r.*table).find(type);
  return found != (r.*table).end() ? found->second : Creator();
}

void store(std::map<std::string, Creator> Registry::*table, const std::string& type, Creator maker) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (maker) {
    (r.*table)[type] = std::move(maker);
  } else {
    (r.*table).erase(type);
  }
}

// Turns an empty maker, or one that throws, into a null handler.
std::shared_ptr<KavrelInteractionHandler> make(const Creator& maker) {
  if (!maker) return nullptr;
  try {
    return maker();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

std::shared_ptr<KavrelInteractionHandler> KavrelInteractionHandlerFactory::createWithInteractionType(
    const std::optional<std::string>& interactionType) {
  // Normalised once here. An unknown type such as "video" becomes "browser", so it picks up the
  // browser creator or the browser built-in route.
  const std::string type = KavrelInteractionType::fromString(interactionType);
  if (Creator creator = lookUp(&Registry::creators, type)) return make(creator);
  return createDefaultHandlerWithInteractionType(type);
}

void KavrelInteractionHandlerFactory::registerCreator(Creator creator,
                                                      const std::optional<std::string>& interactionType) {
  store(&Registry::creators, KavrelInteractionType::fromString(interactionType), std::move(creator));
}

std::shared_ptr<KavrelInteractionHandler>
KavrelInteractionHandlerFactory::createDefaultHandlerWithInteractionType(
    const std::optional<std::string>& interactionType) {
  ensureBuiltInRoutes();
  return make(lookUp(&Registry::builtInRoutes, KavrelInteractionType::fromString(interactionType)));
}

// The built-in table and its flag are not touched.
void KavrelInteractionHandlerFactory::resetForTesting() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.creators.clear();
}

void KavrelInteractionHandlerFactory::registerBuiltInRoute(const std::optional<std::string>& interactionType,
                                                           Creator maker) {
  store(&Registry::builtInRoutes, KavrelInteractionType::fromString(interactionType), std::move(maker));
}
