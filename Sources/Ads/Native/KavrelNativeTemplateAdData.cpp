/*
 * Template ad data: keeps per-ad render state under a recursive mutex, runs the template render on
 * the main thread through the renderer the controller installed, and relays the renderer's reports
 * back to the controller. Reports go renderer → TemplateAdDataRendererCallback (owned in
 * rendererCallback), which first updates adView, rendered and renderStarted and then forwards
 * through KavrelSafeCallbackDispatcher to the weakly held renderCallback. renderStarted allows one
 * render at a time: it is set on entry and cleared only after a failure with nothing rendered, or
 * by destroy. KavrelNativeAdDataAccess creates the object and sets its renderer and callback.
 */
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include <mutex>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdRenderer.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Model/KavrelAdResponseData.h"

namespace dispatch = kavrel::platform::dispatch;
using View = kavrel::platform::ui::View;

namespace {

// Receives the renderer's reports for one template ad data (held weakly) and hands them to it.
class TemplateAdDataRendererCallback final : public KavrelNativeTemplateAdRendererCallback {
 public:
  explicit TemplateAdDataRendererCallback(
      std::function<void(const char*, std::function<void(KavrelNativeTemplateAdRendererCallback&)>)> forward,
      std::function<void(const std::shared_ptr<View>&)> rendered, std::function<void()> failed)
      : forward_(std::move(forward)), rendered_(std::move(rendered)), failed_(std::move(failed)) {}

  // State is updated before the outer callback runs, so a listener reading adView or isRendered in
  // onNativeRenderSuccess already sees the new view.
  void nativeTemplateAdRendererDidRenderAdView(const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
                                               const std::shared_ptr<View>& view) override {
    rendered_(view);
    forward_("NativeTemplateAdData.onRenderSuccess",
             [&](auto& c) { c.nativeTemplateAdRendererDidRenderAdView(adData, view); });
  }
  void nativeTemplateAdRendererDidFailToRender(const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
                                               const std::shared_ptr<const KavrelError>& error) override {
    // Clearing renderStarted (when nothing was rendered) before forwarding lets a listener call
    // renderWithTemplateId again from inside onNativeRenderFail.
    failed_();
    forward_("NativeTemplateAdData.onRenderFail",
             [&](auto& c) { c.nativeTemplateAdRendererDidFailToRender(adData, error); });
  }
  void nativeTemplateAdRendererDidShowAd(const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override {
    forward_("NativeTemplateAdData.onAdShow", [&](auto& c) { c.nativeTemplateAdRendererDidShowAd(adData); });
  }
  void nativeTemplateAdRendererDidClickAd(
      const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override {
    forward_("NativeTemplateAdData.onAdClicked",
             [&](auto& c) { c.nativeTemplateAdRendererDidClickAd(adData); });
  }
  void nativeTemplateAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeTemplateAdData>& adData) override {
    forward_("NativeTemplateAdData.onAdCreativeClicked",
             [&](auto& c) { c.nativeTemplateAdRendererDidClickCreative(adData); });
  }

 private:
  std::function<void(const char*, std::function<void(KavrelNativeTemplateAdRendererCallback&)>)> forward_;
  std::function<void(const std::shared_ptr<View>&)> rendered_;
  std::function<void()> failed_;
};

}  // namespace

// renderCallback is the outer target held weakly; rendererCallback is the forwarder handed to the
// renderer and owned here; rendered means a view was produced.
struct KavrelNativeTemplateAdData::TemplateState {
  mutable std::recursive_mutex mutex;
  std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer;
  std::weak_ptr<KavrelNativeTemplateAdRendererCallback> renderCallback;
  std::shared_ptr<KavrelNativeTemplateAdRendererCallback> rendererCallback;
  std::shared_ptr<View> adView;
  bool rendered = false;
  bool renderStarted = false;
};

KavrelNativeTemplateAdData::KavrelNativeTemplateAdData(std::shared_ptr<const KavrelAdResponseData> adData)
    : KavrelBaseNativeAdData(std::move(adData)), template_(std::make_unique<TemplateState>()) {}

// The captured shared_ptr keeps the renderer alive until destroy runs on the main thread.
KavrelNativeTemplateAdData::~KavrelNativeTemplateAdData() {
  // Dropped without destroy: the renderer still holds views, timers and a player, which belong to the
  // main thread.
  if (auto renderer = std::move(template_->renderer)) runOnMainThread([renderer] { renderer->destroy(); });
}

std::optional<std::string> KavrelNativeTemplateAdData::templateId() const {
  // Empty optional when there is no response data.
  return adData_ ? adData_->templateNumber() : std::nullopt;
}

std::shared_ptr<View> KavrelNativeTemplateAdData::adView() const {
  std::lock_guard lock(template_->mutex);
  return template_->adView;
}

bool KavrelNativeTemplateAdData::isRendered() const {
  std::lock_guard lock(template_->mutex);
  return template_->rendered;
}

namespace {

void dispatchRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
                        const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& rendererCallback,
                        const std::shared_ptr<const KavrelError>& error) {
  if (rendererCallback) rendererCallback->nativeTemplateAdRendererDidFailToRender(adData, error);
}

}  // namespace

