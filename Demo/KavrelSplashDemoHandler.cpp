/*
 * Loads a splash ad and shows it in a full-screen host view controller.
 * loadAndShowFromViewController builds the host, sizes the ad request to the presenter's window
 * and starts the load. onAdLoaded presents the host and, once presentation completes, shows the ad
 * in the host's view. Failure, skip and close all go through logAndDestroy, which tears down the
 * ad and dismisses the host. pause and resume forward the app's background and foreground changes
 * to the ad.
 */
#include "Demo/KavrelSplashDemoHandler.h"

#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelSplashHostViewController> KavrelSplashHostViewController::create() {
  return std::make_shared<KavrelSplashHostViewController>();
}

void KavrelSplashHostViewController::viewDidLoad() { view()->setBackgroundColor(ui::Color::blackColor()); }

std::shared_ptr<KavrelSplashDemoHandler> KavrelSplashDemoHandler::initWithSlotId(const std::string& slotId,
                                                                                 KavrelDemoLogFunction log) {
  return std::make_shared<KavrelSplashDemoHandler>(slotId, std::move(log));
}

void KavrelSplashDemoHandler::loadAndShowFromViewController(
    const std::shared_ptr<ui::ViewController>& viewController) {
  presenter_ = viewController;
  // A new host is made for each load. loadViewIfNeeded runs viewDidLoad now, so the host already
  // has its black view when it is presented and used as the ad container.
  host_ = KavrelSplashHostViewController::create();
  host_->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
  host_->loadViewIfNeeded();

  ui::Size size;
  if (viewController) {
    if (auto window = viewController->view()->window()) size = window->bounds().size;
  }
  // If there is no presenter or no window, or either dimension is not positive, the main screen's
  // bounds are used instead.
  if (size.width <= 0 || size.height <= 0) size = ui::Screen::mainScreen()->bounds().size;

  ad_ = std::make_unique<KavrelSplashAd>(KavrelSplashAdSlot::builder()
                                             ->withSlotId(slotId_)
                                             ->withExpressViewAcceptedWidth(size.width, size.height)
                                             ->build());
  // shared_from_this requires the handler to be owned by a shared_ptr, which initWithSlotId
  // ensures.
  ad_->setListener(shared_from_this());
  log("开屏：开始加载");
  ad_->load();
}

void KavrelSplashDemoHandler::pause() {
  if (ad_) ad_->onPause();
}

void KavrelSplashDemoHandler::resume() {
  if (ad_) ad_->onResume();
}

void KavrelSplashDemoHandler::destroy() {
  if (ad_) {
    // Clearing the listener first keeps any callback the ad fires from here on out of this
    // handler.
    ad_->setListener(nullptr);
    ad_->destroy();
    ad_.reset();
  }
  // Moving host_ out nulls it before dismissal, so a pending present completion finds no host and
  // does not show the ad.
  auto host = std::move(host_);
  // Only a host that really is on screen is dismissed: dismissing one that never got presented would
  // dismiss whatever its (absent) presenter shows instead.
  if (host && host->presentingViewController()) host->dismissViewControllerAnimated(false);
}

void KavrelSplashDemoHandler::onAdLoaded() {
  log("开屏：加载成功，准备展示");
  auto presenter = presenter_.lock();
  if (!ad_ || !ad_->isReady() || !presenter || !host_) return;
  std::weak_ptr<KavrelSplashDemoHandler> weakSelf = weak_from_this();
  // The ad is shown only after the host is on screen. The handler may be destroyed in the
  // meantime, so the completion captures it weakly and rechecks ad_ and host_.
  presenter->presentViewController(host_, false, [weakSelf] {
    auto self = weakSelf.lock();
    if (self && self->ad_ && self->host_) self->ad_->showInContainer(self->host_->view());
  });
}

void KavrelSplashDemoHandler::logAndDestroy(const std::string& text) {
  // destroy may drop the last reference to this handler; keep holds it until the callback ends.
  auto keep = shared_from_this();
  log(text);
  destroy();
}

void KavrelSplashDemoHandler::onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  logAndDestroy(KavrelDemoFailureLine("开屏：加载失败", error));
}

void KavrelSplashDemoHandler::onAdShow() { log("开屏：展示成功"); }

void KavrelSplashDemoHandler::onAdShowFailed(const std::shared_ptr<const KavrelError>& error) {
  logAndDestroy(KavrelDemoFailureLine("开屏：展示失败", error));
}

void KavrelSplashDemoHandler::onAdClicked() { log("开屏：发生点击"); }

void KavrelSplashDemoHandler::onAdClosed() { logAndDestroy("开屏：已关闭"); }

void KavrelSplashDemoHandler::onAdSkipped() { logAndDestroy("开屏：用户跳过"); }

void KavrelSplashDemoHandler::onAdCountdown(int64_t remainingSeconds) {
  log(kavrel::platform::foundation::stringWithFormat("开屏：剩余 %ld 秒", remainingSeconds));
}
