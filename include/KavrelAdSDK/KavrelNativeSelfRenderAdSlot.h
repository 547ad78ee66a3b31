#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KavrelNativeSelfRenderAdSlotBuilder;

// The native self-render slot: how many ads one load asks for (1 to 3), the express view size the
// publisher accepts (points, 0 when not given) and the load type (0 unspecified, 1 preload, 2 load).
// Immutable; any thread. Copying returns the same object.
class KavrelNativeSelfRenderAdSlot : public KavrelAdSlot {
 public:
  static std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> builder();

  int64_t adCount() const { return adCount_; }
  double expressWidth() const { return expressWidth_; }
  double expressHeight() const { return expressHeight_; }
  int64_t adLoadType() const { return adLoadType_; }

 private:
  friend class KavrelNativeSelfRenderAdSlotBuilder;
  explicit KavrelNativeSelfRenderAdSlot(const KavrelNativeSelfRenderAdSlotBuilder& builder);

  const int64_t adCount_;
  const double expressWidth_;
  const double expressHeight_;
  const int64_t adLoadType_;

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds the slot; every setter returns the builder. One thread at a time.
class KavrelNativeSelfRenderAdSlotBuilder
    : public std::enable_shared_from_this<KavrelNativeSelfRenderAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> create();

  std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> withSlotId(std::string_view slotId);
  // Clamped to 1..3.
  std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> withAdCount(int64_t adCount);
  std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> withExpressViewAcceptedWidth(double width,
                                                                                    double height);
  std::shared_ptr<KavrelNativeSelfRenderAdSlotBuilder> withAdLoadType(int64_t adLoadType);
  // A new slot from the current values; never fails (the id is checked when the ad loads).
  std::shared_ptr<const KavrelNativeSelfRenderAdSlot> build() const;

 private:
  friend class KavrelNativeSelfRenderAdSlot;
  KavrelNativeSelfRenderAdSlotBuilder() = default;

  std::string slotId_;
  int64_t adCount_ = 1;
  double expressWidth_ = 0;
  double expressHeight_ = 0;
  int64_t adLoadType_ = 0;
};
