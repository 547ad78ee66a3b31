/*
 * Routes mini-program clicks. handleClickContext checks the context, asks the adapter whether
 * WeChat can launch, and tries the launch with the app id, path and env version built by the
 * static helpers. It falls back to the fallback URL and then the click URL through
 * KavrelClickTargetOpener when no launch was tried or the launch failed. The adapter comes from a
 * process-wide test slot when one is set, else a fresh runtime adapter for each call. The slot is
 * guarded by its own mutex and cleared on process reset.
 */
#include "Sources/Click/KavrelWeChatMiniProgramHandler.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Click/KavrelClickAudit.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelClickTargetOpener.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Click/KavrelWeChatOpenSDKRuntimeAdapter.h"

namespace foundation = kavrel::platform::foundation;
using Result = KavrelWeChatMiniProgramHandler::Result;
using Context = KavrelWeChatMiniProgramHandler::Context;

namespace {

constexpr const char* kTag = "WeChatMiniProgramHandler";
constexpr const char* kRoute = "wechat_mini_program";

// `inForce` marks that a test set the slot; adapter() still needs a non-null `adapter` before it
// uses it.
struct TestAdapter {
  std::mutex mutex;
  std::shared_ptr<KavrelWeChatMiniProgramAdapter> adapter;
  bool inForce = false;
};

TestAdapter& testAdapter() {
  // Made once on first use and never deleted, so it stays valid at exit; the reset hook clears the
  // slot under the same lock the setters use.
  static TestAdapter* const instance = [] {
    auto* made = new TestAdapter();
    foundation::registerProcessReset([made] {
      std::lock_guard lock(made->mutex);
      made->adapter = nullptr;
      made->inForce = false;
    });
    return made;
  }();
  return *instance;
}

}  // namespace

std::shared_ptr<KavrelWeChatMiniProgramHandler> KavrelWeChatMiniProgramHandler::create() {
  return std::make_shared<KavrelWeChatMiniProgramHandler>();
}

void KavrelWeChatMiniProgramHandler::registerRoute() {
  KavrelInteractionHandlerFactory::registerBuiltInRoute(KavrelInteractionTypeWeChatMiniProgram,
                                                        [] { return create(); });
}

Result KavrelWeChatMiniProgramHandler::handleClickContext(
    const Context& context, const std::shared_ptr<KavrelClickOutcomeCallback>&) {
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  if (context->interactionType() != KavrelInteractionTypeWeChatMiniProgram) {
    return KavrelClickResult::failureWithMessage("interaction type is not wechat_mini_program");
  }
  // A blank app id or an unavailable WeChat skips the launch and both audit events, going straight
  // to the fallback targets.
  auto wechat = adapter();
  const std::string appId = trimmedString(context->miniProgramAppId());
  if (!appId.empty() && wechat->isWeChatMiniProgramAvailable()) {
    KavrelEmitClickAudit("wechat_open", context, {{"phase", "attempt"}, {"route", kRoute}});
    auto result = wechat->openMiniProgramWithAppId(appId, miniProgramPathFromContext(context),
                                                   envVersionFromString(context->miniProgramEnvVersion()));
    // A null result from the adapter counts as a refused launch.
    if (!result) result = KavrelClickResult::failureWithMessage("wechat_mini_program open failed");
    KavrelEmitClickAudit("wechat_open_result", context,
                         {{"phase", "system_acceptance"},
                          {"route", kRoute},
                          {"success", result->isSuccess()},
                          {"error_message", result->message().value_or("")}});
    // Only an accepted launch returns here; a refusal falls through to the fallback URLs.
    if (result->isSuccess()) return result;
  }
  return openFallbackTargetsForClickContext(context);
}

std::shared_ptr<KavrelWeChatMiniProgramAdapter> KavrelWeChatMiniProgramHandler::adapter() const {
  auto& test = testAdapter();
  {
    std::lock_guard lock(test.mutex);
    if (test.inForce && test.adapter) return test.adapter;
  }
  return std::make_shared<KavrelWeChatOpenSDKRuntimeAdapter>();
}

Result KavrelWeChatMiniProgramHandler::openFallbackTargetsForClickContext(const Context& context) {
  // Dereferences `context` without a check; handleClickContext has already rejected null. The
  // first target that opens wins, and a failure's own message is dropped in favour of the
  // exhausted message.
  auto result = KavrelClickTargetOpener::openURLString(context->fallbackUrl(), kTag, "fallback_url", context);
  if (result->isSuccess()) return result;
  result = KavrelClickTargetOpener::openURLString(context->clickUrl(), kTag, "click_url", context);
  if (result->isSuccess()) return result;
  return KavrelClickResult::failureWithMessage("all wechat_mini_program targets exhausted");
}

std::string KavrelWeChatMiniProgramHandler::miniProgramPathFromContext(const Context& context) {
  std::string path = trimmedString(context ? context->miniProgramPath() : std::nullopt);
  // Example: a blank path with query "a=1" gives "pages/index/index?a=1"; the path "p?x=1" with
  // the same query gives "p?x=1&a=1".
  if (path.empty()) path = "pages/index/index";
  const std::string query = trimmedString(context ? context->miniProgramQuery() : std::nullopt);
  if (query.empty()) return path;
  const char* separator = path.find('?') != std::string::npos ? "&" : "?";
  return path + separator + query;
}

// Example: " Trial " trims and lowercases to "trial", giving 2; "release" or nothing gives 0,
// matching the adapter's 0/1/2 convention.
int64_t KavrelWeChatMiniProgramHandler::envVersionFromString(const std::optional<std::string>& envVersion) {
  const std::string value = foundation::lowercasedPosix(trimmedString(envVersion));
  if (value == "develop") return 1;
  if (value == "trial") return 2;
  return 0;
}

std::string KavrelWeChatMiniProgramHandler::trimmedString(const std::optional<std::string>& text) {
  return text ? foundation::trimWhitespaceAndNewlines(*text) : std::string();
}

void KavrelWeChatMiniProgramHandler::setAdapterForTesting(
    std::shared_ptr<KavrelWeChatMiniProgramAdapter> adapter) {
  auto& test = testAdapter();
  std::lock_guard lock(test.mutex);
  // Setting null still marks the slot in force, but adapter() then keeps making runtime adapters.
  test.adapter = std::move(adapter);
  test.inForce = true;
}

void KavrelWeChatMiniProgramHandler::resetAdapterForTesting() {
  auto& test = testAdapter();
  std::lock_guard lock(test.mutex);
  test.adapter = nullptr;
  test.inForce = false;
}
