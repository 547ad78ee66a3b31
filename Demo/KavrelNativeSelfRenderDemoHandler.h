/*
 * Declares the embedded self-render handler: it is the ad's listener and the loaded data's video
 * listener, and hands itself out through shared_from_this. It must therefore be owned by a
 * shared_ptr. Callers create it with initWithSlotId, call loadInContainer, and later call destroy;
 * the library's callbacks in between render and log.
 */
#pragma once

#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdListener.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>

#include <memory>
#include <string>
#include <vector>

#include "Demo/KavrelDemoLog.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {
class View;
}

// Loads one native self-render ad sized to the container, shows the first ad's default view filling the
// container and logs every ad and video callback. The screen destroys it before the next embedded ad.
// Main thread only. Owns the ad object and the first ad data; holds the container weakly.
class KavrelNativeSelfRenderDemoHandler
    : public KavrelNativeSelfRenderAdListener,
      public KavrelNativeVideoListener,
      public std::enable_shared_from_this<KavrelNativeSelfRenderDemoHandler> {
 public:
  // Sizes the request to `size`; use it, never the public constructor, so the handler is
  // shared-owned and registered as listener.
  static std::shared_ptr<KavrelNativeSelfRenderDemoHandler> initWithSlotId(const std::string& slotId,
                                                                           kavrel::platform::ui::Size size,
                                                                           KavrelDemoLogFunction log);

  // The container is only observed; if it dies before the load ends, nothing is drawn.
  void loadInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container);
  // Releases the data and the ad; safe to call twice, since both are reset.
  void destroy();
  // Null after destroy().
  KavrelNativeSelfRenderAd* ad() const { return ad_.get(); }
  // Null before a load succeeds, after an empty result and after destroy().
  const std::shared_ptr<KavrelNativeSelfRenderAdData>& adData() const { return adData_; }

  void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeSelfRenderAdData>>& ads) override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow(const std::shared_ptr<KavrelNativeSelfRenderAdData>& ad) override;
  void onAdShowFailed(const std::shared_ptr<KavrelNativeSelfRenderAdData>& ad,
                      const std::shared_ptr<const KavrelError>& error) override;
  void onAdClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>& ad) override;
  void onAdCreativeClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>& ad) override;

  void onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                    const std::shared_ptr<const KavrelError>& error) override;

  // Public only for make_shared; an instance made directly has no ad and no shared owner.
  explicit KavrelNativeSelfRenderDemoHandler(KavrelDemoLogFunction log) : log_(std::move(log)) {}

 private:
  // A null log function drops the text.
  void log(const std::string& text) const {
    if (log_) log_(text);
  }
  // Needs adData_ set; called only from onAdLoaded after that check.
  void render();

  KavrelDemoLogFunction log_;
  // Weak, so the ad does not keep a removed container alive.
  std::weak_ptr<kavrel::platform::ui::View> container_;
  std::unique_ptr<KavrelNativeSelfRenderAd> ad_;
  // Shared with the library through the callbacks.
  std::shared_ptr<KavrelNativeSelfRenderAdData> adData_;
};
