/*
 * Binds one self-render ad at a time to views: either a default view it builds itself, or a
 * publisher view with clickable and creative lists. Each bind reports a template-create start and
 * result to the lifecycle monitor. It then tears down the previous show, video and click bindings
 * and attaches exposure and click sources to the new view. Show and click events come back from
 * the core through reportShow and reportClick and go to the weakly held callback. destroy releases
 * everything once; each public entry then returns early because it checks destroyed_.
 */
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdRenderer.h"

#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include "Platform/UI/Button.h"
#include "Platform/UI/StackView.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdInteractionBinder.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderDefaultView.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

namespace {

constexpr const char* kTag = "NativeSelfRenderAdRenderer";
// The template id the monitor records for self-render binds.
constexpr const char* kTemplateId = "self_render_bind";

}  // namespace

std::shared_ptr<KavrelNativeSelfRenderAdRenderer> KavrelNativeSelfRenderAdRenderer::create() {
  return std::make_shared<KavrelNativeSelfRenderAdRenderer>();
}

KavrelNativeSelfRenderAdRenderer::KavrelNativeSelfRenderAdRenderer()
    : KavrelNativeAdRendererCore(KavrelMonitorAdTypeNativeSelfRender) {}

std::string KavrelNativeSelfRenderAdRenderer::ordinaryClickArea() const { return KavrelClickAreaCustom; }
std::string KavrelNativeSelfRenderAdRenderer::releasedBeforeExposureMessage() const {
  return "Native self render released before exposure";
}

void KavrelNativeSelfRenderAdRenderer::bindSelfRenderingWithAdView(
    const std::shared_ptr<View>& adView, const Views& clickableViews, const Views& creativeViews,
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
    const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback) {
  // Holds a strong reference so the renderer outlives this call, even if a callback made during it
  // drops the last other owner.
  auto keep = shared_from_this();
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  const std::string adType = interactionBinder()->resolveAdTypeForMetadata(metadata);
  const auto slotId = metadata ? std::optional<std::string>(metadata->slotId()) : std::nullopt;
  const auto loadId = metadata ? std::optional<std::string>(metadata->loadId()) : std::nullopt;
  const auto ad = KavrelNativeAdDataAccess::adData(adData);
  const auto requestId = ad ? ad->requestId() : std::nullopt;
  // Results reach the monitor only when there is ad data, matching the start report below. The
  // codes are 30101 for a destroyed renderer, 30003 for a null view or null ad data, and 0 on
  // success.
  auto result = [&](bool success, int64_t code) {
    if (adData) {
      KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(adType, slotId, loadId, requestId,
                                                                    std::string(kTemplateId), success, code);
    }
  };
  if (adData) {
    KavrelAdLifecycleMonitor::trackTemplateCreateStartWithAdType(adType, slotId, loadId, requestId,
                                                                 std::string(kTemplateId));
  }
  if (destroyed_) {
    result(false, 30101);
    return;
  }
  if (!adView || !adData) {
    KavrelLog::d(kTag, "bindSelfRendering: invalid parameters");
    result(false, 30003);
    return;
  }
  // The default view is kept when it is the view being bound, which is how
  // renderDefaultViewForAdData calls this; any other view makes the default view leave its
  // superview.
  if (defaultView_ && defaultView_ != adView) releaseDefaultViewResources(true);
  // Any pending show and video of the previous binding are closed before the callback and ad data
  // are replaced.
  closePendingShowIfNeeded();
  releaseVideoResources();
  callback_ = callback;
  setBoundAdData(adData);
  interactionBinder()->bindAdData(adData);
  // The click manager is created only if missing, so its state carries over from earlier binds.
  ensureClickManager();
  attachExposureToView(adView);
  // Every old binding goes before the new lists are bound, so a view moving between lists stays bound.
  unbindClickViews(false);
  unbindClickViews(true);
  bindClickViews(clickableViews, false);
  // An empty creative list leaves no creative click source.
  if (!creativeViews.empty()) bindClickViews(creativeViews, true);
  result(true, 0);
  KavrelLog::dFormat(kTag, "bindSelfRendering: bound, adId=%@",
                     adData->adId().empty() ? std::string("null") : adData->adId());
}

