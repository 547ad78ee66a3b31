/*
 * Exposes the public interstitial ad as a thin front over a controller created from the slot in
 * its constructor. Each method forwards to that controller and keeps no state of its own, so
 * readiness, the showing flag, the slot id and the ad meta all come from the controller.
 */
#include <KavrelAdSDK/KavrelInterstitialAd.h>

#include "Sources/Ads/FullScreen/KavrelInterstitialAdController.h"

KavrelInterstitialAd::KavrelInterstitialAd(std::shared_ptr<const KavrelInterstitialAdSlot> slot)
    : controller_(KavrelInterstitialAdController::create(std::move(slot))) {}

// The default destructor does not call destroy on the controller.
KavrelInterstitialAd::~KavrelInterstitialAd() = default;

void KavrelInterstitialAd::setListener(const std::shared_ptr<KavrelInterstitialAdListener>& listener) {
  controller_->setListener(listener);
}
void KavrelInterstitialAd::load() { controller_->load(); }
void KavrelInterstitialAd::showFromViewController(
    const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) {
  controller_->showFromViewController(viewController);
}
bool KavrelInterstitialAd::isReady() const { return controller_->isReady(); }
bool KavrelInterstitialAd::isShowing() const { return controller_->isShowing(); }
const std::string& KavrelInterstitialAd::slotId() const { return controller_->slotId(); }
std::shared_ptr<const KavrelAdMeta> KavrelInterstitialAd::getAdMeta() const { return controller_->adMeta(); }
void KavrelInterstitialAd::destroy() { controller_->destroy(); }
