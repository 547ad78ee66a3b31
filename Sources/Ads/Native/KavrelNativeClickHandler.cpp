/*
 * Turns taps on two independently bound view lists, regular and creative, into routed clicks with
 * tracking. Binding stores the list's ad data, click manager and callback, then registers a tap
 * action that holds the handler weakly and calls handleTapFromCreative with the list's flag. A tap
 * builds a click context and gives it to the click manager with two adapters: the forward callback
 * tells the caller's callback and then sends CLICK tracking, and the outcome reporter sends
 * CLICK_SUCCESS or CLICK_FAIL from the result. With no ad data or no click manager, only the
 * callback is told and no tracking is sent.
 */
#include "Sources/Ads/Native/KavrelNativeClickHandler.h"

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Click/KavrelAdClickContextFactory.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickManager.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelClickSource.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace {

constexpr const char* kTag = "NativeClickHandler";

// Every report builds a new engine from the wrapped response data with the self-render monitor
// type and both optional ids empty, so no engine state carries over between reports.
std::shared_ptr<KavrelTrackEngine> newTrackEngine(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  return KavrelTrackEngine::createWithAdData(KavrelNativeAdDataAccess::adData(adData),
                                             std::string(KavrelMonitorAdTypeNativeSelfRender), std::nullopt,
                                             std::nullopt);
}

}  // namespace

// An accepted click: the callback, then CLICK tracking. Holds the handler weakly.
class KavrelNativeClickForwardCallback final : public KavrelClickCallback {
 public:
  KavrelNativeClickForwardCallback(std::weak_ptr<KavrelNativeClickHandler> handler,
                                   std::shared_ptr<KavrelBaseNativeAdData> adData, bool creative,
                                   std::shared_ptr<KavrelNativeClickHandlerCallback> callback)
      : handler_(std::move(handler)),
        adData_(std::move(adData)),
        creative_(creative),
        callback_(std::move(callback)) {}
  // If the handler is gone, neither the callback nor the tracking runs. The callback is told
  // before CLICK tracking is sent.
  void onAdClicked(const std::shared_ptr<const KavrelClickContext>&) override {
    auto handler = handler_.lock();
    if (!handler) return;
    // notifyCallback is private and is reachable here through the friend declaration.
    handler->notifyCallback(callback_, creative_);
    KavrelNativeClickHandler::reportClickTrackingForAdData(adData_);
  }

 private:
  std::weak_ptr<KavrelNativeClickHandler> handler_;
  std::shared_ptr<KavrelBaseNativeAdData> adData_;
  bool creative_;
  std::shared_ptr<KavrelNativeClickHandlerCallback> callback_;
};

// The route's outcome: CLICK_SUCCESS or CLICK_FAIL tracking. Holds the handler weakly.
class KavrelNativeClickOutcomeReporter final : public KavrelClickOutcomeCallback {
 public:
  KavrelNativeClickOutcomeReporter(std::weak_ptr<KavrelNativeClickHandler> handler,
                                   std::shared_ptr<KavrelBaseNativeAdData> adData)
      : handler_(std::move(handler)), adData_(std::move(adData)) {}
  void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>&,
                                 const std::shared_ptr<const KavrelClickResult>& result) override {
    // A missing handler or result sends nothing. The two checks are independent, so a result that
    // is neither success nor failure sends no report.
    if (!handler_.lock() || !result) return;
    if (result->isSuccess()) KavrelNativeClickHandler::reportClickSuccessTrackingForAdData(adData_);
    if (result->isFailure()) KavrelNativeClickHandler::reportClickFailTrackingForAdData(adData_);
  }

 private:
  std::weak_ptr<KavrelNativeClickHandler> handler_;
  std::shared_ptr<KavrelBaseNativeAdData> adData_;
};

// The tap action and handleTapFromCreative depend on shared ownership. A handler not held by a
// shared_ptr gets an empty weak_from_this, so its taps are dropped, and shared_from_this throws
// bad_weak_ptr.
std::shared_ptr<KavrelNativeClickHandler> KavrelNativeClickHandler::create() {
  return std::make_shared<KavrelNativeClickHandler>();
}

void KavrelNativeClickHandler::bindClickListeners(
    const Views& views, const std::shared_ptr<KavrelBaseNativeAdData>& adData,
    const std::shared_ptr<KavrelClickManager>& clickManager,
    const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback) {
  // Clears both lists, so binding regular views also drops any creative binding. A caller that
  // wants both lists must bind the regular views first.
  unbindAll();
  bindSet(regular_, views, false, adData, clickManager, callback);
  // %@ takes a string here, and "null" stands in when there is no ad or its id is empty.
  KavrelLog::dFormat(kTag, "bindClickListeners: bound %lu views, adId=%@",
                     static_cast<unsigned long>(boundViewCount()),
                     adData && !adData->adId().empty() ? adData->adId() : std::string("null"));
}

