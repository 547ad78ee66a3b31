#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class KavrelSplashAdSlotBuilder;

// The splash slot: the express view size the publisher accepts (points, 0 when not given) and the load
// type (0 unspecified, 1 preload, 2 load). Immutable; any thread. Copying returns the same object.
class KavrelSplashAdSlot : public KavrelAdSlot {
 public:
  static std::shared_ptr<KavrelSplashAdSlotBuilder> builder();

  double expressWidth() const { return expressWidth_; }
  double expressHeight() const { return expressHeight_; }
  int64_t adLoadType() const { return adLoadType_; }

 private:
  friend class KavrelSplashAdSlotBuilder;
  explicit KavrelSplashAdSlot(const KavrelSplashAdSlotBuilder& builder);

  const double expressWidth_;
  const double expressHeight_;
  const int64_t adLoadType_;

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds a splash slot; every setter stores its value unchanged and returns the builder. One thread at a
// time.
class KavrelSplashAdSlotBuilder : public std::enable_shared_from_this<KavrelSplashAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelSplashAdSlotBuilder> create();

  std::shared_ptr<KavrelSplashAdSlotBuilder> withSlotId(std::string_view slotId);
  std::shared_ptr<KavrelSplashAdSlotBuilder> withExpressViewAcceptedWidth(double width, double height);
  std::shared_ptr<KavrelSplashAdSlotBuilder> withAdLoadType(int64_t adLoadType);
  // A new slot; never fails (nothing is validated here).
  std::shared_ptr<const KavrelSplashAdSlot> build() const;

 private:
  friend class KavrelSplashAdSlot;
  KavrelSplashAdSlotBuilder() = default;

  std::string slotId_;
  double expressWidth_ = 0;
  double expressHeight_ = 0;
  int64_t adLoadType_ = 0;
};
