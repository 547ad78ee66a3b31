/*
 * A public banner ad object that forwards each query and command to its controller. The create
 * method builds the controller from a slot, and the internal factory then points the controller
 * back at the new wrapper. Listener callbacks can then hand the publisher this same object.
 */
#include <KavrelAdSDK/KavrelBannerAd.h>

#include "Sources/Ads/SplashBanner/KavrelBannerAdController.h"
#include "Sources/Ads/SplashBanner/KavrelBannerAdInternal.h"

std::shared_ptr<KavrelBannerAd> KavrelBannerAd::create(std::shared_ptr<const KavrelBannerAdSlot> slot) {
  return KavrelBannerAdInternal::createWithController(KavrelBannerAdController::create(std::move(slot)));
}

std::shared_ptr<KavrelBannerAd> KavrelBannerAdInternal::createWithController(
    std::shared_ptr<KavrelBannerAdController> controller) {
  // The back link needs a live shared_ptr, so it can only be set after construction, not inside
  // the constructor.
  std::shared_ptr<KavrelBannerAd> ad(new KavrelBannerAd(std::move(controller)));
  ad->controller_->setAdWrapper(ad);
  return ad;
}

KavrelBannerAd::KavrelBannerAd(std::shared_ptr<KavrelBannerAdController> controller)
    : controller_(std::move(controller)) {}

KavrelBannerAd::~KavrelBannerAd() = default;

const std::string& KavrelBannerAd::slotId() const { return controller_->slotId(); }
std::shared_ptr<kavrel::platform::ui::View> KavrelBannerAd::bannerView() const {
  return controller_->bannerView();
}
bool KavrelBannerAd::isReady() const { return controller_->isReady(); }
bool KavrelBannerAd::isShowing() const { return controller_->isShowing(); }
std::shared_ptr<const KavrelAdMeta> KavrelBannerAd::getAdMeta() const { return controller_->adMeta(); }
void KavrelBannerAd::setListener(const std::shared_ptr<KavrelBannerAdListener>& listener) {
  controller_->setListener(listener);
}
void KavrelBannerAd::load() { controller_->load(); }
void KavrelBannerAd::pauseRefresh() { controller_->pauseRefresh(); }
void KavrelBannerAd::resumeRefresh() { controller_->resumeRefresh(); }
void KavrelBannerAd::destroy() {
  // While the controller tears down, this reference keeps the wrapper alive if anyone still owns
  // it. It is empty when destroy runs during the wrapper's own release.
  auto keep = weak_from_this().lock();
  controller_->destroy();
}
