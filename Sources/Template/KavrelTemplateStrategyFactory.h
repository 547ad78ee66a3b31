#pragma once

#include <functional>
#include <memory>
#include <string>

class KavrelTemplateStrategy;

// Hands out the strategy for an ad type. Two tables, both keyed by ad type name and guarded by one class
// lock, so every operation is safe from any thread (no creator runs while the lock is held):
//   - registrations (`registerStrategy`): a strategy object answered as it is, until replaced or reset;
//   - default creators: each strategy's own code adds the creator of its ad type
//     (KavrelBuiltInTemplateStrategies::registerAll in Strategies/ adds the library's), so this factory knows
//     no strategy class. A lookup without registration makes a new strategy with the creator.
class KavrelTemplateStrategyFactory {
 public:
  using Creator = std::function<std::shared_ptr<KavrelTemplateStrategy>()>;

  KavrelTemplateStrategyFactory() = delete;

  // Stores `strategy` under `adType`, replacing an earlier one; ignored for a null strategy or an empty
  // name.
  static void registerStrategy(std::shared_ptr<KavrelTemplateStrategy> strategy, const std::string& adType);
  // Null for an empty name; else the registered strategy, else a new one from the default creator of the
  // name, else null (unknown names, including "native_template" and "native_self_render").
  static std::shared_ptr<KavrelTemplateStrategy> strategyForAdType(const std::string& adType);
  // Removes every registration; default creators stay.
  static void reset();

  // Sets the default creator of `adType`, replacing an earlier one; ignored for an empty name or creator.
  static void registerDefaultStrategyCreator(const std::string& adType, Creator creator);
};
