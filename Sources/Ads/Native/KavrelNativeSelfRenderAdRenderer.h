#pragma once

#include <memory>

#include "Sources/Ads/Native/KavrelNativeAdRendererCore.h"

class KavrelNativeSelfRenderAdData;
class KavrelNativeSelfRenderAdRendererCallback;
class KavrelNativeSelfRenderDefaultView;

// Makes a self-render ad work inside views: the library's default view or the publisher's own. For the
// bound view it measures exposure, turns the clickable views ("custom") and creative views ("cta") into
// click sources, plays the ad's video muted in a given container and reports show and clicks straight to
// its callback (the controller). Every binding replaces the previous one; the click manager, and so its
// cooldown, lives across bindings.
//
// Main thread only. Holds the ad data and the callback weakly; owns the default view it made.
class KavrelNativeSelfRenderAdRenderer final : public KavrelNativeAdRendererCore {
 public:
  static std::shared_ptr<KavrelNativeSelfRenderAdRenderer> create();

  // The default view bound for `adData` (the same view again while it is bound to it); null without ad
  // data or after destroy.
  std::shared_ptr<View> renderDefaultViewForAdData(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
      const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback);
  // Binds `adView` (exposure) with its click lists. Nothing reaches the callback for a null view, null
  // ad data or a destroyed renderer (only the monitor hears of it).
  void bindSelfRenderingWithAdView(const std::shared_ptr<View>& adView, const Views& clickableViews,
                                   const Views& creativeViews,
                                   const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
                                   const std::shared_ptr<KavrelNativeSelfRenderAdRendererCallback>& callback);
  // Plays the ad's video in `container`; with `preserveCoverUntilFirstFrame` the player stays hidden
  // until its first frame. Failures go to the video listener.
  void bindVideoInView(const std::shared_ptr<View>& container,
                       const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData,
                       bool preserveCoverUntilFirstFrame = false);
  // Once: releases views, exposure, video, clicks; a registered publisher view stays where it is.
  void destroy();

  const std::shared_ptr<KavrelNativeSelfRenderDefaultView>& defaultView() const { return defaultView_; }

  KavrelNativeSelfRenderAdRenderer();

 protected:
  void reportShow(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void reportClick(const std::shared_ptr<KavrelBaseNativeAdData>& adData, bool creative) override;
  std::string ordinaryClickArea() const override;
  std::string releasedBeforeExposureMessage() const override;
  void handleVideoFirstFrameRendered() override;

 private:
  void releaseDefaultViewResources(bool removeFromSuperview);

  std::weak_ptr<KavrelNativeSelfRenderAdRendererCallback> callback_;
  std::shared_ptr<KavrelNativeSelfRenderDefaultView> defaultView_;
};
