#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Sources/Click/KavrelInteractionHandler.h"

// The landing-page route ("webview"): shows a web URL in the in-app landing page
// (KavrelLandingPageViewController) presented over the host app's top view controller. Answers pending
// once the page is on its way; the page reports the outcome once, on its first finished (success) or
// failed ("landing page load failed") navigation. A page the user closes before that reports nothing, so
// the click stays pending. Failures answered at once: "clickContext is null", "clickUrl is empty or
// unsupported" (for any URL that is not a web URL with a host), "landing page presenter unavailable" (no
// top view controller, or it is not on screen), or the reason of an exception from the presenter.
// Audit events: "webview_present" (attempt and result).
//
// A new handler serves each click (the deeplink route keeps one for all its page candidates); main
// thread. The presenter is process-wide, guarded by a class lock.
class KavrelWebViewHandler final : public KavrelInteractionHandler,
                                   public std::enable_shared_from_this<KavrelWebViewHandler> {
 public:
  using Result = std::shared_ptr<const KavrelClickResult>;
  using Context = std::shared_ptr<const KavrelClickContext>;
  // Presents the page for (URL, click, completion) and answers whether it did; the completion is then
  // called once with the page's outcome.
  using Presenter =
      std::function<bool(const std::string& url, const Context& context, std::function<void(const Result&)>)>;

  static std::shared_ptr<KavrelWebViewHandler> create();
  // Makes this the built-in route of "webview". Idempotent.
  static void registerRoute();

  // Uses the context's click URL.
  Result handleClickContext(const Context& context,
                            const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) override;
  // Shows `urlString` for the click; pending or a failure.
  Result handleClickContext(const Context& context, const std::optional<std::string>& urlString,
                            const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback);

  // The test presenter when one is in force, else the default one.
  static Presenter landingPagePresenter();
  // Puts `presenter` in force instead of the default one (an empty one means no presenter).
  static void setLandingPagePresenterForTesting(Presenter presenter);
  // The default presenter again.
  static void resetForTesting();
  // Finds the top view controller and, when its view is in a window, presents the landing page from it
  // on the main thread (queued when the caller is elsewhere). A failure to present reaches the
  // completion.
  static bool presentLandingPage(const std::string& url, const Context& context,
                                 std::function<void(const Result&)> completion);

 private:
  // Guards the once-only flags of the completions handed out.
  std::mutex mutex_;
};
