/*
 * Native template slot: like the self-render slot, except that the builder sets the express width
 * and height separately and fillRequestFields reports ad type 5. The builder holds the values, the
 * slot copies them when built, and the request fields receive them unchanged apart from the ad
 * count, which is clamped when it is set.
 */
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>

#include <algorithm>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

KavrelNativeTemplateAdSlot::KavrelNativeTemplateAdSlot(const KavrelNativeTemplateAdSlotBuilder& builder)
    : KavrelAdSlot(builder.slotId_),
      adCount_(builder.adCount_),
      expressWidth_(builder.expressWidth_),
      expressHeight_(builder.expressHeight_),
      adLoadType_(builder.adLoadType_) {}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlot::builder() {
  return KavrelNativeTemplateAdSlotBuilder::create();
}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::create() {
  return std::shared_ptr<KavrelNativeTemplateAdSlotBuilder>(new KavrelNativeTemplateAdSlotBuilder());
}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::withSlotId(
    std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::withAdCount(
    int64_t adCount) {
  // Out-of-range counts are clamped rather than refused: -2 gives 1, 10 gives 3.
  adCount_ = std::clamp<int64_t>(adCount, 1, 3);
  return shared_from_this();
}

// Width and height have separate setters, so a caller can set just one; the request factory writes
// the express size only when both are positive.
std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::withExpressWidth(
    double width) {
  expressWidth_ = width;
  return shared_from_this();
}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::withExpressHeight(
    double height) {
  expressHeight_ = height;
  return shared_from_this();
}

std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> KavrelNativeTemplateAdSlotBuilder::withAdLoadType(
    int64_t adLoadType) {
  adLoadType_ = adLoadType;
  return shared_from_this();
}

std::shared_ptr<const KavrelNativeTemplateAdSlot> KavrelNativeTemplateAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelNativeTemplateAdSlot>(new KavrelNativeTemplateAdSlot(*this));
}

// The load type passes through as given, with no check on its value.
bool KavrelNativeTemplateAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 5;
  fields->adCount = adCount();
  fields->expressWidth = expressWidth();
  fields->expressHeight = expressHeight();
  fields->adLoadType = adLoadType();
  return true;
}
