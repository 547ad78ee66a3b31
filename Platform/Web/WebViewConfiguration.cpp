/*
 * Implements the script message, the content controller's name-to-handler table and the website
 * data stores; each default configuration gets a new content controller but shares the one
 * process-wide persistent store.
 */
#include "Platform/Web/WebViewConfiguration.h"

#include <nlohmann/json.hpp>

namespace kavrel::platform::web {

// The body is copied once into a shared const JSON value, so copies of a message share it.
ScriptMessage::ScriptMessage(std::string name, const nlohmann::json& body, std::weak_ptr<WebView> webView,
                             FrameInfo frameInfo)
    : name_(std::move(name)),
      body_(std::make_shared<const nlohmann::json>(body)),
      webView_(std::move(webView)),
      frameInfo_(frameInfo) {}

bool UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler,
                                                    const std::string& name) {
  if (!handler) return false;
  // `emplace` never overwrites, so `.second` is false when the name is already taken and the old
  // handler stays.
  return handlers_.emplace(name, std::move(handler)).second;
}

std::shared_ptr<ScriptMessageHandler> UserContentController::scriptMessageHandlerForName(
    const std::string& name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second;
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() {
  // Leaked: the process's store outlives every web view, also those torn down at exit.
  static const auto& store = *new std::shared_ptr<WebsiteDataStore>(std::make_shared<WebsiteDataStore>(true));
  return store;
}

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistentDataStore() {
  // Each call makes a distinct store.
  return std::make_shared<WebsiteDataStore>(false);
}

WebViewConfiguration::WebViewConfiguration()
    : userContentController(UserContentController::create()),
      websiteDataStore(WebsiteDataStore::defaultDataStore()) {}

}  // namespace kavrel::platform::web
