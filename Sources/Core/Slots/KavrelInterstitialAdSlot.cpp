/*
 * Interstitial slot: the builder normalizes the display mode and the size ratios as they are set,
 * and the slot copies them when built. Its request fields carry only ad type 3 and a count of 1,
 * so the mode and ratios stay local to the slot.
 */
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>

#include <algorithm>
#include <cmath>

#include "Sources/Core/Slots/KavrelAdSlotRequestFields.h"

namespace {
// NaN maps to 1.0; otherwise the value is held to [low, 1], e.g. 0.2 with low 0.5 gives 0.5, and
// 1.4 gives 1.0.
double clampRatio(double value, double low) {
  if (std::isnan(value)) return 1.0;
  return std::clamp(value, low, 1.0);
}
}  // namespace

KavrelInterstitialAdSlot::KavrelInterstitialAdSlot(const KavrelInterstitialAdSlotBuilder& builder)
    : KavrelAdSlot(builder.slotId_),
      displayMode_(builder.displayMode_),
      widthRatio_(builder.widthRatio_),
      heightRatio_(builder.heightRatio_) {}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlot::builder() {
  return KavrelInterstitialAdSlotBuilder::create();
}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlotBuilder::create() {
  return std::shared_ptr<KavrelInterstitialAdSlotBuilder>(new KavrelInterstitialAdSlotBuilder());
}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlotBuilder::withSlotId(
    std::string_view slotId) {
  slotId_ = std::string(slotId);
  return shared_from_this();
}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlotBuilder::withDisplayMode(
    std::string_view displayMode) {
  // An empty mode falls back to KavrelInterstitialDisplayModeFullscreen; any other text is kept
  // without a check.
  displayMode_ =
      displayMode.empty() ? std::string(KavrelInterstitialDisplayModeFullscreen) : std::string(displayMode);
  return shared_from_this();
}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlotBuilder::withWidthRatio(
    double ratio) {
  widthRatio_ = clampRatio(ratio, 0.5);
  return shared_from_this();
}

std::shared_ptr<KavrelInterstitialAdSlotBuilder> KavrelInterstitialAdSlotBuilder::withHeightRatio(
    double ratio) {
  // Heights may go lower than widths because the floor here is 0.3, e.g. 0.1 becomes 0.3.
  heightRatio_ = clampRatio(ratio, 0.3);
  return shared_from_this();
}

std::shared_ptr<const KavrelInterstitialAdSlot> KavrelInterstitialAdSlotBuilder::build() const {
  return std::shared_ptr<const KavrelInterstitialAdSlot>(new KavrelInterstitialAdSlot(*this));
}

bool KavrelInterstitialAdSlot::fillRequestFields(KavrelAdSlotRequestFields* fields) const {
  fields->adType = 3;
  fields->adCount = 1;
  return true;
}
