/*
 * Drives one reward-video ad from creation to close. initWithSlotId builds the handler and its ad
 * and registers the handler as listener, loadAndShowFromViewController remembers the presenter and
 * starts the load, and the SDK callbacks then show the ad, log each event and destroy the ad once
 * it closes.
 */
#include "Demo/KavrelRewardDemoHandler.h"

#include "Platform/Foundation/Format.h"
#include "Platform/UI/ViewController.h"

using kavrel::platform::foundation::stringWithFormat;

std::shared_ptr<KavrelRewardDemoHandler> KavrelRewardDemoHandler::initWithSlotId(const std::string& slotId,
                                                                                 KavrelDemoLogFunction log) {
  // The handler has to be owned by a shared_ptr before it is handed to setListener and before
  // onAdClosed calls shared_from_this.
  auto handler = std::make_shared<KavrelRewardDemoHandler>(std::move(log));
  handler->ad_ =
      std::make_unique<KavrelRewardVideoAd>(KavrelRewardVideoAdSlot::builder()->withSlotId(slotId)->build());
  handler->ad_->setListener(handler);
  return handler;
}

void KavrelRewardDemoHandler::loadAndShowFromViewController(
    const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) {
  viewController_ = viewController;
  log("激励视频：开始加载");
  // After destroy ad_ is null, so a later call only logs.
  if (ad_) ad_->load();
}

void KavrelRewardDemoHandler::destroy() {
  if (!ad_) return;
  ad_->destroy();
  ad_.reset();
}

void KavrelRewardDemoHandler::onAdLoaded() {
  log("激励视频：加载成功，准备展示");
  auto viewController = viewController_.lock();
  // All three must hold; if the presenter is gone, the loaded ad is kept but never shown.
  if (ad_ && ad_->isReady() && viewController) ad_->showFromViewController(viewController);
}

void KavrelRewardDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("激励视频：加载失败", error));
}

void KavrelRewardDemoHandler::onAdShow() { log("激励视频：展示成功"); }

void KavrelRewardDemoHandler::onAdShowFailed(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("激励视频：展示失败", error));
}

void KavrelRewardDemoHandler::onAdClicked() { log("激励视频：发生点击"); }

void KavrelRewardDemoHandler::onAdClosed() {
  // destroy may release the last owner of this handler; the local reference keeps it alive until
  // the callback returns.
  auto keep = shared_from_this();
  log("激励视频：已关闭");
  destroy();
}

void KavrelRewardDemoHandler::onVideoPlayStart() { log("激励视频：开始播放"); }

void KavrelRewardDemoHandler::onVideoPlayComplete() { log("激励视频：播放完成"); }

void KavrelRewardDemoHandler::onVideoPlayError(const std::shared_ptr<const KavrelError>& error) {
  log(KavrelDemoFailureLine("激励视频：播放失败", error));
}

void KavrelRewardDemoHandler::onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>& result) {
  // A null result counts as unverified, and no reward details are logged.
  if (!result || !result->verified()) {
    log("激励校验未通过：不得发放业务奖励");
    return;
  }
  const auto& item = result->rewardItem();
  // With no item and an empty transaction id, the line shows the default name, amount 0 and a
  // dash.
  const std::string name = item && !item->name().empty() ? item->name() : "奖励";
  const int64_t amount = item ? item->amount() : 0;
  const std::string transId = result->transId().empty() ? "-" : result->transId();
  log(stringWithFormat("激励校验通过：%@ x%ld，交易号 %@", name, amount, transId));
}
