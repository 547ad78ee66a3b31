#pragma once

#include <memory>

namespace kavrel::platform::ui {
class View;
}
class KavrelError;
class KavrelNativeSelfRenderAdData;
class KavrelNativeTemplateAdData;

// What a native template renderer reports about its ad data (the first argument is always the ad data
// concerned). Every method is optional. Called synchronously on the main thread, except render failures
// the ad data reports itself on the thread its publisher called it on.
class KavrelNativeTemplateAdRendererCallback {
 public:
  virtual ~KavrelNativeTemplateAdRendererCallback() = default;
  virtual void nativeTemplateAdRendererDidRenderAdView(
      const std::shared_ptr<KavrelNativeTemplateAdData>& /*adData*/,
      const std::shared_ptr<kavrel::platform::ui::View>& /*view*/) {}
  virtual void nativeTemplateAdRendererDidFailToRender(
      const std::shared_ptr<KavrelNativeTemplateAdData>& /*adData*/,
      const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void nativeTemplateAdRendererDidShowAd(
      const std::shared_ptr<KavrelNativeTemplateAdData>& /*adData*/) {}
  virtual void nativeTemplateAdRendererDidClickAd(
      const std::shared_ptr<KavrelNativeTemplateAdData>& /*adData*/) {}
  virtual void nativeTemplateAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeTemplateAdData>& /*adData*/) {}
};

// What a self-render renderer (show, clicks) and its ad data (show failures) report to the controller.
// Every method is optional; same threads as above.
class KavrelNativeSelfRenderAdRendererCallback {
 public:
  virtual ~KavrelNativeSelfRenderAdRendererCallback() = default;
  virtual void nativeSelfRenderAdRendererDidShowAd(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*adData*/) {}
  virtual void nativeSelfRenderAdRendererDidFailToShowAd(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*adData*/,
      const std::shared_ptr<const KavrelError>& /*error*/) {}
  virtual void nativeSelfRenderAdRendererDidClickAd(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*adData*/) {}
  virtual void nativeSelfRenderAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& /*adData*/) {}
};
