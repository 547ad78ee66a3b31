/*
 * Native self-render slot: the builder records slot id, ad count, express size and load type, the
 * slot copies them when built, and fillRequestFields passes them through under ad type 4. Only the
 * ad count is normalized here; the express size and load type go out exactly as set, which leaves
 * the both-positive rule to the request factory.
 */
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>

#include <algorithm>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

KavrelNativeSelfRenderAdSlot::KavrelNativeSelfRenderAdSlot(const KavrelNativeSelfRenderAdSlotBuilder& builder)
    : KavrelAdSlot(builder.slotId_),
      adCount_(builder.adCount_),
      expressWidth_(builder.expressWidth_),
      expressHeight_(builder.expressHeight_),
      adLoadType_(builder.adLoadType_) {}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> KavrelNativeSelfRenderAdSlot::builder() {
  return KavrelNativeSelfRenderAdSlotBuilder::create();
}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> KavrelNativeSelfRenderAdSlotBuilder::create() {
  return std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder>(new KavrelNativeSelfRenderAdSlotBuilder());
}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> KavrelNativeSelfRenderAdSlotBuilder::withSlotId(
    std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> KavrelNativeSelfRenderAdSlotBuilder::withAdCount(
    int64_t adCount) {
  // Held to 1..3, e.g. 0 becomes 1 and 5 becomes 3.
  adCount_ = std::clamp<int64_t>(adCount, 1, 3);
  return shared_from_this();
}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder>
KavrelNativeSelfRenderAdSlotBuilder::withExpressViewAcceptedWidth(double width, double height) {
  expressWidth_ = width;
  expressHeight_ = height;
  return shared_from_this();
}

std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> KavrelNativeSelfRenderAdSlotBuilder::withAdLoadType(
    int64_t adLoadType) {
  adLoadType_ = adLoadType;
  return shared_from_this();
}

std::shared_ptr<const KavrelNativeSelfRenderAdSlot> KavrelNativeSelfRenderAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelNativeSelfRenderAdSlot>(new KavrelNativeSelfRenderAdSlot(*this));
}

// The ad count written here is the clamped one, so the request never asks for more than 3 ads.
bool KavrelNativeSelfRenderAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 4;
  fields->adCount = adCount();
  fields->expressWidth = expressWidth();
  fields->expressHeight = expressHeight();
  fields->adLoadType = adLoadType();
  return true;
}
