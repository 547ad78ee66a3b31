/*
 * Template renderer for one ad data at a time: renderTemplateWithContext tracks the create start,
 * releases any earlier render, binds the ad data, inflates the template with a
 * KavrelTemplateEngine, binds the ad into it, attaches exposure, starts video and binds click
 * views, then reports success or failure to the callback and tracks the create result. Exceptions
 * thrown while inflating and binding become render-failed errors carrying their reason. The base
 * class calls reportShow and reportClick, which forward to the weakly held callback;
 * releaseRenderResources undoes every binding, and destroy makes it final.
 */
#include "Sources/Ads/Native/KavrelNativeTemplateAdRenderer.h"

#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelSdkError.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeAdInteractionBinder.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"
#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Template/KavrelTemplateCallbacks.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateEngine.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

namespace {

constexpr const char* kTag = "NativeTemplateAdRenderer";
// Result code tracked for a destroyed renderer or invalid parameters; other failures track their
// error's own code.
constexpr int64_t kRenderFailedCode = 30101;

// A throw inside the render, carried to the failure path with its reason.
struct RenderException {
  std::string reason;
};

}  // namespace

// The engine's native callback. Taps reach the renderer through its own click bindings, so only the
// ad-choice badge is noted here (the engine opens the privacy page itself).
class KavrelNativeTemplateTemplateCallbackAdapter final : public KavrelNativeTemplateCallback {
 public:
  void onAdClick() override {}
  void onCloseClick() override {}
  void onAdChoiceClick(const std::shared_ptr<const KavrelAppInfo>&) override {
    KavrelLog::d(kTag, "onAdChoiceClick");
  }
};

std::shared_ptr<KavrelNativeTemplateAdRenderer> KavrelNativeTemplateAdRenderer::create() {
  return std::make_shared<KavrelNativeTemplateAdRenderer>();
}

KavrelNativeTemplateAdRenderer::KavrelNativeTemplateAdRenderer()
    : KavrelNativeAdRendererCore(KavrelMonitorAdTypeNativeTemplate) {}

std::string KavrelNativeTemplateAdRenderer::ordinaryClickArea() const { return KavrelClickAreaCard; }
std::string KavrelNativeTemplateAdRenderer::releasedBeforeExposureMessage() const {
  return "Native template released before exposure";
}

