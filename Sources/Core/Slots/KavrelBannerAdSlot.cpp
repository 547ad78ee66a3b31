/*
 * Banner slot: the builder collects slot id, size type, auto-refresh flag and refresh interval,
 * and the slot copies them when built. fillRequestFields turns the size type into a fixed width, a
 * height and a wire size type; auto-refresh and interval take no part in the request fields.
 */
#include <KavrelAdSDK/KavrelBannerAdSlot.h>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

KavrelBannerAdSlot::KavrelBannerAdSlot(const KavrelBannerAdSlotBuilder& builder)
    : KavrelAdSlot(builder.slotId_),
      sizeType_(builder.sizeType_),
      autoRefreshEnabled_(builder.autoRefreshEnabled_),
      refreshIntervalSec_(builder.refreshIntervalSec_) {}

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlot::builder() {
  return KavrelBannerAdSlotBuilder::create();
}

// Every size type gets width 640.
int64_t KavrelBannerAdSlot::widthForSizeType(int64_t) { return 640; }

// Size types 2 to 5 map to 150, 260, 388 and 500; any other value, including 1, 0 or a negative
// one, falls back to 100.
int64_t KavrelBannerAdSlot::heightForSizeType(int64_t sizeType) {
  switch (sizeType) {
    case 2:
      return 150;
    case 3:
      return 260;
    case 4:
      return 388;
    case 5:
      return 500;
    default:
      return 100;
  }
}

// The wire value is the size type itself, unchecked, so an unknown type such as 9 is sent as 9
// with height 100.
int64_t KavrelBannerAdSlot::typeValueForSizeType(int64_t sizeType) { return sizeType; }

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlotBuilder::create() {
  return std::shared_ptr<KavrelBannerAdSlotBuilder>(new KavrelBannerAdSlotBuilder());
}

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlotBuilder::withSlotId(std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlotBuilder::withSizeType(int64_t sizeType) {
  sizeType_ = sizeType;
  return shared_from_this();
}

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlotBuilder::withAutoRefreshEnabled(bool enabled) {
  autoRefreshEnabled_ = enabled;
  return shared_from_this();
}

std::shared_ptr<KavrelBannerAdSlotBuilder> KavrelBannerAdSlotBuilder::withRefreshIntervalSec(
    int64_t seconds) {
  refreshIntervalSec_ = seconds;
  return shared_from_this();
}

std::shared_ptr<const KavrelBannerAdSlot> KavrelBannerAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelBannerAdSlot>(new KavrelBannerAdSlot(*this));
}

// Example: size type 4 gives width 640, height 388 and bannerSizeType 4; the ad count is always 1.
bool KavrelBannerAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 2;
  fields->adCount = 1;
  fields->width = widthForSizeType(sizeType());
  fields->height = heightForSizeType(sizeType());
  fields->bannerSizeType = typeValueForSizeType(sizeType());
  return true;
}
