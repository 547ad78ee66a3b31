/*
 * Wraps one auto-refreshing banner ad for the demo screen. initWithSlotId builds the ad and
 * registers the handler as its listener, and loadInContainer remembers the container and starts
 * the load. The loaded and refreshed callbacks both replace the container's contents with the ad's
 * banner view, and every other callback only writes a log line. After destroy the ad is released,
 * so pause, resume and a later load do nothing.
 */
#include "Demo/KavrelBannerDemoHandler.h"

#include <KavrelAdSDK/KavrelBannerAdSlot.h>

#include "Demo/KavrelDemoEmbedding.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelBannerDemoHandler> KavrelBannerDemoHandler::initWithSlotId(const std::string& slotId,
                                                                                 KavrelDemoLogFunction log) {
  auto handler = std::make_shared<KavrelBannerDemoHandler>(std::move(log));
  // The slot id goes in as given; size type 1 and auto refresh are fixed for the demo.
  handler->ad_ = KavrelBannerAd::create(KavrelBannerAdSlot::builder()
                                            ->withSlotId(slotId)
                                            ->withSizeType(1)
                                            ->withAutoRefreshEnabled(true)
                                            ->build());
  handler->ad_->setListener(handler);
  return handler;
}

void KavrelBannerDemoHandler::loadInContainer(const std::shared_ptr<ui::View>& container) {
  // Held weakly: if the screen drops the container before the ad arrives, attach finds nothing and
  // mounts no view.
  container_ = container;
  log("Banner：开始加载");
  if (ad_) ad_->load();
}

void KavrelBannerDemoHandler::pause() {
  if (ad_) ad_->pauseRefresh();
}

void KavrelBannerDemoHandler::resume() {
  if (ad_) ad_->resumeRefresh();
}

void KavrelBannerDemoHandler::destroy() {
  if (ad_) ad_->destroy();
  // Dropping the pointer after destroy makes pause, resume and load no-ops.
  ad_.reset();
}

void KavrelBannerDemoHandler::attach(const std::shared_ptr<KavrelBannerAd>& ad) {
  auto container = container_.lock();
  auto view = ad ? ad->bannerView() : nullptr;
  if (!container || !view) return;
  // Clearing first means a refresh swaps the old banner view for the new one instead of stacking a
  // second one.
  KavrelDemoClearContainer(container);
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(view);
  ui::LayoutConstraint::activateConstraints({
      view->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
      view->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
      view->centerYAnchor().constraintEqualToAnchor(container->centerYAnchor()),
      view->heightAnchor().constraintEqualToConstant(70),
  });
}

void KavrelBannerDemoHandler::onAdLoaded(const std::shared_ptr<KavrelBannerAd>& ad) {
  log("Banner：加载成功并挂载视图");
  attach(ad);
}

void KavrelBannerDemoHandler::onAdRefreshed(const std::shared_ptr<KavrelBannerAd>& ad) {
  log("Banner：自动刷新成功");
  attach(ad);
}

void KavrelBannerDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("Banner：加载失败", error));
}

void KavrelBannerDemoHandler::onAdShow(const std::shared_ptr<KavrelBannerAd>&) { log("Banner：产生曝光"); }

void KavrelBannerDemoHandler::onAdClicked(const std::shared_ptr<KavrelBannerAd>&) { log("Banner：发生点击"); }

void KavrelBannerDemoHandler::onAdRefreshFailed(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("Banner：自动刷新失败", error));
}

void KavrelBannerDemoHandler::onAdDestroyed(const std::shared_ptr<KavrelBannerAd>&) { log("Banner：已销毁"); }
