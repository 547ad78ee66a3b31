/*
 * Runs the App Store click walk. Only the store-sheet step is asynchronous: when a presenter
 * starts the sheet, handleClickContext returns pending, and the sheet's completion resumes the
 * walk (the generated web page, then the click and fallback URLs) and hands the final result to
 * the outcome callback. Every other step returns its result directly. A lazily created,
 * lock-guarded Settings object holds the test presenter and the web host; storeProductPresenter
 * chooses between the test presenter and presentStoreProduct, and a process-reset hook restores
 * the defaults.
 */
#include "Sources/Click/KavrelAppStoreHandler.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Services/StoreProductViewController.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Click/KavrelClickAudit.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelClickTargetOpener.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Click/KavrelTopViewController.h"

namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
namespace ui = kavrel::platform::ui;
using Result = KavrelAppStoreHandler::Result;
using Context = KavrelAppStoreHandler::Context;
using StorePresenter = KavrelAppStoreHandler::StorePresenter;

namespace {

// The tag passed to the target opener for every URL this handler opens.
constexpr const char* kTag = "AppStoreHandler";
// Shared by the completion's null-result case and by presentStoreProduct's late presentation
// failures.
constexpr const char* kPresentFailed = "store product present failed";

// The in-force flag is kept separate from the presenter, so an empty test presenter can be in
// force, which means there is no sheet step at all.
struct Settings {
  std::mutex mutex;
  StorePresenter testPresenter;
  bool testPresenterInForce = false;
  std::string webHost = KavrelAppStoreHandler::kDefaultAppStoreWebHost;
};

// Created on first use and never deleted, so it stays usable during static destruction; the reset
// hook is registered once, at creation.
Settings& settings() {
  static Settings* const instance = [] {
    auto* made = new Settings();
    // The hook restores all three defaults under the same lock the accessors take.
    foundation::registerProcessReset([made] {
      std::lock_guard lock(made->mutex);
      made->testPresenter = nullptr;
      made->testPresenterInForce = false;
      made->webHost = KavrelAppStoreHandler::kDefaultAppStoreWebHost;
    });
    return made;
  }();
  return *instance;
}

// False for a null controller, for a view that is not loaded, or for a view that is in no window.
bool isOnScreen(const std::shared_ptr<ui::ViewController>& controller) {
  auto view = controller ? controller->viewIfLoaded() : nullptr;
  return view && view->window();
}

}  // namespace

std::shared_ptr<KavrelAppStoreHandler> KavrelAppStoreHandler::create() {
  return std::make_shared<KavrelAppStoreHandler>();
}

void KavrelAppStoreHandler::registerRoute() {
  KavrelInteractionHandlerFactory::registerBuiltInRoute(KavrelInteractionTypeAppStore,
                                                        [] { return create(); });
}

Result KavrelAppStoreHandler::handleClickContext(
    const Context& context, const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  // A null context fails before any target is tried; the helpers below dereference the context
  // without checking it.
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  auto result =
      KavrelClickTargetOpener::openURLString(context->appStoreUrl(), kTag, "app_store_url", context);
  if (result->isSuccess()) return result;
  // A pending result means the completion now owns the rest of the walk. nullopt means the sheet
  // was skipped or refused, and the walk continues here synchronously.
  if (auto pending = tryPresentStoreProductForClickContext(context, outcomeCallback)) return *pending;
  result = openGeneratedAppStoreURLForClickContext(context);
  if (result->isSuccess()) return result;
  return openClickAndFallbackTargetsForClickContext(context);
}

