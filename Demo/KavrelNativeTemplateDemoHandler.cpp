/*
 * Loads one native template ad and mounts the view the library renders from a given template into
 * a container. loadInContainer records the container weakly and starts the load. onAdLoaded keeps
 * the first ad data, registers the handler as its video listener and asks the data to render with
 * templateId_. The result arrives in onNativeRenderSuccess, which replaces the container's
 * contents with the rendered view, or in onNativeRenderFail, which only logs. destroy releases the
 * data before the ad object.
 */
#include "Demo/KavrelNativeTemplateDemoHandler.h"

#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>

#include "Demo/KavrelDemoEmbedding.h"
#include "Platform/Foundation/Format.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelNativeTemplateDemoHandler> KavrelNativeTemplateDemoHandler::initWithSlotId(
    const std::string& slotId, const std::string& templateId, ui::Size size, KavrelDemoLogFunction log) {
  // The template id is stored on the handler because it is only used once data arrives.
  auto handler = std::make_shared<KavrelNativeTemplateDemoHandler>(templateId, std::move(log));
  handler->ad_ = std::make_unique<KavrelNativeTemplateAd>(KavrelNativeTemplateAdSlot::builder()
                                                              ->withSlotId(slotId)
                                                              ->withAdCount(1)
                                                              ->withExpressWidth(size.width)
                                                              ->withExpressHeight(size.height)
                                                              ->build());
  handler->ad_->setListener(handler);
  return handler;
}

void KavrelNativeTemplateDemoHandler::loadInContainer(const std::shared_ptr<ui::View>& container) {
  container_ = container;
  log("原生模板：开始加载");
  if (ad_) ad_->load();
}

void KavrelNativeTemplateDemoHandler::destroy() {
  if (adData_) adData_->destroy();
  adData_.reset();
  if (ad_) ad_->destroy();
  ad_.reset();
}

void KavrelNativeTemplateDemoHandler::onAdLoaded(
    const std::vector<std::shared_ptr<KavrelNativeTemplateAdData>>& ads) {
  // Only the first ad is used; an empty list logs and leaves adData_ null.
  adData_ = ads.empty() ? nullptr : ads.front();
  if (!adData_) {
    log("原生模板：返回数据为空");
    return;
  }
  adData_->setVideoListener(shared_from_this());
  // Logged before the render request, so this line precedes anything the render callbacks write.
  log(kavrel::platform::foundation::stringWithFormat("原生模板：加载成功，开始渲染模板 %@", templateId_));
  adData_->renderWithTemplateId(templateId_);
}

void KavrelNativeTemplateDemoHandler::onNativeRenderSuccess(
    const std::shared_ptr<KavrelNativeTemplateAdData>& ad) {
  auto container = container_.lock();
  // The container is cleared before the view is checked: a success without a view leaves it empty.
  if (container) KavrelDemoClearContainer(container);
  // A null `ad` is handled the same as one without a view.
  auto view = ad ? ad->adView() : nullptr;
  if (!view) {
    log("原生模板：渲染成功回调未返回广告视图");
    return;
  }
  // Without a live container the view is not mounted, yet the success line is still logged.
  if (container) KavrelDemoPinToEdges(view, container);
  log("原生模板：渲染成功并挂载视图");
}

void KavrelNativeTemplateDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("原生模板：加载失败", error));
}

void KavrelNativeTemplateDemoHandler::onNativeRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>&,
                                                         const std::shared_ptr<const KavrelError>& error) {
  // The ad data is kept after a failed render; only destroy() releases it.
  log(KavrelDemoFailureLine("原生模板：渲染失败", error));
}

void KavrelNativeTemplateDemoHandler::onAdShow(const std::shared_ptr<KavrelNativeTemplateAdData>&) {
  log("原生模板：产生曝光");
}

void KavrelNativeTemplateDemoHandler::onAdClicked(const std::shared_ptr<KavrelNativeTemplateAdData>&) {
  log("原生模板：普通区域点击");
}

void KavrelNativeTemplateDemoHandler::onAdCreativeClicked(
    const std::shared_ptr<KavrelNativeTemplateAdData>&) {
  log("原生模板：创意区域点击");
}

void KavrelNativeTemplateDemoHandler::onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生模板视频：可以播放");
}

void KavrelNativeTemplateDemoHandler::onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生模板视频：开始播放");
}

void KavrelNativeTemplateDemoHandler::onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生模板视频：播放完成");
}

void KavrelNativeTemplateDemoHandler::onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>&,
                                                   const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("原生模板视频：播放失败", error));
}
