/*
 * Builds one interstitial for a slot, loads it when given a view controller and shows it from that
 * controller once it has loaded. The handler is set as the ad's listener, so the library's
 * callbacks drive everything after load(): onAdLoaded shows, and the other callbacks log. A failed
 * load, a failed show or a close destroys the ad; after that, destroy() and
 * loadAndShowFromViewController do nothing to the ad beyond logging.
 */
#include "Demo/KavrelInterstitialDemoHandler.h"

#include "Platform/UI/ViewController.h"

std::shared_ptr<KavrelInterstitialDemoHandler> KavrelInterstitialDemoHandler::initWithSlotId(
    const std::string& slotId, const std::string& displayMode, KavrelDemoLogFunction log) {
  auto handler = std::make_shared<KavrelInterstitialDemoHandler>(std::move(log));
  auto builder = KavrelInterstitialAdSlot::builder()->withSlotId(slotId)->withDisplayMode(displayMode);
  // Only half-screen gets the card ratios; any other mode keeps the builder's defaults.
  if (displayMode == KavrelInterstitialDisplayModeHalfScreen)
    builder->withWidthRatio(0.8)->withHeightRatio(0.65);
  handler->ad_ = std::make_unique<KavrelInterstitialAd>(builder->build());
  handler->ad_->setListener(handler);
  return handler;
}

void KavrelInterstitialDemoHandler::loadAndShowFromViewController(
    const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) {
  // Held weakly: if the controller is gone before the load finishes, onAdLoaded logs but shows
  // nothing.
  viewController_ = viewController;
  log("插屏：开始加载");
  if (ad_) ad_->load();
}

void KavrelInterstitialDemoHandler::destroy() {
  if (!ad_) return;
  ad_->destroy();
  ad_.reset();
}

void KavrelInterstitialDemoHandler::onAdLoaded() {
  log("插屏：加载成功，准备展示");
  auto viewController = viewController_.lock();
  // Shows only when the ad still exists, reports ready and the controller is alive; otherwise
  // nothing more happens.
  if (ad_ && ad_->isReady() && viewController) ad_->showFromViewController(viewController);
}

void KavrelInterstitialDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  // Keeps the handler alive until this callback returns, whatever destroy() releases.
  auto keep = shared_from_this();
  log(KavrelDemoFailureLine("插屏：加载失败", error));
  destroy();
}

void KavrelInterstitialDemoHandler::onAdShow() { log("插屏：展示成功"); }

void KavrelInterstitialDemoHandler::onAdShowFailed(const std::shared_ptr<const KavrelError>& error) {
  auto keep = shared_from_this();
  log(KavrelDemoFailureLine("插屏：展示失败", error));
  destroy();
}

void KavrelInterstitialDemoHandler::onAdClicked() { log("插屏：发生点击"); }

void KavrelInterstitialDemoHandler::onAdClosed() {
  auto keep = shared_from_this();
  log("插屏：已关闭");
  destroy();
}
