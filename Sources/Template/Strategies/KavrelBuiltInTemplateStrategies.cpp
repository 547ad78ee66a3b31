/*
 * Registers the default creator of each of the six built-in ad-type strategies with the strategy
 * factory, so that the registrations run a single time per process.
 */
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"

#include <mutex>

#include "Sources/Template/Strategies/KavrelBannerTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelEndCardTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelInterstitialTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelNativeTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"
#include "Sources/Template/Strategies/KavrelSplashTemplateStrategy.h"

void KavrelBuiltInTemplateStrategies::registerAll() {
  static std::once_flag once;
  // Concurrent first callers wait until the lambda finishes, so no caller returns before every
  // creator is registered.
  std::call_once(once, [] {
    KavrelRewardVideoTemplateStrategy::registerDefaultCreator();
    KavrelBannerTemplateStrategy::registerDefaultCreator();
    KavrelEndCardTemplateStrategy::registerDefaultCreator();
    KavrelInterstitialTemplateStrategy::registerDefaultCreator();
    KavrelSplashTemplateStrategy::registerDefaultCreator();
    KavrelNativeTemplateStrategy::registerDefaultCreator();
  });
}
