/*
 * Walks one deeplink click through its targets: the universal link, then the deep link, then
 * in-app landing pages. Each stage calls the next either inline, when the stage fails at once, or
 * from that stage's own completion. Two state pieces are shared across stages: the candidate list
 * with its cursor, and three one-shot flags. Only deliverOutcome reports to the outcome callback,
 * so whatever path the flow takes, the callback hears at most once.
 */
#include "Sources/Click/KavrelDeeplinkFlow.h"

#include "Platform/Foundation/URLComponents.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelClickTargetOpener.h"
#include "Sources/Click/KavrelUrlPolicy.h"
#include "Sources/Click/KavrelWebViewHandler.h"

using Result = KavrelDeeplinkFlow::Result;
using Context = KavrelDeeplinkFlow::Context;

namespace {
constexpr const char* kTag = "DeeplinkHandler";
}

std::shared_ptr<KavrelDeeplinkFlow> KavrelDeeplinkFlow::create(
    Context context, std::shared_ptr<KavrelClickOutcomeCallback> outcomeCallback) {
  return std::make_shared<KavrelDeeplinkFlow>(std::move(context), std::move(outcomeCallback));
}

KavrelDeeplinkFlow::KavrelDeeplinkFlow(Context context,
                                       std::shared_ptr<KavrelClickOutcomeCallback> outcomeCallback)
    : clickContext_(std::move(context)),
      outcomeCallback_(std::move(outcomeCallback)),
      webViewHandler_(KavrelWebViewHandler::create()) {}

// The completion holds a strong reference to the flow, which keeps it alive while the opener is
// pending. An immediate failure from the opener does not call the completion, so in that case the
// flow continues inline.
Result KavrelDeeplinkFlow::start() {
  const auto& universalLink = clickContext_->universalLink();
  if (universalLink && !universalLink->empty() && KavrelUrlPolicy::isHttpOrHttpsURL(universalLink)) {
    auto answer = KavrelClickTargetOpener::openUniversalLinkURLString(
        universalLink, kTag, "universal_link", clickContext_,
        [self = shared_from_this()](const Result& result) { self->handleUniversalLinkResult(result); });
    if (!answer->isFailure()) return answer;
  }
  return continueAfterUniversalLinkFailure();
}

// The flag ignores any report after the first one. A success ends the flow. A failure moves on to
// the deep link and landing pages, and delivers here only if that next step also settled at once.
void KavrelDeeplinkFlow::handleUniversalLinkResult(const Result& result) {
  if (universalLinkCompletionHandled_) return;
  universalLinkCompletionHandled_ = true;
  if (result && result->isSuccess()) {
    deliverOutcome(result);
    return;
  }
  auto next = continueAfterUniversalLinkFailure();
  if (!next->isPending()) deliverOutcome(next);
}

// The candidate list is filled before the system opener is tried, so that handleDeepLinkResult can
// walk it later. With a custom-scheme deep link and a click URL, the list becomes just the click
// URL and the deep link goes to the opener.
Result KavrelDeeplinkFlow::continueAfterUniversalLinkFailure() {
  auto deepLink = KavrelClickTargetOpener::normalizeTargetURLString(clickContext_->deeplinkUrl());
  if (deepLink && KavrelUrlPolicy::isHttpOrHttpsURL(deepLink)) {
    // A web deep link is a page, shown in the app rather than handed to the browser.
    webViewURLs_ = webViewCandidatesStartingWith(deepLink);
    return presentNextWebViewURL();
  }
  webViewURLs_ = webViewCandidatesStartingWith(std::nullopt);
  // A deep link that is absent or does not parse skips the opener and goes straight to the landing
  // pages.
  if (deepLink && kavrel::platform::foundation::URLComponents::parse(*deepLink)) {
    auto answer = KavrelClickTargetOpener::openURLString(
        deepLink, kTag, "deep_link_url", clickContext_,
        [self = shared_from_this()](const Result& result) { self->handleDeepLinkResult(result); });
    if (!answer->isFailure()) return answer;
  }
  return presentNextWebViewURL();
}

void KavrelDeeplinkFlow::handleDeepLinkResult(const Result& result) {
  if (deepLinkCompletionHandled_) return;
  deepLinkCompletionHandled_ = true;
  if (result && result->isSuccess()) {
    deliverOutcome(result);
    return;
  }
  auto next = presentNextWebViewURL();
  if (!next->isPending()) deliverOutcome(next);
}

// Keeps the order first, click URL, fallback URL, and drops any that are absent or empty.
std::vector<std::string> KavrelDeeplinkFlow::webViewCandidatesStartingWith(
    const std::optional<std::string>& first) const {
  std::vector<std::string> candidates;
  for (const auto& url : {first, clickContext_->clickUrl(), clickContext_->fallbackUrl()}) {
    if (url && !url->empty()) candidates.push_back(*url);
  }
  return candidates;
}

// The cursor moves past a candidate before it is shown, so a later report from that page resumes
// at the next one. The flow itself is passed as the page's outcome callback. A null or failed
// answer tries the next candidate at once.
Result KavrelDeeplinkFlow::presentNextWebViewURL() {
  while (webViewURLIndex_ < webViewURLs_.size()) {
    const std::string candidate = webViewURLs_[webViewURLIndex_++];
    auto answer = webViewHandler_->handleClickContext(clickContext_, candidate, shared_from_this());
    if (answer && !answer->isFailure()) return answer;
  }
  return KavrelClickResult::failureWithMessage("all deeplink targets exhausted");
}

void KavrelDeeplinkFlow::onClickHandledWithContext(const Context&, const Result& result) {
  handleWebViewResult(result);
}

// Only outcomeDelivered_ guards this path. Each page failure advances the cursor.
void KavrelDeeplinkFlow::handleWebViewResult(const Result& result) {
  if (outcomeDelivered_) return;
  if (result && result->isSuccess()) {
    deliverOutcome(result);
    return;
  }
  auto next = presentNextWebViewURL();
  if (!next->isPending()) deliverOutcome(next);
}

// A null result is replaced by a failure message. The flag is set even when there is no callback,
// so later reports are still ignored.
void KavrelDeeplinkFlow::deliverOutcome(const Result& result) {
  if (outcomeDelivered_) return;
  outcomeDelivered_ = true;
  if (!outcomeCallback_) return;
  outcomeCallback_->onClickHandledWithContext(
      clickContext_, result ? result : KavrelClickResult::failureWithMessage("deeplink result is nil"));
}
