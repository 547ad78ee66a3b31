#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KavrelBannerAdSlotBuilder;

// The banner slot: its size type (1 to 5; the request carries the width, height and type value it maps
// to) and its refresh settings, which the banner controller bounds. Immutable; any thread. Copying returns
// the same object.
class KavrelBannerAdSlot : public KavrelAdSlot {
 public:
  static std::shared_ptr<KavrelBannerAdSlotBuilder> builder();

  // 640 for every size type.
  static int64_t widthForSizeType(int64_t sizeType);
  // 2: 150, 3: 260, 4: 388, 5: 500; any other value (1 included): 100.
  static int64_t heightForSizeType(int64_t sizeType);
  // The size type itself.
  static int64_t typeValueForSizeType(int64_t sizeType);

  int64_t sizeType() const { return sizeType_; }
  bool isAutoRefreshEnabled() const { return autoRefreshEnabled_; }
  int64_t refreshIntervalSec() const { return refreshIntervalSec_; }

 private:
  friend class KavrelBannerAdSlotBuilder;
  explicit KavrelBannerAdSlot(const KavrelBannerAdSlotBuilder& builder);

  const int64_t sizeType_;
  const bool autoRefreshEnabled_;
  const int64_t refreshIntervalSec_;

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds a banner slot; every setter stores its value unchanged (nothing is clamped here) and returns the
// builder. One thread at a time.
class KavrelBannerAdSlotBuilder : public std::enable_shared_from_this<KavrelBannerAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelBannerAdSlotBuilder> create();

  std::shared_ptr<KavrelBannerAdSlotBuilder> withSlotId(std::string_view slotId);
  std::shared_ptr<KavrelBannerAdSlotBuilder> withSizeType(int64_t sizeType);
  std::shared_ptr<KavrelBannerAdSlotBuilder> withAutoRefreshEnabled(bool enabled);
  std::shared_ptr<KavrelBannerAdSlotBuilder> withRefreshIntervalSec(int64_t seconds);
  // A new slot; never fails.
  std::shared_ptr<const KavrelBannerAdSlot> build() const;

 private:
  friend class KavrelBannerAdSlot;
  KavrelBannerAdSlotBuilder() = default;

  std::string slotId_;
  int64_t sizeType_ = 1;
  bool autoRefreshEnabled_ = true;
  int64_t refreshIntervalSec_ = 0;
};
