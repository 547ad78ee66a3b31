#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Platform/Web/WebView.h"

namespace kavrel::platform::web::testing {

// Writes every delegate call into a journal:
//   "policy <type> <url>[ sub| new][ user]", "start #n", "finish #n", "failProvisional #n <code>",
//   "fail #n <code>"
// where n counts navigations in the order this delegate first saw them (1, 2, …). Policies come from
// `decide` (allow when empty); `hold` keeps the decision handlers instead of answering.
class RecordingDelegate : public NavigationDelegate {
 public:
  std::function<NavigationActionPolicy(const NavigationAction&)> decide;
  bool hold = false;
  std::vector<NavigationActionDecisionHandler> held;
  std::vector<NavigationAction> actions;
  std::vector<std::string> journal;
  // Runs after each did-finish / did-fail(-provisional) entry, for tests that act inside a callback.
  std::function<void(WebView&)> afterTerminal;

  static const char* typeName(NavigationType type) {
    switch (type) {
      case NavigationType::LinkActivated:
        return "link";
      case NavigationType::FormSubmitted:
        return "form";
      case NavigationType::BackForward:
        return "backForward";
      case NavigationType::Reload:
        return "reload";
      case NavigationType::FormResubmitted:
        return "formResubmit";
      case NavigationType::Other:
        return "other";
    }
    return "?";
  }

  void webViewDecidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                              NavigationActionDecisionHandler handler) override {
    actions.push_back(action);
    std::string entry = std::string("policy ") + typeName(action.navigationType) + " " + action.request.url;
    if (!action.targetFrame) entry += " new";
    if (action.targetFrame && !action.targetFrame->isMainFrame) entry += " sub";
    if (action.userActivated) entry += " user";
    journal.push_back(entry);
    if (hold) {
      held.push_back(std::move(handler));
      return;
    }
    handler(decide ? decide(action) : NavigationActionPolicy::Allow);
  }
  void webViewDidStartProvisionalNavigation(WebView&, const Navigation& navigation) override {
    journal.push_back("start " + id(navigation));
  }
  void webViewDidFinishNavigation(WebView& view, const Navigation& navigation) override {
    journal.push_back("finish " + id(navigation));
    terminal(view);
  }
  void webViewDidFailProvisionalNavigation(WebView& view, const Navigation& navigation,
                                           const foundation::Error& error) override {
    journal.push_back("failProvisional " + id(navigation) + " " + std::to_string(error.code));
    terminal(view);
  }
  void webViewDidFailNavigation(WebView& view, const Navigation& navigation,
                                const foundation::Error& error) override {
    journal.push_back("fail " + id(navigation) + " " + std::to_string(error.code));
    terminal(view);
  }

  size_t terminals = 0;
  std::vector<std::string> take() {
    auto out = std::move(journal);
    journal.clear();
    return out;
  }

 private:
  void terminal(WebView& view) {
    ++terminals;
    if (afterTerminal) afterTerminal(view);
  }
  std::string id(const Navigation& navigation) {
    auto [it, inserted] = ids_.emplace(navigation.identifier(), ids_.size() + 1);
    return "#" + std::to_string(it->second);
  }
  std::map<uint64_t, size_t> ids_;
};

}  // namespace kavrel::platform::web::testing
