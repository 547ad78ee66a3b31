#pragma once

#include <cstdint>
#include <optional>

// What a slot contributes to the slot part of an ad request. Each format's slot fills it for itself, so the
// request factory needs no knowledge of the formats. The ad type is the wire value of the request schema
// (1 splash, 2 banner, 3 interstitial, 4 native self-render, 5 native template, 6 reward video).
struct KavrelAdSlotRequestFields {
  int32_t adType = 0;
  int64_t adCount = 1;
  // Written only when both are positive (the factory's rule); absent for formats without an express size.
  std::optional<double> expressWidth;
  std::optional<double> expressHeight;
  // The slot's load type as given; absent for formats without one.
  std::optional<int64_t> adLoadType;
  // Banner only: the fixed size of the slot's size type and the size type's wire value.
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<int64_t> bannerSizeType;
};
