/*
 * Keeps the process-wide tables of registered strategies and default creators behind one mutex. A
 * lookup checks registrations first. Otherwise it copies the creator out and runs it only after
 * the lock is released, so a creator that calls back into the factory cannot deadlock on the
 * non-recursive mutex. A process reset clears registrations and leaves creators in place.
 */
#include "Sources/Template/KavrelTemplateStrategyFactory.h"

#include <map>
#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Template/KavrelTemplateStrategy.h"

namespace {

struct Tables {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<KavrelTemplateStrategy>> registered;
  std::map<std::string, KavrelTemplateStrategyFactory::Creator> creators;
};

Tables& tables() {
  // The tables are allocated once and never freed, so static destruction never tears them down.
  // The reset hook is registered inside the same one-time initialiser, so it is added exactly
  // once.
  static auto* instance = [] {
    auto* created = new Tables();
    kavrel::platform::foundation::registerProcessReset([] { KavrelTemplateStrategyFactory::reset(); });
    return created;
  }();
  return *instance;
}

}  // namespace

void KavrelTemplateStrategyFactory::registerStrategy(std::shared_ptr<KavrelTemplateStrategy> strategy,
                                                     const std::string& adType) {
  if (!strategy || adType.empty()) return;
  auto& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.registered[adType] = std::move(strategy);
}

std::shared_ptr<KavrelTemplateStrategy> KavrelTemplateStrategyFactory::strategyForAdType(
    const std::string& adType) {
  if (adType.empty()) return nullptr;
  Creator creator;
  {
    auto& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (auto it = t.registered.find(adType); it != t.registered.end()) return it->second;
    if (auto it = t.creators.find(adType); it != t.creators.end()) creator = it->second;
  }
  // The created strategy is not stored, so two unregistered lookups of one name return two
  // different objects.
  return creator ? creator() : nullptr;
}

void KavrelTemplateStrategyFactory::reset() {
  auto& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.registered.clear();
}

void KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(const std::string& adType,
                                                                   Creator creator) {
  if (adType.empty() || !creator) return;
  auto& t = tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.creators[adType] = std::move(creator);
}
