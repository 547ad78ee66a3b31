#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "Platform/Web/Navigation.h"

namespace kavrel::platform::web {

class WebView;
class UserContentController;

// WKUserScriptInjectionTime.
enum class UserScriptInjectionTime { AtDocumentStart = 0, AtDocumentEnd = 1 };

// WKUserScript. The Linux web view runs no JavaScript: scripts are kept so the host and tests can see
// what a page would get.
struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentEnd;
  bool forMainFrameOnly = true;
  bool operator==(const UserScript&) const = default;
};

// WKScriptMessage: what a page posted to a handler (window.webkit.messageHandlers.<name>.postMessage).
// The body is the posted value as JSON (string, number, boolean, null, array or object).
class ScriptMessage {
 public:
  ScriptMessage(std::string name, const nlohmann::json& body, std::weak_ptr<WebView> webView,
                FrameInfo frameInfo = {});
  const std::string& name() const { return name_; }
  const nlohmann::json& body() const { return *body_; }
  // The frame whose script posted it.
  const FrameInfo& frameInfo() const { return frameInfo_; }
  // The web view whose page posted it; null once it is gone.
  std::shared_ptr<WebView> webView() const { return webView_.lock(); }

 private:
  std::string name_;
  std::shared_ptr<const nlohmann::json> body_;
  std::weak_ptr<WebView> webView_;
  FrameInfo frameInfo_;
};

// WKScriptMessageHandler. Called on the main queue.
class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler() = default;
  virtual void userContentControllerDidReceiveScriptMessage(UserContentController& controller,
                                                            const ScriptMessage& message) = 0;
};

// WKUserContentController: the user scripts and script message handlers of the web views configured with
// it (it may be shared). Holds its handlers strongly, as the system does, so a handler that owns the
// web view makes a cycle unless it is removed. Main thread only.
class UserContentController {
 public:
  static std::shared_ptr<UserContentController> create() { return std::make_shared<UserContentController>(); }

  void addUserScript(UserScript script) { userScripts_.push_back(std::move(script)); }
  const std::vector<UserScript>& userScripts() const { return userScripts_; }
  void removeAllUserScripts() { userScripts_.clear(); }

  // Registers `handler` for messages posted under `name`. Returns false and changes nothing for a null
  // handler or a name already taken (the system raises there).
  bool addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, const std::string& name);
  void removeScriptMessageHandlerForName(const std::string& name) { handlers_.erase(name); }
  void removeAllScriptMessageHandlers() { handlers_.clear(); }
  // The handler registered under `name`, or null.
  std::shared_ptr<ScriptMessageHandler> scriptMessageHandlerForName(const std::string& name) const;

 private:
  std::vector<UserScript> userScripts_;
  std::map<std::string, std::shared_ptr<ScriptMessageHandler>> handlers_;
};

// WKWebsiteDataStore. The Linux web view keeps no website data (cookies, storage, caches) at all, so the
// two kinds differ only in what `isPersistent` says. Any thread.
class WebsiteDataStore {
 public:
  // The process's persistent store; the same object on every call.
  static std::shared_ptr<WebsiteDataStore> defaultDataStore();
  // A new store whose data would live only in memory.
  static std::shared_ptr<WebsiteDataStore> nonPersistentDataStore();
  bool isPersistent() const { return persistent_; }

  explicit WebsiteDataStore(bool persistent) : persistent_(persistent) {}

 private:
  bool persistent_;
};

// WKWebViewConfiguration. A value: a web view keeps a copy of the configuration it was made with, and
// copies share the content controller and data store (as the system's copy does).
struct WebViewConfiguration {
  WebViewConfiguration();

  std::shared_ptr<UserContentController> userContentController;
  // The default (persistent) store unless replaced.
  std::shared_ptr<WebsiteDataStore> websiteDataStore;
  // WKWebpagePreferences.allowsContentJavaScript and WKPreferences.javaScriptCanOpenWindowsAutomatically:
  // recorded for the host; the Linux web view runs no script either way.
  bool allowsContentJavaScript = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
};

}  // namespace kavrel::platform::web
