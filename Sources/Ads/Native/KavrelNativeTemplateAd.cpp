/*
 * Public face of a native template ad: each member forwards straight to a
 * KavrelNativeTemplateAdController made from the slot in the constructor, so loading state, the
 * listener, the ad meta and teardown all live in that controller.
 */
#include <KavrelAdSDK/KavrelNativeTemplateAd.h>

#include "Sources/Ads/Native/KavrelNativeTemplateAdController.h"

KavrelNativeTemplateAd::KavrelNativeTemplateAd(std::shared_ptr<const KavrelNativeTemplateAdSlot> slot)
    : controller_(KavrelNativeTemplateAdController::create(std::move(slot))) {}

// Defaulted, so it does not call destroy on the controller; teardown needs an explicit destroy.
KavrelNativeTemplateAd::~KavrelNativeTemplateAd() = default;

void KavrelNativeTemplateAd::setListener(const std::shared_ptr<KavrelNativeTemplateAdListener>& listener) {
  controller_->setListener(listener);
}
void KavrelNativeTemplateAd::load() { controller_->load(); }
bool KavrelNativeTemplateAd::isLoading() const { return controller_->isLoading(); }
const std::string& KavrelNativeTemplateAd::slotId() const { return controller_->slotId(); }
std::shared_ptr<const KavrelAdMeta> KavrelNativeTemplateAd::getAdMeta() const {
  return controller_->adMeta();
}
void KavrelNativeTemplateAd::destroy() { controller_->destroy(); }
