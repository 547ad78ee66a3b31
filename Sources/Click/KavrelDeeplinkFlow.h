#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Click/KavrelInteractionHandler.h"

class KavrelWebViewHandler;

// One click of the deeplink route, walking its targets in order until one succeeds or is pending: the
// universal link (opened by the system only when an installed app claims it), the deep link (a custom
// scheme, opened after the system said something handles it; a web deep link is shown in the landing
// page instead), then landing pages for [web deep link,] click URL and fallback URL, each tried when the
// one before failed to show or to load. Nothing left: "all deeplink targets exhausted".
//
// `start` answers pending while some target is in progress, or a failure when every target failed at
// once (then the flow delivers nothing itself). Otherwise the flow delivers exactly one outcome to the
// outcome callback, on the main thread; each step reacts to its first report only. A landing page the
// user closes before it loaded leaves the flow waiting.
//
// Main thread only. Kept alive by the completions it hands to the opener and the landing pages until it
// delivered; holds the outcome callback strongly. Make it with `create`.
class KavrelDeeplinkFlow final : public KavrelClickOutcomeCallback,
                                 public std::enable_shared_from_this<KavrelDeeplinkFlow> {
 public:
  using Result = std::shared_ptr<const KavrelClickResult>;
  using Context = std::shared_ptr<const KavrelClickContext>;

  static std::shared_ptr<KavrelDeeplinkFlow> create(
      Context context, std::shared_ptr<KavrelClickOutcomeCallback> outcomeCallback);

  Result start();

  // A landing page's outcome.
  void onClickHandledWithContext(const Context& context, const Result& result) override;

  KavrelDeeplinkFlow(Context context, std::shared_ptr<KavrelClickOutcomeCallback> outcomeCallback);

 private:
  void handleUniversalLinkResult(const Result& result);
  Result continueAfterUniversalLinkFailure();
  void handleDeepLinkResult(const Result& result);
  std::vector<std::string> webViewCandidatesStartingWith(const std::optional<std::string>& first) const;
  Result presentNextWebViewURL();
  void handleWebViewResult(const Result& result);
  void deliverOutcome(const Result& result);

  Context clickContext_;
  std::shared_ptr<KavrelClickOutcomeCallback> outcomeCallback_;
  std::shared_ptr<KavrelWebViewHandler> webViewHandler_;
  std::vector<std::string> webViewURLs_;
  size_t webViewURLIndex_ = 0;
  bool universalLinkCompletionHandled_ = false;
  bool deepLinkCompletionHandled_ = false;
  bool outcomeDelivered_ = false;
};
