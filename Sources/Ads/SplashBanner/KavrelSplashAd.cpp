/*
 * Passes each public splash-ad call to one controller that the constructor creates from the slot.
 * The single-argument show passes a null brand view.
 */
#include <KavrelAdSDK/KavrelSplashAd.h>

#include "Sources/Ads/SplashBanner/KavrelSplashAdController.h"

// Every call below goes through this controller, and destroy keeps it in place, so getters still
// answer afterwards.
KavrelSplashAd::KavrelSplashAd(std::shared_ptr<const KavrelSplashAdSlot> slot)
    : controller_(KavrelSplashAdController::create(std::move(slot))) {}

KavrelSplashAd::~KavrelSplashAd() = default;

const std::string& KavrelSplashAd::slotId() const { return controller_->slotId(); }
bool KavrelSplashAd::isReady() const { return controller_->isReady(); }
bool KavrelSplashAd::isShowing() const { return controller_->isShowing(); }
void KavrelSplashAd::setListener(const std::shared_ptr<KavrelSplashAdListener>& listener) {
  controller_->setSplashListener(listener);
}
std::shared_ptr<const KavrelAdMeta> KavrelSplashAd::getAdMeta() const { return controller_->adMeta(); }
void KavrelSplashAd::load() { controller_->load(); }
void KavrelSplashAd::showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container) {
  controller_->showInContainer(container, nullptr);
}
void KavrelSplashAd::showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                                     const std::shared_ptr<kavrel::platform::ui::View>& brandView) {
  controller_->showInContainer(container, brandView);
}
void KavrelSplashAd::onPause() { controller_->onPause(); }
void KavrelSplashAd::onResume() { controller_->onResume(); }
// Tears down the controller's load and display; a later show then reaches a destroyed controller,
// which ignores it.
void KavrelSplashAd::destroy() { controller_->destroy(); }
