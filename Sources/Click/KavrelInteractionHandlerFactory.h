#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KavrelInteractionHandler;

// Makes the route handler of a click by its interaction type. Two tables, both keyed by the normalised
// type (an empty, absent or unknown type is "browser"):
// - the built-in routes: each route of the library registers its own maker through
//   `registerBuiltInRoute`; `registerBuiltInRoutes` lists them and runs lazily before the first handler
//   is made, so this class depends on no route. A type without a built-in route ("apk_download", or a
//   route not in the library) gets no handler, which the click manager reports as a failure.
// - the creators: replacements of a route for one type, registered by `registerCreator` (tests); a creator
//   wins over the built-in route of its type.
//
// Class methods only; any thread. Both tables are guarded by a class lock; makers and creators run after
// it is released, and what they throw yields no handler.
class KavrelInteractionHandlerFactory {
 public:
  using Creator = std::function<std::shared_ptr<KavrelInteractionHandler>()>;

  KavrelInteractionHandlerFactory() = delete;

  // A new handler for the type: its creator when one is registered, else its built-in route. Null when
  // there is neither or when the creator throws.
  static std::shared_ptr<KavrelInteractionHandler> createWithInteractionType(
      const std::optional<std::string>& interactionType);
  // Stores `creator` for the normalised type (so an unknown type replaces the browser route); an empty
  // creator removes the entry.
  static void registerCreator(Creator creator, const std::optional<std::string>& interactionType);
  // The built-in route of the normalised type; null when there is none or its maker throws.
  static std::shared_ptr<KavrelInteractionHandler> createDefaultHandlerWithInteractionType(
      const std::optional<std::string>& interactionType);
  // Empties the creator table; the built-in routes stay.
  static void resetForTesting();

  // Makes `maker` the built-in route of the normalised type, replacing an earlier one (registering the
  // same route twice changes nothing); an empty maker removes it. Called by each route's own registration.
  static void registerBuiltInRoute(const std::optional<std::string>& interactionType, Creator maker);
  // Registers every built-in route of the library. Runs by itself before the first handler is made; may
  // also be called at start-up, and again at any time without effect.
  static void registerBuiltInRoutes();
};
