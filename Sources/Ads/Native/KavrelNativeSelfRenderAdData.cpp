/*
 * Gives a self-render ad its own per-ad state (renderer, weak render callback, cached default
 * view, last registered view) behind a recursive mutex, and routes the publisher's render,
 * register and video calls to that renderer. Each entry point copies the renderer and callback out
 * under the lock and then checks for a destroyed ad or a missing renderer. It turns each failure
 * into a show-failure report to the callback, or into a video error to the video listener. View
 * work runs on the main thread: renderDefaultView hops there synchronously, and onDestroy and the
 * destructor post their teardown there. The library installs the renderer and callback through the
 * KavrelNativeAdDataAccess functions at the end.
 */
#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdRenderer.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"

namespace dispatch = kavrel::platform::dispatch;

// Every field is read and written under `mutex`. The callback is weak, so an ad data object never
// keeps its callback alive. registeredAdView is weak because the publisher owns any view it
// registered.
struct KavrelNativeSelfRenderAdData::SelfRenderState {
  mutable std::recursive_mutex mutex;
  std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer;
  std::weak_ptr<KavrelNativeSelfRenderAdRendererCallback> renderCallback;
  std::shared_ptr<View> defaultAdView;
  std::weak_ptr<View> registeredAdView;
};

KavrelNativeSelfRenderAdData::KavrelNativeSelfRenderAdData(std::shared_ptr<const KavrelAdResponseData> adData)
    : KavrelBaseNativeAdData(std::move(adData)), selfRender_(std::make_unique<SelfRenderState>()) {}

KavrelNativeSelfRenderAdData::~KavrelNativeSelfRenderAdData() {
  // Dropped without destroy: the renderer and the default view belong to the main thread.
  auto renderer = std::move(selfRender_->renderer);
  auto view = std::move(selfRender_->defaultAdView);
  // With no renderer there is nothing to destroy, and the view's reference simply drops here.
  if (renderer) runOnMainThread([renderer, view] { renderer->destroy(); });
}

namespace {

void dispatchShowFailed(const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
                        const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback,
                        const std::shared_ptr<const KavrelError>& error) {
  // Without a live callback, a failure is dropped silently.
  if (!callback) return;
  // The report goes through the named safe dispatcher rather than straight to the callback.
  KavrelSafeCallbackDispatcher::dispatchWithName("KavrelNativeSelfRenderAdData.onAdShowFailed", [&] {
    callback->nativeSelfRenderAdRendererDidFailToShowAd(adData, error);
  });
}

}  // namespace

std::shared_ptr<KavrelNativeSelfRenderAdData::View> KavrelNativeSelfRenderAdData::renderDefaultView() {
  // This needs the object to live in a shared_ptr, which makeSelfRenderAdData below provides.
  auto self = std::static_pointer_cast<KavrelNativeSelfRenderAdData>(shared_from_this());
  std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer;
  std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback> callback;
  {
    // The values are copied under the lock and the lock is released, so the reports and renderer
    // calls below run without the mutex held.
    std::lock_guard lock(selfRender_->mutex);
    renderer = selfRender_->renderer;
    callback = selfRender_->renderCallback.lock();
  }
  // The destroyed check comes first: onDestroy clears the renderer, so after destroy both checks
  // would match.
  if (isDestroyed()) {
    dispatchShowFailed(self, callback, KavrelSdkError::adNotReady("DESTROYED"));
    return nullptr;
  }
  if (!renderer) {
    dispatchShowFailed(self, callback, KavrelSdkError::renderFailed("Renderer not available"));
    return nullptr;
  }
  std::shared_ptr<View> answer;
  // Runs on the main thread. `answer` stays null when the renderer gives no view, and the caller
  // then gets null.
  auto build = [&] {
    {
      std::lock_guard lock(selfRender_->mutex);
      // Repeated calls return the cached view without asking the renderer again, until
      // registerView or onDestroy clears it.
      if (selfRender_->defaultAdView) {
        answer = selfRender_->defaultAdView;
        return;
      }
    }
    // Called without the lock held; the renderer may report to the callback during the bind.
    auto view = renderer->renderDefaultViewForAdData(self, callback);
    if (!view) {
      dispatchShowFailed(self, callback, KavrelSdkError::renderFailed("Default view unavailable"));
      return;
    }
    std::lock_guard lock(selfRender_->mutex);
    selfRender_->defaultAdView = view;
    // The default view also counts as the registered view, so a later registerView replaces it.
    selfRender_->registeredAdView = view;
    answer = view;
  };
  if (dispatch::MainQueue::onMainThread()) {
    build();
  } else {
    // Blocks the calling thread until `build` has run, so `answer`, which is captured by
    // reference, is set before it is returned.
    dispatch::MainQueue::shared().sync(build);
  }
  return answer;
}