std::shared_ptr<KavrelNativeAdRendererCore::View>
KavrelNativeSelfRenderAdRenderer::renderDefaultViewForAdData(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
    const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback) {
  // After destroy, or with null ad data, no view is built; the ad data then reports renderFailed.
  if (!adData || destroyed_) return nullptr;
  // When the same ad is already bound with a default view, that view is returned without a
  // rebuild, so repeated calls share one view.
  if (defaultView_ && boundAdData() == adData) return defaultView_;
  auto keep = shared_from_this();
  // A default view made for another ad is cleared and removed before the new one is built.
  releaseDefaultViewResources(true);
  auto view = KavrelNativeSelfRenderDefaultView::create(adData);
  // Stored before binding so that the `defaultView_ != adView` check in
  // bindSelfRenderingWithAdView keeps this view.
  defaultView_ = view;
  // The header, source stack and CTA become ordinary click sources; the media view is the creative
  // one.
  bindSelfRenderingWithAdView(view, {view->headerView(), view->sourceStack(), view->ctaButton()},
                              {view->mediaView()}, adData, callback);
  if (adData->materialType() == "video" && !adData->videoUrl().empty()) {
    // Passes true, so the media image stays visible as a cover until handleVideoFirstFrameRendered
    // shows the player.
    bindVideoInView(view->mediaView(), adData, true);
  }
  return view;
}

void KavrelNativeSelfRenderAdRenderer::bindVideoInView(
    const std::shared_ptr<View>& container, const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
    bool preserveCoverUntilFirstFrame) {
  if (!adData || destroyed_) return;
  auto keep = shared_from_this();
  // A null container reports invalidContainer before the material check. For example, a picture ad
  // given a container reports videoPlayError.
  if (!container || adData->videoUrl().empty() || adData->materialType() != "video") {
    // Reported to this ad's listener even when another ad is bound.
    auto error = !container ? KavrelSdkError::invalidContainer()
                            : KavrelSdkError::videoPlayError("Video material not available");
    if (auto listener = adData->videoListener()) {
      KavrelSafeCallbackDispatcher::dispatchWithName("KavrelNativeVideoListener.onVideoError",
                                                     [&] { listener->onVideoError(adData, error); });
    }
    return;
  }
  releaseVideoResources();
  // Makes the video's ad the bound ad data without touching the exposure or click bindings.
  setBoundAdData(adData);
  startVideoInContainer(container, preserveCoverUntilFirstFrame, "bindVideoInView: video configured, url=%@");
}

void KavrelNativeSelfRenderAdRenderer::handleVideoFirstFrameRendered() {
  if (videoPlayerView()) videoPlayerView()->setHidden(false);
}

void KavrelNativeSelfRenderAdRenderer::reportShow(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // The callback is held weakly: reports stop once it is gone or after destroy resets it.
  auto callback = callback_.lock();
  if (!callback) return;
  // The downcast relies on every setBoundAdData call in this file passing a
  // KavrelNativeSelfRenderAdData.
  auto ad = std::static_pointer_cast<KavrelNativeSelfRenderAdData>(adData);
  KavrelSafeCallbackDispatcher::dispatchWithName("NativeSelfRenderAdRenderer.onAdShow",
                                                 [&] { callback->nativeSelfRenderAdRendererDidShowAd(ad); });
}

void KavrelNativeSelfRenderAdRenderer::reportClick(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                                   bool creative) {
  auto callback = callback_.lock();
  if (!callback || !adData) return;
  auto ad = std::static_pointer_cast<KavrelNativeSelfRenderAdData>(adData);
  if (creative) {
    KavrelSafeCallbackDispatcher::dispatchWithName("NativeSelfRenderAdRenderer.onAdCreativeClicked", [&] {
      callback->nativeSelfRenderAdRendererDidClickCreative(ad);
    });
  } else {
    KavrelSafeCallbackDispatcher::dispatchWithName("NativeSelfRenderAdRenderer.onAdClicked", [&] {
      callback->nativeSelfRenderAdRendererDidClickAd(ad);
    });
  }
}

void KavrelNativeSelfRenderAdRenderer::releaseDefaultViewResources(bool removeFromSuperview) {
  if (!defaultView_) return;
  // Images are cleared first so pending loads do not land in a view that is being dropped.
  defaultView_->clearImageBindings();
  if (removeFromSuperview) defaultView_->removeFromSuperview();
  defaultView_ = nullptr;
}

void KavrelNativeSelfRenderAdRenderer::destroy() {
  // A second call returns at once.
  if (destroyed_) return;
  auto keep = shared_from_this();
  // Set before the teardown so calls made during it see the renderer as destroyed.
  destroyed_ = true;
  closePendingShowIfNeeded();
  detachExposure();
  releaseVideoResources();
  releaseDefaultViewResources(true);
  unbindClickViews(false);
  unbindClickViews(true);
  // Click views are unbound before the manager that serves them is destroyed.
  destroyClickManager();
  callback_.reset();
  setBoundAdData(nullptr);
  KavrelLog::d(kTag, "NativeSelfRenderAdRenderer destroyed");
}
