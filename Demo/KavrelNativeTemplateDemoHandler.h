#pragma once

#include <KavrelAdSDK/KavrelNativeTemplateAd.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdListener.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>

#include <memory>
#include <string>
#include <vector>

#include "Demo/KavrelDemoLog.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {
class View;
}

// Loads one native template ad sized to the container, renders the first ad with the given template id,
// puts the rendered view into the container filling it and logs every ad, render and video callback. The
// screen destroys it before the next embedded ad. Main thread only. Owns the ad object and the first ad
// data; holds the container weakly.
class KavrelNativeTemplateDemoHandler : public KavrelNativeTemplateAdListener,
                                        public KavrelNativeVideoListener,
                                        public std::enable_shared_from_this<KavrelNativeTemplateDemoHandler> {
 public:
  static std::shared_ptr<KavrelNativeTemplateDemoHandler> initWithSlotId(const std::string& slotId,
                                                                         const std::string& templateId,
                                                                         kavrel::platform::ui::Size size,
                                                                         KavrelDemoLogFunction log);

  void loadInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container);
  void destroy();
  KavrelNativeTemplateAd* ad() const { return ad_.get(); }
  const std::shared_ptr<KavrelNativeTemplateAdData>& adData() const { return adData_; }

  void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeTemplateAdData>>& ads) override;
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  void onNativeRenderSuccess(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override;
  void onNativeRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>& ad,
                          const std::shared_ptr<const KavrelError>& error) override;
  void onAdShow(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override;
  void onAdClicked(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override;
  void onAdCreativeClicked(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override;

  void onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>& adData) override;
  void onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                    const std::shared_ptr<const KavrelError>& error) override;

  KavrelNativeTemplateDemoHandler(std::string templateId, KavrelDemoLogFunction log)
      : templateId_(std::move(templateId)), log_(std::move(log)) {}

 private:
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  std::string templateId_;
  KavrelDemoLogFunction log_;
  std::weak_ptr<kavrel::platform::ui::View> container_;
  std::unique_ptr<KavrelNativeTemplateAd> ad_;
  std::shared_ptr<KavrelNativeTemplateAdData> adData_;
};
