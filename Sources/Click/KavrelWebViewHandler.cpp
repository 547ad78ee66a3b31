/*
 * Routes a click to an in-app landing page. handleClickContext checks the context and the web URL,
 * audits the attempt, then hands the URL, the click and a once-only completion to the current
 * presenter, and answers pending or a failure. The presenter is the static presentLandingPage
 * unless a test presenter is in force in the process-wide slot. setLandingPagePresenterForTesting,
 * resetForTesting and the process-reset hook change that slot under its lock. presentLandingPage
 * runs the presentation on the main thread and sends a presentation failure to the completion,
 * which forwards at most one outcome to the click's callback.
 */
#include "Sources/Click/KavrelWebViewHandler.h"

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Click/KavrelClickAudit.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Click/KavrelLandingPageViewController.h"
#include "Sources/Click/KavrelTopViewController.h"
#include "Sources/Click/KavrelUrlPolicy.h"

using Result = KavrelWebViewHandler::Result;
using Context = KavrelWebViewHandler::Context;
using Presenter = KavrelWebViewHandler::Presenter;
using json = nlohmann::json;

namespace {

constexpr const char* kPresentationFailed = "landing page presentation failed";
constexpr const char* kPresenterUnavailable = "landing page presenter unavailable";

// testPresenterInForce is kept apart from testPresenter because an empty presenter in force has a
// meaning: landingPagePresenter returns it, and handleClickContext then answers "landing page
// presenter unavailable".
struct PresenterSlot {
  std::mutex mutex;
  Presenter testPresenter;
  bool testPresenterInForce = false;
};

PresenterSlot& presenterSlot() {
  // The slot is created once on first use and is never deleted. Its process-reset hook puts the
  // default presenter back, just as resetForTesting does.
  static PresenterSlot* const instance = [] {
    auto* made = new PresenterSlot();
    kavrel::platform::foundation::registerProcessReset([made] {
      std::lock_guard lock(made->mutex);
      made->testPresenter = nullptr;
      made->testPresenterInForce = false;
    });
    return made;
  }();
  return *instance;
}

// Audits the result phase of a presentation. error_message is added only when a message is given,
// so a success carries just success=true.
void emitPresentResult(const Context& context, const std::string& url, bool success,
                       const std::optional<std::string>& errorMessage = std::nullopt) {
  json params = {{"phase", "result"}, {"route", "webview"}, {"target_url", url}, {"success", success}};
  if (errorMessage) params["error_message"] = *errorMessage;
  KavrelEmitClickAudit("webview_present", context, params);
}

}  // namespace

std::shared_ptr<KavrelWebViewHandler> KavrelWebViewHandler::create() {
  return std::make_shared<KavrelWebViewHandler>();
}

void KavrelWebViewHandler::registerRoute() {
  KavrelInteractionHandlerFactory::registerBuiltInRoute(KavrelInteractionTypeWebView,
                                                        [] { return create(); });
}

Result KavrelWebViewHandler::handleClickContext(
    const Context& context, const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  // A null context passes no URL, and the overload below then fails with "clickContext is null"
  // before it looks at any URL.
  return handleClickContext(context, context ? context->clickUrl() : std::nullopt, outcomeCallback);
}

Result KavrelWebViewHandler::handleClickContext(
    const Context& context, const std::optional<std::string>& urlString,
    const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  auto url = KavrelUrlPolicy::normalizeHttpOrHttpsURL(urlString);
  if (!url) return KavrelClickResult::failureWithMessage("clickUrl is empty or unsupported");
  KavrelEmitClickAudit("webview_present", context,
                       {{"phase", "attempt"}, {"route", "webview"}, {"target_url", *url}});

  Presenter presenter = landingPagePresenter();
  // Every copy of the completion shares this flag, so the click's callback hears at most one
  // outcome even if the presenter calls the completion more than once. The flag is read and set
  // under the handler's mutex_, and self keeps the handler alive until the completion runs.
  auto settled = std::make_shared<bool>(false);
  auto completion = [self = shared_from_this(), settled, context, outcomeCallback](const Result& result) {
    {
      std::lock_guard lock(self->mutex_);
      if (*settled) return;
      *settled = true;
    }
    if (!outcomeCallback) return;
    outcomeCallback->onClickHandledWithContext(
        context,
        result ? result : KavrelClickResult::failureWithMessage("landing page presenter returned nil"));
  };
  try {
    // False means nothing was presented, so the failure is audited and returned at once. True
    // means the outcome arrives later through the completion.
    if (!presenter || !presenter(*url, context, completion)) {
      emitPresentResult(context, *url, false, kPresenterUnavailable);
      return KavrelClickResult::failureWithMessage(kPresenterUnavailable);
    }
    return KavrelClickResult::pending();
  } catch (...) {
    auto failure = KavrelClickResult::failureForCurrentException(kPresentationFailed);
    emitPresentResult(context, *url, false, failure->message());
    return failure;
  }
}

Presenter KavrelWebViewHandler::landingPagePresenter() {
  auto& slot = presenterSlot();
  {
    std::lock_guard lock(slot.mutex);
    // The presenter is copied out while the lock is held, so a concurrent setter cannot change it
    // halfway through.
    if (slot.testPresenterInForce) return slot.testPresenter;
  }
  return &KavrelWebViewHandler::presentLandingPage;
}

void KavrelWebViewHandler::setLandingPagePresenterForTesting(Presenter presenter) {
  auto& slot = presenterSlot();
  std::lock_guard lock(slot.mutex);
  slot.testPresenter = std::move(presenter);
  slot.testPresenterInForce = true;
}

void KavrelWebViewHandler::resetForTesting() {
  auto& slot = presenterSlot();
  std::lock_guard lock(slot.mutex);
  slot.testPresenter = nullptr;
  slot.testPresenterInForce = false;
}

bool KavrelWebViewHandler::presentLandingPage(const std::string& url, const Context& context,
                                              std::function<void(const Result&)> completion) {
  // If there is no top view controller, or its view is not loaded or not in a window, this returns
  // false and queues nothing, so the caller fails with "landing page presenter unavailable".
  auto top = KavrelFindTopViewController();
  if (!top) return false;
  auto topView = top->viewIfLoaded();
  if (!topView || !topView->window()) return false;

  // The lambda copies url and context and takes ownership of the completion, so a queued run does
  // not depend on the caller's arguments. The page gets the completion and reports through it. A
  // throw while creating or presenting the page audits a failure and sends it to the completion,
  // because the caller has already answered pending.
  auto present = [url, context, completion = std::move(completion), top] {
    try {
      auto page = KavrelLandingPageViewController::create(url, context, completion);
      top->presentViewController(page, true);
      emitPresentResult(context, url, true);
    } catch (...) {
      auto failure = KavrelClickResult::failureForCurrentException(kPresentationFailed);
      emitPresentResult(context, url, false, failure->message());
      if (completion) completion(failure);
    }
  };
  auto& mainQueue = kavrel::platform::dispatch::MainQueue::shared();
  // On the main thread the page is presented before this returns. On any other thread it is queued
  // and true comes back at once, so a later failure reaches only the completion.
  if (mainQueue.isMainThread()) {
    present();
  } else {
    mainQueue.async(std::move(present));
  }
  return true;
}
