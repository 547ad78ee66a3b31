/*
 * Splash slot: the builder records slot id, accepted express size and load type, the slot copies
 * them when built, and fillRequestFields reports ad type 1 with one ad plus those values.
 */
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

KavrelSplashAdSlot::KavrelSplashAdSlot(const KavrelSplashAdSlotBuilder& builder)
    : KavrelAdSlot(builder.slotId_),
      expressWidth_(builder.expressWidth_),
      expressHeight_(builder.expressHeight_),
      adLoadType_(builder.adLoadType_) {}

std::shared_ptr<KavrelSplashAdSlotBuilder> KavrelSplashAdSlot::builder() {
  return KavrelSplashAdSlotBuilder::create();
}

std::shared_ptr<KavrelSplashAdSlotBuilder> KavrelSplashAdSlotBuilder::create() {
  return std::shared_ptr<KavrelSplashAdSlotBuilder>(new KavrelSplashAdSlotBuilder());
}

std::shared_ptr<KavrelSplashAdSlotBuilder> KavrelSplashAdSlotBuilder::withSlotId(std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<KavrelSplashAdSlotBuilder> KavrelSplashAdSlotBuilder::withExpressViewAcceptedWidth(
    double width, double height) {
  expressWidth_ = width;
  expressHeight_ = height;
  return shared_from_this();
}

std::shared_ptr<KavrelSplashAdSlotBuilder> KavrelSplashAdSlotBuilder::withAdLoadType(int64_t adLoadType) {
  adLoadType_ = adLoadType;
  return shared_from_this();
}

std::shared_ptr<const KavrelSplashAdSlot> KavrelSplashAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelSplashAdSlot>(new KavrelSplashAdSlot(*this));
}

// A splash request always asks for exactly one ad; the builder offers no count setter.
bool KavrelSplashAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 1;
  fields->adCount = 1;
  fields->expressWidth = expressWidth();
  fields->expressHeight = expressHeight();
  fields->adLoadType = adLoadType();
  return true;
}