std::optional<Result> KavrelAppStoreHandler::tryPresentStoreProductForClickContext(
    const Context& context, const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  // Example: "id123" gives "123" and the sheet is tried; "abc" gives nullopt and the sheet is
  // skipped.
  auto productId = normalizedStoreProductId(context->appStoreId());
  if (!productId) return std::nullopt;
  StorePresenter presenter = storeProductPresenter();
  // Empty only when an empty test presenter is in force.
  if (!presenter) return std::nullopt;
  // Emitted before the presenter runs, so an "attempt" event also appears when the presenter
  // declines or throws.
  KavrelEmitClickAudit("app_store_present", context, {{"phase", "attempt"}, {"route", "storekit"}});

  // Capturing shared_from_this keeps the handler alive until the sheet answers; this needs the
  // handler to be owned by a shared_ptr, as create provides. A null sheet result counts as a
  // kPresentFailed failure.
  auto completion = [self = shared_from_this(), context, outcomeCallback](const Result& sheetResult) {
    KavrelEmitClickAudit("app_store_present_result", context,
                         {{"phase", "result"},
                          {"route", "storekit"},
                          {"success", sheetResult && sheetResult->isSuccess()},
                          {"error_message", sheetResult ? sheetResult->message().value_or("") : ""}});
    Result last = sheetResult ? sheetResult : KavrelClickResult::failureWithMessage(kPresentFailed);
    // Only a failed sheet continues the walk, and the ad's App Store URL is not retried because it
    // already failed before the sheet.
    if (!last->isSuccess()) {
      last = self->openGeneratedAppStoreURLForClickContext(context);
      if (!last->isSuccess()) last = self->openClickAndFallbackTargetsForClickContext(context);
    }
    // The callback gets the final result, whether that is the sheet's success or the outcome of a
    // later target.
    if (outcomeCallback) outcomeCallback->onClickHandledWithContext(context, last);
  };
  try {
    // A false return or an exception from the presenter both fall back to the synchronous walk.
    if (!presenter(*productId, context, completion)) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return KavrelClickResult::pending();
}

Result KavrelAppStoreHandler::openGeneratedAppStoreURLForClickContext(const Context& context) {
  return KavrelClickTargetOpener::openURLString(appStoreURLStringFromId(context->appStoreId()), kTag,
                                                "app_store_id", context);
}

Result KavrelAppStoreHandler::openClickAndFallbackTargetsForClickContext(const Context& context) {
  auto result = KavrelClickTargetOpener::openURLString(context->clickUrl(), kTag, "click_url", context);
  if (result->isSuccess()) return result;
  result = KavrelClickTargetOpener::openURLString(context->fallbackUrl(), kTag, "fallback_url", context);
  if (result->isSuccess()) return result;
  return KavrelClickResult::failureWithMessage("all app_store targets exhausted");
}

std::optional<std::string> KavrelAppStoreHandler::appStoreURLStringFromId(
    const std::optional<std::string>& appStoreId) const {
  if (!appStoreId) return std::nullopt;
  std::string id = foundation::trimWhitespaceAndNewlines(*appStoreId);
  if (id.empty()) return std::nullopt;
  if (!id.starts_with("id")) id = "id" + id;
  return "https://" + appStoreWebHost() + "/app/" + id;
}

std::optional<std::string> KavrelAppStoreHandler::normalizedStoreProductId(
    const std::optional<std::string>& appStoreId) {
  if (!appStoreId) return std::nullopt;
  std::string id = foundation::trimWhitespaceAndNewlines(*appStoreId);
  // The prefix is removed before the empty check, so "id" on its own gives nullopt.
  if (id.starts_with("id")) id.erase(0, 2);
  if (id.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // The sheet takes a signed 64-bit number; a longer id is no id.
    if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  // Returns the digit string rather than the parsed number, so leading zeros stay: "007" gives
  // "007".
  return id;
}

std::string KavrelAppStoreHandler::appStoreWebHost() {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  return s.webHost;
}

void KavrelAppStoreHandler::setAppStoreWebHost(std::string host) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  // Example: "" puts "apps.apple.com" back; any other value, even whitespace, is stored as given.
  s.webHost = host.empty() ? kDefaultAppStoreWebHost : std::move(host);
}

StorePresenter KavrelAppStoreHandler::storeProductPresenter() {
  auto& s = settings();
  {
    std::lock_guard lock(s.mutex);
    // Returns a copy and releases the lock before the caller runs it, so a presenter can call
    // these setters without deadlocking.
    if (s.testPresenterInForce) return s.testPresenter;
  }
  return &KavrelAppStoreHandler::presentStoreProduct;
}

void KavrelAppStoreHandler::setStoreProductPresenterForTesting(StorePresenter presenter) {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  s.testPresenter = std::move(presenter);
  // In force even when `presenter` is empty, which disables the sheet step.
  s.testPresenterInForce = true;
}

void KavrelAppStoreHandler::resetForTesting() {
  auto& s = settings();
  std::lock_guard lock(s.mutex);
  // Leaves the web host alone; only setAppStoreWebHost or the process reset restore it.
  s.testPresenter = nullptr;
  s.testPresenterInForce = false;
}

bool KavrelAppStoreHandler::presentStoreProduct(const std::string& productId, const Context&,
                                                std::function<void(const Result&)> completion) {
  auto top = KavrelFindTopViewController();
  // Declines synchronously, without calling the completion, when no top controller is on screen.
  if (!isOnScreen(top)) return false;
  // Ids coming from normalizedStoreProductId fit in int64_t, so stoll accepts them; a throw here
  // would be caught by tryPresentStoreProductForClickContext.
  const int64_t identifier = std::stoll(productId);
  // The sheet is made on a later main-queue turn, so the caller returns pending before any
  // completion can run.
  kavrel::platform::dispatch::MainQueue::shared().async([top, identifier, completion] {
    auto sheet = services::StoreProductViewController::create();
    // The load callback captures the sheet, which keeps it alive until the store answers.
    sheet->loadProduct(identifier, [sheet, top, completion](bool loaded,
                                                            std::optional<foundation::Error> error) {
      if (!loaded) {
        completion(KavrelClickResult::failureWithMessage(
            error && !error->description.empty() ? error->description : "store product load failed"));
        return;
      }
      // The screen may have changed while the store answered; a sheet that can't be shown any more must
      // not leave the click waiting.
      if (!isOnScreen(top) || top->presentedViewController() || top->isBeingDismissed()) {
        completion(KavrelClickResult::failureWithMessage(kPresentFailed));
        return;
      }
      try {
        // Success is reported from the presentation's own completion, after the sheet is shown.
        top->presentViewController(sheet, true, [completion] { completion(KavrelClickResult::success()); });
      } catch (...) {
        // A throw while presenting still settles the click, with a failure built from the current
        // exception.
        completion(KavrelClickResult::failureForCurrentException(kPresentFailed));
      }
    });
  });
  return true;
}
