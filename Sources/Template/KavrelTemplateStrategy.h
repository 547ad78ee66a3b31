#pragma once

#include <memory>
#include <string>
#include <utility>

namespace kavrel::platform::ui {
class View;
class ViewController;
}  // namespace kavrel::platform::ui

class KavrelAdDataReading;
class KavrelTemplateConfig;
class KavrelTemplateInflateResult;

// What a template is built for: the format's view controller or container view, or (native templates)
// another object of the format whose presence is all that counts. Empty when all three are null.
struct KavrelTemplateContext {
  std::shared_ptr<kavrel::platform::ui::View> view = nullptr;
  std::shared_ptr<kavrel::platform::ui::ViewController> viewController = nullptr;
  std::shared_ptr<const void> object = nullptr;

  static KavrelTemplateContext withView(std::shared_ptr<kavrel::platform::ui::View> view) {
    return {std::move(view), nullptr, nullptr};
  }
  static KavrelTemplateContext withViewController(
      std::shared_ptr<kavrel::platform::ui::ViewController> controller) {
    return {nullptr, std::move(controller), nullptr};
  }

  bool isEmpty() const { return !view && !viewController && !object; }
};

// Builds the view tree of one ad type in code and sets per-ad visibility. Strategies hold no state, so one
// instance may inflate and bind any number of templates. Main thread only.
class KavrelTemplateStrategy {
 public:
  virtual ~KavrelTemplateStrategy() = default;

  // A new inflate result whose root view and components are set, or null when the strategy cannot build
  // (empty context, empty orientation). `templateNumber` is the number asked for ("" when none); the
  // result names the layout actually built.
  virtual std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(
      const KavrelTemplateContext& context, const std::string& orientation,
      const std::string& templateNumber) = 0;
  // Sets per-ad visibility and content of the views before the engine binds texts and images. Null
  // arguments are allowed; what each strategy then leaves alone is in its header.
  virtual void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>& result,
                                 const std::shared_ptr<const KavrelAdDataReading>& adData,
                                 const std::shared_ptr<const KavrelTemplateConfig>& config) = 0;
  virtual std::string adType() const = 0;
  virtual bool supportsVideo() const = 0;
  virtual bool supportsCountdown() const = 0;
};