std::shared_ptr<KavrelTemplateEngine::View> KavrelNativeTemplateAdRenderer::renderTemplateWithContext(
    const std::shared_ptr<const void>& context, const std::string& templateNumber,
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
    const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback) {
  // Keeps the renderer alive for the whole call, since callbacks run during it may drop the last
  // outside reference.
  auto keep = shared_from_this();
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(adData);
  const std::string adType = interactionBinder()->resolveAdTypeForMetadata(metadata);
  const std::optional<std::string> slotId =
      metadata ? std::optional<std::string>(metadata->slotId()) : std::nullopt;
  const std::optional<std::string> loadId =
      metadata ? std::optional<std::string>(metadata->loadId()) : std::nullopt;
  const auto ad = KavrelNativeAdDataAccess::adData(adData);
  const std::optional<std::string> requestId = ad ? ad->requestId() : std::nullopt;
  // Falls back to the response's own number when the caller passes an empty one; this only feeds
  // tracking, since an empty number is rejected below.
  const std::optional<std::string> templateId =
      templateNumber.empty() ? (ad ? ad->templateNumber() : std::nullopt) : std::optional(templateNumber);
  // Tracks the result only with ad data present, matching the start event; with null ad data
  // neither event is sent.
  auto result = [&](bool success, int64_t code) {
    if (adData) {
      KavrelAdLifecycleMonitor::trackTemplateCreateResultWithAdType(adType, slotId, loadId, requestId,
                                                                    templateId, success, code);
    }
  };
  if (adData) {
    KavrelAdLifecycleMonitor::trackTemplateCreateStartWithAdType(adType, slotId, loadId, requestId,
                                                                 templateId);
  }
  // A destroyed renderer does not report to the callback; only the tracking event records the
  // failure.
  if (destroyed_) {
    result(false, kRenderFailedCode);
    return nullptr;
  }
  // Invalid input is rejected before the previous render is released, so an earlier view stays
  // bound.
  if (!context || !adData || templateNumber.empty()) {
    KavrelLog::d(kTag, "renderTemplate: invalid parameters");
    reportRenderFailure(adData, callback, KavrelSdkError::renderFailed("Invalid render parameters"));
    result(false, kRenderFailedCode);
    return nullptr;
  }

  // Tears down the previous engine, exposure, video and click bindings; that also clears callback_
  // and the bound ad data, which are set again right after.
  releaseRenderResources();
  callback_ = callback;
  setBoundAdData(adData);
  interactionBinder()->bindAdData(adData);
  ensureClickManager();

  std::shared_ptr<const KavrelError> error;
  std::shared_ptr<View> root;
  // Each exception form becomes a render-failed error whose reason prefers the exception's reason,
  // then its name, then "unknown"; a std::exception with an empty what() yields "Render exception:
  // unknown".
  try {
    root = inflateAndBind(context, templateNumber, adData);
    if (!root) error = KavrelSdkError::renderFailed("Template inflate failed");
  } catch (const KavrelException& e) {
    const std::string reason = !e.reason().empty() ? e.reason() : !e.name().empty() ? e.name() : "unknown";
    KavrelLog::dFormat(kTag, "renderTemplate exception: %@", reason);
    KavrelCrashReporter::recordCaughtException("native_template_render", e);
    error = KavrelSdkError::renderFailed("Render exception: " + reason);
  } catch (const std::exception& e) {
    const std::string reason = e.what()[0] ? e.what() : "unknown";
    KavrelLog::dFormat(kTag, "renderTemplate exception: %@", reason);
    KavrelCrashReporter::recordCaughtException("native_template_render", e);
    error = KavrelSdkError::renderFailed("Render exception: " + reason);
  } catch (...) {
    KavrelLog::d(kTag, "renderTemplate exception: unknown");
    KavrelCrashReporter::recordCaughtException("native_template_render", std::current_exception());
    error = KavrelSdkError::renderFailed("Render exception: unknown");
  }
  // Everything bound in this call is released again before the callback hears of the failure.
  if (error) {
    if (!root) KavrelLog::d(kTag, "renderTemplate: inflate failed");
    releaseRenderResources();
    reportRenderFailure(adData, callback, error);
    result(false, error->code());
    return nullptr;
  }

  // Success is reported before the root is returned, so the callback sees the view first.
  if (callback) {
    KavrelSafeCallbackDispatcher::dispatchWithName("NativeTemplateAdRenderer.onRenderSuccess", [&] {
      callback->nativeTemplateAdRendererDidRenderAdView(adData, root);
    });
  }
  result(true, 0);
  KavrelLog::dFormat(kTag, "renderTemplate: success, template=%@", templateNumber);
  return root;
}

std::shared_ptr<KavrelTemplateEngine::View> KavrelNativeTemplateAdRenderer::inflateAndBind(
    const std::shared_ptr<const void>& context, const std::string& templateNumber,
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData) {
  KavrelTemplateContext templateContext;
  templateContext.object = context;
  // A new engine for each render: ad type "native", portrait, the given number.
  engine_ = KavrelTemplateEngine::create(templateContext, "native", "portrait", templateNumber);
  engine_->inflate();
  std::shared_ptr<View> root = engine_->rootView();
  // Falls back to the inflate result's root when the engine has none; with neither, the caller
  // turns null into "Template inflate failed".
  if (!root && engine_->inflateResult()) root = engine_->inflateResult()->rootView();
  if (!root) return nullptr;
  auto config = KavrelTemplateConfig::builderWithTemplateId(templateNumber)->build();
  // Kept in a member so the renderer owns the engine's callback until release.
  templateCallbackAdapter_ = std::make_shared<KavrelNativeTemplateTemplateCallbackAdapter>();
  engine_->bindAdData(KavrelNativeAdDataAccess::adData(adData), config,
                      std::static_pointer_cast<KavrelNativeTemplateCallback>(templateCallbackAdapter_));
  adView_ = root;
  attachExposureToView(root);
  bindTemplateVideoIfNeeded(adData);
  bindTemplateClickViews(root);
  return root;
}

