#pragma once

#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/Services/URLOpener.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Platform/Web/ScriptedWebPageLoader.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::test {

// Records the outcomes a route delivers, in order, as "success" or "failure <message>".
struct OutcomeRecorder : KavrelClickOutcomeCallback {
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>&,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    outcomes.push_back(result->isSuccess() ? "success" : "failure " + result->message().value_or(""));
  }
  std::vector<std::string> outcomes;
};

// The common stage of the click-route suites: debug mode with the audit events captured, a scripted
// system opener and web page loader, and (on request) a key window with a root view controller on screen.
class ClickRouteTest : public ::testing::Test {
 protected:
  ClickRouteTest() {
    platform::services::setURLOpener(system_);
    platform::web::setWebPageLoader(pages_);
    KavrelLogger::setDebugMode(true);
    KavrelLogger::setOutputHandler([this](int64_t, const std::string& tag, const std::string& message) {
      if (tag != "KavrelSdk.Audit") return;
      std::lock_guard lock(mutex_);
      events_.push_back(nlohmann::json::parse(message));
    });
  }

  // A key window showing a plain root view controller, which the routes present from.
  std::shared_ptr<platform::ui::ViewController> showWindow() {
    window_ = platform::ui::Window::create();
    root_ = platform::ui::ViewController::create();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    return root_;
  }

  static std::shared_ptr<KavrelClickContextBuilder> click() {
    return KavrelClickContext::builder()->withAdId("ad-7")->withSlotId("slot-7")->withAdType("interstitial");
  }

  std::vector<nlohmann::json> events(const std::string& name = "") {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& event : events_) {
      if (name.empty() || event["event_name"] == name) out.push_back(event);
    }
    return out;
  }
  std::vector<std::string> eventNames() {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event["event_name"]);
    return names;
  }

  TestEnvironment env_;
  std::shared_ptr<platform::services::ScriptedURLOpener> system_ =
      std::make_shared<platform::services::ScriptedURLOpener>();
  std::shared_ptr<platform::web::ScriptedWebPageLoader> pages_ =
      std::make_shared<platform::web::ScriptedWebPageLoader>();
  std::shared_ptr<OutcomeRecorder> outcome_ = std::make_shared<OutcomeRecorder>();
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<platform::ui::ViewController> root_;

 private:
  std::mutex mutex_;
  std::vector<nlohmann::json> events_;
};

}  // namespace kavrel::test
