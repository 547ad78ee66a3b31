#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"

namespace kavrel::platform::web {

class WebView;

// WKNavigationType, with the system's values.
enum class NavigationType {
  LinkActivated = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = -1,
};

// WKNavigationActionPolicy, with the system's values.
enum class NavigationActionPolicy { Cancel = 0, Allow = 1 };

// WKFrameInfo, as far as policies look at it.
struct FrameInfo {
  bool isMainFrame = true;
  bool operator==(const FrameInfo&) const = default;
};

// WKNavigationAction: what a navigation wants to do, asked about before it happens.
struct NavigationAction {
  net::URLRequest request;
  NavigationType navigationType = NavigationType::Other;
  // The frame to navigate; nothing when the page asks for a new window (target="_blank", window.open).
  std::optional<FrameInfo> targetFrame = FrameInfo{};
  // Whether a user gesture started it (a tap on a link or a button).
  bool userActivated = false;
};

// The decision for one action. Call it once, on any thread, now or later; the navigation waits for it.
// Later calls are ignored. Dropping every copy without calling it cancels the navigation.
using NavigationActionDecisionHandler = std::function<void(NavigationActionPolicy)>;

// WKNavigation: the identity of one main-frame navigation from its policy check to its end. A server
// redirect stays within the same navigation.
class Navigation {
 public:
  explicit Navigation(uint64_t identifier) : identifier_(identifier) {}
  // Unique within the process.
  uint64_t identifier() const { return identifier_; }

 private:
  uint64_t identifier_;
};

// WKNavigationDelegate: every method optional. Held weakly by the web view and called on the main queue,
// always from a task of its own (never inside a WebView call such as `load` or `stopLoading`), so the
// delegate may call the web view back or drop it.
//
// A main-frame navigation goes: policy (for the first request and again for each server redirect) ->
// did-start-provisional (once, after the first "allow") -> did-finish, or did-fail-provisional when no
// answer came (transport error, a redirect cancelled by policy, stopped or replaced: the last two with
// NSURLErrorCancelled), or did-fail when it failed after the page was committed. A navigation cancelled by
// its first policy check reports nothing else. HTTP error statuses (404, 500) still finish.
class NavigationDelegate {
 public:
  virtual ~NavigationDelegate() = default;
  // The default allows.
  virtual void webViewDecidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                      NavigationActionDecisionHandler decisionHandler) {
    decisionHandler(NavigationActionPolicy::Allow);
  }
  virtual void webViewDidStartProvisionalNavigation(WebView& webView, const Navigation& navigation) {}
  virtual void webViewDidFinishNavigation(WebView& webView, const Navigation& navigation) {}
  virtual void webViewDidFailProvisionalNavigation(WebView& webView, const Navigation& navigation,
                                                   const foundation::Error& error) {}
  virtual void webViewDidFailNavigation(WebView& webView, const Navigation& navigation,
                                        const foundation::Error& error) {}
};

}  // namespace kavrel::platform::web
