/*
 * A public self-render ad that forwards every call to a controller built from the slot in its
 * constructor. Loading, the listener, metadata and destruction all live in that controller, which
 * the ad owns until its own destructor runs.
 */
#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>

#include "Sources/Ads/Native/KavrelNativeSelfRenderAdController.h"

KavrelNativeSelfRenderAd::KavrelNativeSelfRenderAd(std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot)
    : controller_(KavrelNativeSelfRenderAdController::create(std::move(slot))) {}

KavrelNativeSelfRenderAd::~KavrelNativeSelfRenderAd() = default;

void KavrelNativeSelfRenderAd::setListener(
    const std::shared_ptr<KavrelNativeSelfRenderAdListener>& listener) {
  controller_->setListener(listener);
}
void KavrelNativeSelfRenderAd::load() { controller_->load(); }
bool KavrelNativeSelfRenderAd::isLoading() const { return controller_->isLoading(); }
const std::string& KavrelNativeSelfRenderAd::slotId() const { return controller_->slotId(); }
std::shared_ptr<const KavrelAdMeta> KavrelNativeSelfRenderAd::getAdMeta() const {
  return controller_->adMeta();
}
void KavrelNativeSelfRenderAd::destroy() { controller_->destroy(); }
