/*
 * Loads one native self-render ad and draws the library's default view for it into a container.
 * loadInContainer records the container weakly and starts the load. onAdLoaded keeps the first ad
 * data and registers the handler as its video listener. render then replaces the container's
 * contents with that data's default view, pinned to the edges. The other ad and video callbacks
 * only log. loadInContainer must come first: without a container, render returns silently.
 */
#include "Demo/KavrelNativeSelfRenderDemoHandler.h"

#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>

#include "Demo/KavrelDemoEmbedding.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelNativeSelfRenderDemoHandler> KavrelNativeSelfRenderDemoHandler::initWithSlotId(
    const std::string& slotId, ui::Size size, KavrelDemoLogFunction log) {
  auto handler = std::make_shared<KavrelNativeSelfRenderDemoHandler>(std::move(log));
  // Asks for a single ad, accepting a view of the container's width and height.
  handler->ad_ =
      std::make_unique<KavrelNativeSelfRenderAd>(KavrelNativeSelfRenderAdSlot::builder()
                                                     ->withSlotId(slotId)
                                                     ->withAdCount(1)
                                                     ->withExpressViewAcceptedWidth(size.width, size.height)
                                                     ->build());
  handler->ad_->setListener(handler);
  return handler;
}

void KavrelNativeSelfRenderDemoHandler::loadInContainer(const std::shared_ptr<ui::View>& container) {
  container_ = container;
  log("原生自渲染：开始加载");
  if (ad_) ad_->load();
}

void KavrelNativeSelfRenderDemoHandler::destroy() {
  // Releases the ad data before the ad object; afterwards loadInContainer still logs but loads
  // nothing.
  if (adData_) adData_->destroy();
  adData_.reset();
  if (ad_) ad_->destroy();
  ad_.reset();
}

void KavrelNativeSelfRenderDemoHandler::onAdLoaded(
    const std::vector<std::shared_ptr<KavrelNativeSelfRenderAdData>>& ads) {
  // Only the first ad is kept; an empty list leaves adData_ null and ends here.
  adData_ = ads.empty() ? nullptr : ads.front();
  if (!adData_) {
    log("原生自渲染：返回数据为空");
    return;
  }
  // shared_from_this needs a shared owner, which initWithSlotId always provides.
  adData_->setVideoListener(shared_from_this());
  // The success line is logged even when render returned early because the container was gone.
  render();
  log("原生自渲染：加载成功并完成视图注册");
}

void KavrelNativeSelfRenderDemoHandler::render() {
  auto container = container_.lock();
  if (!container) return;
  // Clears earlier contents so a second render does not stack views.
  KavrelDemoClearContainer(container);
  auto view = adData_->renderDefaultView();
  if (!view) {
    log("原生自渲染：默认视图创建失败");
    return;
  }
  KavrelDemoPinToEdges(view, container);
}

void KavrelNativeSelfRenderDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  // Unlike the interstitial, a failure keeps the ad object; it stays until destroy().
  log(KavrelDemoFailureLine("原生自渲染：加载失败", error));
}

void KavrelNativeSelfRenderDemoHandler::onAdShow(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) {
  log("原生自渲染：产生曝光");
}

void KavrelNativeSelfRenderDemoHandler::onAdShowFailed(const std::shared_ptr<KavrelNativeSelfRenderAdData>&,
                                                       const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("原生自渲染：视图注册失败", error));
}

void KavrelNativeSelfRenderDemoHandler::onAdClicked(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) {
  log("原生自渲染：普通区域点击");
}

void KavrelNativeSelfRenderDemoHandler::onAdCreativeClicked(
    const std::shared_ptr<KavrelNativeSelfRenderAdData>&) {
  log("原生自渲染：创意区域点击");
}

void KavrelNativeSelfRenderDemoHandler::onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生视频：可以播放");
}

void KavrelNativeSelfRenderDemoHandler::onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生视频：开始播放");
}

void KavrelNativeSelfRenderDemoHandler::onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>&) {
  log("原生视频：播放完成");
}

void KavrelNativeSelfRenderDemoHandler::onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>&,
                                                     const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("原生视频：播放失败", error));
}
