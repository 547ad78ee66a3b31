#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KavrelNativeTemplateAdSlotBuilder;

// The native template slot: how many ads one load asks for (1 to 3), the express view size the
// publisher accepts (points, 0 when not given) and the load type (0 unspecified, 1 preload, 2 load).
// Immutable; any thread. Copying returns the same object.
class KavrelNativeTemplateAdSlot : public KavrelAdSlot {
 public:
  static std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> builder();

  int64_t adCount() const { return adCount_; }
  double expressWidth() const { return expressWidth_; }
  double expressHeight() const { return expressHeight_; }
  int64_t adLoadType() const { return adLoadType_; }

 private:
  friend class KavrelNativeTemplateAdSlotBuilder;
  explicit KavrelNativeTemplateAdSlot(const KavrelNativeTemplateAdSlotBuilder& builder);

  const int64_t adCount_;
  const double expressWidth_;
  const double expressHeight_;
  const int64_t adLoadType_;

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds the slot; every setter returns the builder. One thread at a time.
class KavrelNativeTemplateAdSlotBuilder
    : public std::enable_shared_from_this<KavrelNativeTemplateAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> create();

  std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> withSlotId(std::string_view slotId);
  // Clamped to 1..3.
  std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> withAdCount(int64_t adCount);
  std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> withExpressWidth(double width);
  std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> withExpressHeight(double height);
  std::shared_ptr<KavrelNativeTemplateAdSlotBuilder> withAdLoadType(int64_t adLoadType);
  // A new slot from the current values; never fails (the id is checked when the ad loads).
  std::shared_ptr<const KavrelNativeTemplateAdSlot> build() const;

 private:
  friend class KavrelNativeTemplateAdSlot;
  KavrelNativeTemplateAdSlotBuilder() = default;

  std::string slotId_;
  int64_t adCount_ = 1;
  double expressWidth_ = 0;
  double expressHeight_ = 0;
  int64_t adLoadType_ = 0;
};
