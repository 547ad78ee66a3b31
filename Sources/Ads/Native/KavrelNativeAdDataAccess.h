#pragma once

#include <memory>

class KavrelAdResponseData;
class KavrelBaseNativeAdData;
class KavrelNativeSelfRenderAdData;
class KavrelNativeSelfRenderAdRenderer;
class KavrelNativeSelfRenderAdRendererCallback;
class KavrelNativeTemplateAdData;
class KavrelNativeTemplateAdRenderer;
class KavrelNativeTemplateAdRendererCallback;

// The library's side of the public native ad data objects: making them, giving them their renderer and
// render callback (the controller, held weakly), and the callback object through which a template
// renderer reports to its ad data, and the loaded ad behind one (which the publisher never sees). Class
// methods only; the controllers call them on the main queue.
class KavrelNativeAdDataAccess {
 public:
  KavrelNativeAdDataAccess() = delete;

  static std::shared_ptr<KavrelNativeTemplateAdData> makeTemplateAdData(
      std::shared_ptr<const KavrelAdResponseData> adData);
  static std::shared_ptr<KavrelNativeSelfRenderAdData> makeSelfRenderAdData(
      std::shared_ptr<const KavrelAdResponseData> adData);

  // The loaded ad an ad data object was made with; null for a null object. Any thread.
  static std::shared_ptr<const KavrelAdResponseData> adData(
      const std::shared_ptr<const KavrelBaseNativeAdData>& adData);

  static void setRenderer(KavrelNativeTemplateAdData& adData,
                          std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer);
  static std::shared_ptr<KavrelNativeTemplateAdRenderer> renderer(const KavrelNativeTemplateAdData& adData);
  static void setRenderCallback(KavrelNativeTemplateAdData& adData,
                                const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback);
  // The object that receives the renderer's reports for `adData` (owned by the ad data).
  static std::shared_ptr<KavrelNativeTemplateAdRendererCallback> rendererCallback(
      const KavrelNativeTemplateAdData& adData);

  static void setRenderer(KavrelNativeSelfRenderAdData& adData,
                          std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer);
  static std::shared_ptr<KavrelNativeSelfRenderAdRenderer> renderer(
      const KavrelNativeSelfRenderAdData& adData);
  static void setRenderCallback(KavrelNativeSelfRenderAdData& adData,
                                const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback);
};
