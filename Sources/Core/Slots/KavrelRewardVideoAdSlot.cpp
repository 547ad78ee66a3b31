/*
 * Reward video slot: the builder takes only a slot id, and the slot contributes ad type 6 with a
 * fixed count of 1 and no size or load type.
 */
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

std::shared_ptr<KavrelRewardVideoAdSlotBuilder> KavrelRewardVideoAdSlot::builder() {
  return KavrelRewardVideoAdSlotBuilder::create();
}

std::shared_ptr<KavrelRewardVideoAdSlotBuilder> KavrelRewardVideoAdSlotBuilder::create() {
  return std::shared_ptr<KavrelRewardVideoAdSlotBuilder>(new KavrelRewardVideoAdSlotBuilder());
}

std::shared_ptr<KavrelRewardVideoAdSlotBuilder> KavrelRewardVideoAdSlotBuilder::withSlotId(
    std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<const KavrelRewardVideoAdSlot> KavrelRewardVideoAdSlotBuilder::build() const {
  // Builds from the slot id alone; the builder holds no other state.
  return std::shared_ptr<const KavrelRewardVideoAdSlot>(new KavrelRewardVideoAdSlot(slotId_));
}

// The size and load type fields stay unset.
bool KavrelRewardVideoAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 6;
  fields->adCount = 1;
  return true;
}