void KavrelNativeTemplateAdData::renderWithTemplateId(const std::string& templateId) {
  {
    std::lock_guard lock(template_->mutex);
    // Returns at once while a render is pending or has succeeded; the flag is tested and set under
    // one lock, so two threads cannot both start a render.
    if (template_->renderStarted) return;
    template_->renderStarted = true;
  }
  auto self = std::static_pointer_cast<KavrelNativeTemplateAdData>(shared_from_this());
  // Renderer and callback are copied under the lock and then used unlocked, so the render and its
  // reports do not run while the mutex is held.
  auto render = [](const std::shared_ptr<KavrelNativeTemplateAdData>& me, const std::string& number) {
    std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer;
    std::shared_ptr<KavrelNativeTemplateAdRendererCallback> callback;
    {
      std::lock_guard lock(me->template_->mutex);
      renderer = me->template_->renderer;
      callback = me->template_->rendererCallback;
    }
    if (me->isDestroyed()) {
      // The render callback was cleared by destroy: this reaches nobody and allows no retry.
      return;
    }
    // The failure goes through the forwarder, whose failed step clears renderStarted, so a later
    // call may try again.
    if (number.empty()) {
      dispatchRenderFail(me, callback, KavrelSdkError::renderFailed("Invalid render parameters"));
      return;
    }
    if (!renderer) {
      dispatchRenderFail(me, callback, KavrelSdkError::renderFailed("Renderer not available"));
      return;
    }
    // The ad data itself serves as the render context, and the forwarder as the renderer's
    // callback.
    auto view = renderer->renderTemplateWithContext(me, number, me, callback);
    std::lock_guard lock(me->template_->mutex);
    if (view) {
      me->template_->adView = view;
      me->template_->rendered = true;
      me->template_->renderStarted = true;
    } else if (!me->template_->rendered) {
      me->template_->renderStarted = false;
    }
  };
  // On the main thread the render runs inline; otherwise it is posted holding the object weakly,
  // so an ad data dropped meanwhile is not rendered.
  if (dispatch::MainQueue::onMainThread()) {
    render(self, templateId);
    return;
  }
  std::weak_ptr<KavrelNativeTemplateAdData> weak = self;
  dispatch::MainQueue::shared().async([weak, templateId, render] {
    if (auto me = weak.lock()) render(me, templateId);
  });
}

std::shared_ptr<KavrelNativeAdRendererCore> KavrelNativeTemplateAdData::rendererCore() const {
  return KavrelNativeAdDataAccess::renderer(*this);
}

// Clears the outer callback so reports still in flight reach nobody, and resets both flags; the
// renderer and view are moved out under the lock and released on the main thread.
void KavrelNativeTemplateAdData::onDestroy() {
  std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer;
  std::shared_ptr<View> view;
  {
    std::lock_guard lock(template_->mutex);
    renderer = std::move(template_->renderer);
    view = std::move(template_->adView);
    template_->renderCallback.reset();
    template_->renderStarted = false;
    template_->rendered = false;
  }
  // Without a renderer there is nothing to tear down on the main thread.
  if (!renderer) return;
  runOnMainThread([renderer, view] {
    renderer->destroy();
    (void)view;  // released on the main thread too
  });
}

// --- the library's side -----------------------------------------------------------------------------

std::shared_ptr<KavrelNativeTemplateAdData> KavrelNativeAdDataAccess::makeTemplateAdData(
    std::shared_ptr<const KavrelAdResponseData> adData) {
  // Placed in a shared_ptr first so the forwarder's lambdas can capture a weak reference to it.
  std::shared_ptr<KavrelNativeTemplateAdData> object(new KavrelNativeTemplateAdData(std::move(adData)));
  std::weak_ptr<KavrelNativeTemplateAdData> weak = object;
  // Each lambda returns early, without reading state, once the object has expired.
  auto* state = object->template_.get();
  // The forwarder lives inside the object it reports to, so it may use its state directly.
  object->template_->rendererCallback = std::make_shared<TemplateAdDataRendererCallback>(
      [weak, state](const char* name, std::function<void(KavrelNativeTemplateAdRendererCallback&)> call) {
        if (!weak.lock()) return;
        std::shared_ptr<KavrelNativeTemplateAdRendererCallback> callback;
        {
          std::lock_guard lock(state->mutex);
          // The outer callback is read under the lock but called outside it.
          callback = state->renderCallback.lock();
        }
        if (callback) KavrelSafeCallbackDispatcher::dispatchWithName(name, [&] { call(*callback); });
      },
      [weak, state](const std::shared_ptr<View>& view) {
        if (!weak.lock()) return;
        std::lock_guard lock(state->mutex);
        state->adView = view;
        state->rendered = true;
        state->renderStarted = true;
      },
      [weak, state] {
        if (!weak.lock()) return;
        std::lock_guard lock(state->mutex);
        // A failure after a success leaves both flags set, so a rendered ad is not rendered again.
        if (!state->rendered) state->renderStarted = false;
      });
  return object;
}

void KavrelNativeAdDataAccess::setRenderer(KavrelNativeTemplateAdData& adData,
                                           std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer) {
  std::lock_guard lock(adData.template_->mutex);
  // Until this is set, renderWithTemplateId fails with "Renderer not available".
  adData.template_->renderer = std::move(renderer);
}

std::shared_ptr<KavrelNativeTemplateAdRenderer> KavrelNativeAdDataAccess::renderer(
    const KavrelNativeTemplateAdData& adData) {
  std::lock_guard lock(adData.template_->mutex);
  return adData.template_->renderer;
}

void KavrelNativeAdDataAccess::setRenderCallback(
    KavrelNativeTemplateAdData& adData,
    const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback) {
  std::lock_guard lock(adData.template_->mutex);
  // Stored weakly; the caller must keep the callback alive for reports to arrive.
  adData.template_->renderCallback = callback;
}

std::shared_ptr<KavrelNativeTemplateAdRendererCallback> KavrelNativeAdDataAccess::rendererCallback(
    const KavrelNativeTemplateAdData& adData) {
  std::lock_guard lock(adData.template_->mutex);
  return adData.template_->rendererCallback;
}
