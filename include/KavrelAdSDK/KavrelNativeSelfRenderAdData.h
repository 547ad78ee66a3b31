#pragma once

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include <memory>
#include <vector>

namespace kavrel::platform::ui {
class View;
}

// A native ad the publisher shows itself: either take the library's default view (`renderDefaultView`)
// or bind views of its own (`registerView`), then optionally play the ad's video in a container
// (`bindVideoInView`, after `registerView`). The bound view reports exposure and clicks to the
// self-render ad's listener; each binding replaces the previous one.
//
// `renderDefaultView` may be called on any thread (it waits for the main thread; never call it while the
// main thread waits for you); the other operations on the main thread.
class KavrelNativeSelfRenderAdData final : public KavrelBaseNativeAdData {
 public:
  using View = kavrel::platform::ui::View;
  using Views = std::vector<std::shared_ptr<View>>;

  ~KavrelNativeSelfRenderAdData() override;

  // The default ad view (320 x 250 until laid out), bound for exposure and clicks; the same view on
  // every call. Null after destroy or when it can't be made (reported as `onAdShowFailed`).
  std::shared_ptr<View> renderDefaultView();
  // Binds the publisher's ad view: exposure is measured on `adView`; `clickableViews` report
  // `onAdClicked`, `creativeViews` `onAdCreativeClicked` (null entries are skipped). Failures are
  // reported as `onAdShowFailed`.
  void registerView(const std::shared_ptr<View>& adView, const Views& clickableViews,
                    const Views& creativeViews);
  // Plays the ad's video muted inside `container`; failures go to the video listener's `onVideoError`.
  void bindVideoInView(const std::shared_ptr<View>& container);

 private:
  const char* className() const override { return "KavrelNativeSelfRenderAdData"; }
  std::shared_ptr<KavrelNativeAdRendererCore> rendererCore() const override;
  void onDestroy() override;

  friend class KavrelNativeAdDataAccess;
  explicit KavrelNativeSelfRenderAdData(std::shared_ptr<const KavrelAdResponseData> adData);
  struct SelfRenderState;
  const std::unique_ptr<SelfRenderState> selfRender_;
};