void KavrelNativeClickHandler::bindCreativeClickListeners(
    const Views& views, const std::shared_ptr<KavrelBaseNativeAdData>& adData,
    const std::shared_ptr<KavrelClickManager>& clickManager,
    const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback) {
  // Leaves the regular list bound, unlike bindClickListeners.
  unbindCreativeViews();
  bindSet(creative_, views, true, adData, clickManager, callback);
  KavrelLog::dFormat(kTag, "bindCreativeClickListeners: bound %lu views, adId=%@",
                     static_cast<unsigned long>(boundCreativeViewCount()),
                     adData && !adData->adId().empty() ? adData->adId() : std::string("null"));
}

void KavrelNativeClickHandler::bindSet(Set& set, const Views& views, bool creative,
                                       const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                       const std::shared_ptr<KavrelClickManager>& clickManager,
                                       const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback) {
  // The list's fields are replaced before any view is bound. A tap reads whatever the list holds
  // when it arrives, not what it held at binding time.
  set.adData = adData;
  set.clickManager = clickManager;
  set.callback = callback;
  std::weak_ptr<KavrelNativeClickHandler> weak = weak_from_this();
  // The action captures only the weak handler and the flag, so a bound view never keeps the
  // handler alive.
  set.bindings.bindViews(views, [weak, creative] {
    if (auto self = weak.lock()) self->handleTapFromCreative(creative);
  });
}

// A click already in flight is unaffected, because its adapters hold their own references to the
// ad data.
void KavrelNativeClickHandler::unbindSet(Set& set) {
  set.bindings.unbindAll();
  set.adData = nullptr;
  set.clickManager = nullptr;
  set.callback = nullptr;
}

void KavrelNativeClickHandler::unbindAll() {
  unbindRegularViews();
  unbindCreativeViews();
}
void KavrelNativeClickHandler::unbindRegularViews() { unbindSet(regular_); }
void KavrelNativeClickHandler::unbindCreativeViews() { unbindSet(creative_); }

void KavrelNativeClickHandler::handleTapFromCreative(bool creative) {
  // Keeps the handler alive until the call returns, in case the callback drops its last owner.
  auto keep = shared_from_this();
  const Set& set = creative ? creative_ : regular_;
  // Local copies, so an unbind during the callback cannot clear the objects still in use.
  auto adData = set.adData;
  auto clickManager = set.clickManager;
  auto callback = set.callback;
  if (!adData || !clickManager) {
    notifyCallback(callback, creative);
    return;
  }
  // The adapters hold the ad data strongly and the handler weakly. If the handler dies before the
  // manager answers, their reports are dropped.
  clickManager->handleClickWithResult(
      clickContextForAdData(adData, creative),
      std::make_shared<KavrelNativeClickForwardCallback>(weak_from_this(), adData, creative, callback),
      std::make_shared<KavrelNativeClickOutcomeReporter>(weak_from_this(), adData));
}

std::shared_ptr<const KavrelClickContext> KavrelNativeClickHandler::clickContextForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData, bool creative) const {
  // A null ad leaves the id and the click URL empty.
  auto ad = KavrelNativeAdDataAccess::adData(adData);
  auto builder =
      KavrelClickContext::builder()
          ->withAdId(ad ? ad->adId() : std::nullopt)
          ->withAdType(std::string("native"))
          ->withClickUrl(ad ? ad->clickUrl() : std::nullopt)
          ->withInteractionType(KavrelInteractionType::fromString(ad ? ad->interactionType() : std::nullopt))
          ->withClickArea(std::string(creative ? KavrelClickAreaCTA : KavrelClickAreaCustom))
          ->withClickSource(std::string(KavrelClickSourceUser));
  // The builder is finished only after the response's remaining fields are applied to it.
  return KavrelAdClickContextFactory::applyAdResponseFieldsToBuilder(builder, ad)->build();
}

void KavrelNativeClickHandler::notifyCallback(
    const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback, bool creative) {
  // A null callback is a no-op, which is why a tap without a callback does nothing visible.
  if (!callback) return;
  if (creative) {
    KavrelSafeCallbackDispatcher::dispatchWithName(
        "nativeClickHandlerDidClickCreative", [&] { callback->nativeClickHandlerDidClickCreative(*this); });
  } else {
    KavrelSafeCallbackDispatcher::dispatchWithName("nativeClickHandlerDidClickAd",
                                                   [&] { callback->nativeClickHandlerDidClickAd(*this); });
  }
}

// CLICK report with source "user".
void KavrelNativeClickHandler::reportClickTrackingForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  newTrackEngine(adData)->reportClickWithSource(std::string(KavrelClickSourceUser));
}
// CLICK_SUCCESS report with source "user".
void KavrelNativeClickHandler::reportClickSuccessTrackingForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  newTrackEngine(adData)->reportClickSuccessWithSource(std::string(KavrelClickSourceUser));
}
// CLICK_FAIL report with source "user".
void KavrelNativeClickHandler::reportClickFailTrackingForAdData(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  newTrackEngine(adData)->reportClickFailWithSource(std::string(KavrelClickSourceUser));
}
