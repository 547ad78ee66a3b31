#pragma once

// Makes KavrelTemplateStrategyFactory know the library's own strategies: each one adds the default creator
// of its ad type. A strategy added to the library adds its line to `registerAll`. Any thread.
class KavrelBuiltInTemplateStrategies {
 public:
  KavrelBuiltInTemplateStrategies() = delete;
  // Registers every built-in default creator once per process; later calls do nothing.
  static void registerAll();
};