void KavrelNativeTemplateAdRenderer::bindTemplateVideoIfNeeded(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData) {
  const auto& components = engine_->components();
  // Video starts only for "video" material with a non-empty URL and a video player component in
  // the template.
  if (adData->videoUrl().empty() || adData->materialType() != "video" || !components ||
      !components->videoPlayer)
    return;
  startVideoInContainer(components->videoPlayer, false, "setupVideoVisibility: video configured, url=%@");
}

void KavrelNativeTemplateAdRenderer::bindTemplateClickViews(const std::shared_ptr<View>& rootView) {
  const auto& components = engine_->components();
  // The card is the ordinary click area, falling back to the root when the template has none; the
  // CTA gets the second binding only when it exists and is not the card itself, so no view is
  // bound twice.
  std::shared_ptr<View> card = components && components->adCard ? components->adCard : rootView;
  bindClickViews({card}, false);
  if (components && components->ctaButton && components->ctaButton != card) {
    bindClickViews({components->ctaButton}, true);
  }
}

void KavrelNativeTemplateAdRenderer::reportRenderFailure(
    const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
    const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback,
    const std::shared_ptr<const KavrelError>& error) {
  // Without a callback the failure is only logged and tracked by the caller.
  if (!callback) return;
  KavrelSafeCallbackDispatcher::dispatchWithName("NativeTemplateAdRenderer.onRenderFail", [&] {
    callback->nativeTemplateAdRendererDidFailToRender(adData, error);
  });
}

void KavrelNativeTemplateAdRenderer::reportShow(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // The callback is weak; once it is gone, shows and clicks are dropped.
  auto callback = callback_.lock();
  if (!callback) return;
  auto ad = std::static_pointer_cast<KavrelNativeTemplateAdData>(adData);
  KavrelSafeCallbackDispatcher::dispatchWithName("NativeTemplateAdRenderer.onAdShow",
                                                 [&] { callback->nativeTemplateAdRendererDidShowAd(ad); });
}

void KavrelNativeTemplateAdRenderer::reportClick(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                                 bool creative) {
  auto callback = callback_.lock();
  // Clicks also need ad data; a null one is dropped, while reportShow forwards even a null ad.
  if (!callback || !adData) return;
  auto ad = std::static_pointer_cast<KavrelNativeTemplateAdData>(adData);
  if (creative) {
    KavrelSafeCallbackDispatcher::dispatchWithName("NativeTemplateAdRenderer.onAdCreativeClicked", [&] {
      callback->nativeTemplateAdRendererDidClickCreative(ad);
    });
  } else {
    KavrelSafeCallbackDispatcher::dispatchWithName("NativeTemplateAdRenderer.onAdClicked",
                                                   [&] { callback->nativeTemplateAdRendererDidClickAd(ad); });
  }
}

void KavrelNativeTemplateAdRenderer::releaseRenderResources() {
  // The pending show is closed and exposure detached before the views go, then video, click
  // bindings and the click manager, then the engine; the callback and bound ad data are cleared
  // last so no later event is reported.
  closePendingShowIfNeeded();
  detachExposure();
  releaseVideoResources();
  unbindClickViews(false);
  unbindClickViews(true);
  destroyClickManager();
  if (engine_) engine_->destroy();
  engine_ = nullptr;
  templateCallbackAdapter_ = nullptr;
  callback_.reset();
  setBoundAdData(nullptr);
  adView_ = nullptr;
}

void KavrelNativeTemplateAdRenderer::destroy() {
  // Repeat calls return at once; destroyed_ also makes every later render fail.
  if (destroyed_) return;
  auto keep = shared_from_this();
  destroyed_ = true;
  releaseRenderResources();
  KavrelLog::d(kTag, "NativeTemplateAdRenderer destroyed");
}
