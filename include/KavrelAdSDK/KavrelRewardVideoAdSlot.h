#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <memory>
#include <string>
#include <string_view>

class KavrelRewardVideoAdSlotBuilder;

// The reward-video slot: nothing beyond the slot id. Immutable; any thread. Copying returns the same object.
class KavrelRewardVideoAdSlot : public KavrelAdSlot {
 public:
  // A new builder whose slot id is "".
  static std::shared_ptr<KavrelRewardVideoAdSlotBuilder> builder();

 private:
  friend class KavrelRewardVideoAdSlotBuilder;
  explicit KavrelRewardVideoAdSlot(std::string_view slotId) : KavrelAdSlot(slotId) {}

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds a reward-video slot. One thread at a time.
class KavrelRewardVideoAdSlotBuilder : public std::enable_shared_from_this<KavrelRewardVideoAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelRewardVideoAdSlotBuilder> create();

  // Stores the id as given (trimmed by the slot); returns the builder.
  std::shared_ptr<KavrelRewardVideoAdSlotBuilder> withSlotId(std::string_view slotId);
  // A new slot; never fails (the id is checked when a load reaches the ad loader).
  std::shared_ptr<const KavrelRewardVideoAdSlot> build() const;

 private:
  KavrelRewardVideoAdSlotBuilder() = default;
  std::string slotId_;
};
