#pragma once

#include <memory>
#include <string>

#include "Sources/Ads/Native/KavrelNativeAdRendererCore.h"

class KavrelError;
class KavrelNativeTemplateAdData;
class KavrelNativeTemplateAdRendererCallback;
class KavrelNativeTemplateTemplateCallbackAdapter;
class KavrelTemplateEngine;

// Turns one native template ad into a view: inflates the native template (ad type "native", portrait,
// the number asked for) with a KavrelTemplateEngine, binds the ad, measures exposure on the root view,
// makes the card ("card") and the call-to-action button ("cta") clickable, plays the ad's video muted in
// the template's video area and reports render, show and click events to its callback.
//
// Main thread only. Holds the ad data and the callback weakly; owns the engine and the root view.
class KavrelNativeTemplateAdRenderer final : public KavrelNativeAdRendererCore {
 public:
  static std::shared_ptr<KavrelNativeTemplateAdRenderer> create();

  // The root view of the template, or null on failure (reported to `callback` as
  // `nativeTemplateAdRendererDidFailToRender`, except on a destroyed renderer). A previous render is
  // released first. `context` must be non-null (the ad data serves).
  std::shared_ptr<View> renderTemplateWithContext(
      const std::shared_ptr<const void>& context, const std::string& templateNumber,
      const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
      const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback);
  // Once: releases everything; later renders fail.
  void destroy();

  const std::shared_ptr<KavrelTemplateEngine>& engine() const { return engine_; }
  const std::shared_ptr<View>& adView() const { return adView_; }

  KavrelNativeTemplateAdRenderer();

 protected:
  void reportShow(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void reportClick(const std::shared_ptr<KavrelBaseNativeAdData>& adData, bool creative) override;
  std::string ordinaryClickArea() const override;
  std::string releasedBeforeExposureMessage() const override;

 private:
  std::shared_ptr<View> inflateAndBind(const std::shared_ptr<const void>& context,
                                       const std::string& templateNumber,
                                       const std::shared_ptr<KavrelNativeTemplateAdData>& adData);
  void bindTemplateVideoIfNeeded(const std::shared_ptr<KavrelNativeTemplateAdData>& adData);
  void bindTemplateClickViews(const std::shared_ptr<View>& rootView);
  void releaseRenderResources();
  void reportRenderFailure(const std::shared_ptr<KavrelNativeTemplateAdData>& adData,
                           const std::shared_ptr<KavrelNativeTemplateAdRendererCallback>& callback,
                           const std::shared_ptr<const KavrelError>& error);

  std::weak_ptr<KavrelNativeTemplateAdRendererCallback> callback_;
  std::shared_ptr<KavrelTemplateEngine> engine_;
  std::shared_ptr<View> adView_;
  std::shared_ptr<KavrelNativeTemplateTemplateCallbackAdapter> templateCallbackAdapter_;
};