void KavrelNativeSelfRenderAdData::registerView(const std::shared_ptr<View>& adView,
                                                const Views& clickableViews, const Views& creativeViews) {
  auto self = std::static_pointer_cast<KavrelNativeSelfRenderAdData>(shared_from_this());
  std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer;
  std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback> callback;
  {
    std::lock_guard lock(selfRender_->mutex);
    renderer = selfRender_->renderer;
    callback = selfRender_->renderCallback.lock();
  }
  if (isDestroyed()) {
    dispatchShowFailed(self, callback, KavrelSdkError::adNotReady("DESTROYED"));
    return;
  }
  // Checked before the renderer, so a null container reports invalidContainer even when no
  // renderer is set.
  if (!adView) {
    dispatchShowFailed(self, callback, KavrelSdkError::invalidContainer());
    return;
  }
  if (!renderer) {
    dispatchShowFailed(self, callback, KavrelSdkError::renderFailed("Renderer not available"));
    return;
  }
  {
    std::lock_guard lock(selfRender_->mutex);
    // Dropping the cached default view makes the next renderDefaultView build a fresh one. The
    // renderer itself removes its old default view from the superview when a different view is
    // bound.
    selfRender_->defaultAdView = nullptr;
    selfRender_->registeredAdView = adView;
  }
  renderer->bindSelfRenderingWithAdView(adView, clickableViews, creativeViews, self, callback);
}

void KavrelNativeSelfRenderAdData::bindVideoInView(const std::shared_ptr<View>& container) {
  // Unlike the render paths, a destroyed ad gives no report here.
  if (isDestroyed()) return;
  auto self = std::static_pointer_cast<KavrelNativeSelfRenderAdData>(shared_from_this());
  // The access helper takes the mutex itself, so no lock is held here.
  auto renderer = KavrelNativeAdDataAccess::renderer(*this);
  if (!renderer) {
    if (auto listener = videoListener()) {
      auto error = KavrelSdkError::renderFailed("Renderer not available");
      KavrelSafeCallbackDispatcher::dispatchWithName("KavrelNativeVideoListener.onVideoError",
                                                     [&] { listener->onVideoError(self, error); });
    }
    return;
  }
  renderer->bindVideoInView(container, self);
}

// Hands the renderer to the base as its core type; the result is null before setRenderer and after
// onDestroy.
std::shared_ptr<KavrelNativeAdRendererCore> KavrelNativeSelfRenderAdData::rendererCore() const {
  return KavrelNativeAdDataAccess::renderer(*this);
}

void KavrelNativeSelfRenderAdData::onDestroy() {
  // The fields are moved out under the lock, so a second onDestroy finds them empty and its
  // teardown does nothing.
  std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer;
  std::shared_ptr<View> defaultView;
  {
    std::lock_guard lock(selfRender_->mutex);
    renderer = std::move(selfRender_->renderer);
    defaultView = std::move(selfRender_->defaultAdView);
    // Only the weak reference goes; a view the publisher registered stays in its hierarchy.
    selfRender_->registeredAdView.reset();
  }
  auto teardown = [renderer, defaultView] {
    // The default view leaves its superview before the renderer is destroyed.
    if (defaultView) defaultView->removeFromSuperview();
    if (renderer) renderer->destroy();
  };
  runOnMainThread(teardown);
}

// --- the library's side -----------------------------------------------------------------------------

std::shared_ptr<KavrelNativeSelfRenderAdData> KavrelNativeAdDataAccess::makeSelfRenderAdData(
    std::shared_ptr<const KavrelAdResponseData> adData) {
  // Created in a shared_ptr, which renderDefaultView, registerView and bindVideoInView need for
  // shared_from_this.
  return std::shared_ptr<KavrelNativeSelfRenderAdData>(new KavrelNativeSelfRenderAdData(std::move(adData)));
}

void KavrelNativeAdDataAccess::setRenderer(KavrelNativeSelfRenderAdData& adData,
                                           std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer) {
  std::lock_guard lock(adData.selfRender_->mutex);
  // Replacing a renderer does not call destroy on the previous one.
  adData.selfRender_->renderer = std::move(renderer);
}

std::shared_ptr<KavrelNativeSelfRenderAdRenderer> KavrelNativeAdDataAccess::renderer(
    const KavrelNativeSelfRenderAdData& adData) {
  std::lock_guard lock(adData.selfRender_->mutex);
  return adData.selfRender_->renderer;
}

void KavrelNativeAdDataAccess::setRenderCallback(
    KavrelNativeSelfRenderAdData& adData,
    const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback) {
  std::lock_guard lock(adData.selfRender_->mutex);
  // Stored weakly, so the caller must keep the callback alive for reports to arrive.
  adData.selfRender_->renderCallback = callback;
}
