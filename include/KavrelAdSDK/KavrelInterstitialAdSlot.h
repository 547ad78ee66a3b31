#pragma once

#include <KavrelAdSDK/KavrelAdSlot.h>

#include <memory>
#include <string>
#include <string_view>

// The display modes the interstitial view controller knows; a publisher may give any other non-empty name.
inline constexpr char KavrelInterstitialDisplayModeFullscreen[] = "fullscreen";
inline constexpr char KavrelInterstitialDisplayModeHalfScreen[] = "half_screen";
inline constexpr char KavrelInterstitialDisplayModeDialog[] = "dialog";

class KavrelInterstitialAdSlotBuilder;

// The interstitial slot: how the ad is shown (full screen, half screen or a dialog card) and the card's
// size as fractions of the screen. Made only by its builder, which has normalised the values. Immutable;
// any thread. Copying returns the same object.
class KavrelInterstitialAdSlot : public KavrelAdSlot {
 public:
  static std::shared_ptr<KavrelInterstitialAdSlotBuilder> builder();

  const std::string& displayMode() const { return displayMode_; }
  // Width of a half-screen or dialog card as a fraction of the screen width, 0.5 to 1.0.
  double widthRatio() const { return widthRatio_; }
  // Height as a fraction of the screen height, 0.3 to 1.0.
  double heightRatio() const { return heightRatio_; }

 private:
  friend class KavrelInterstitialAdSlotBuilder;
  explicit KavrelInterstitialAdSlot(const KavrelInterstitialAdSlotBuilder& builder);

  const std::string displayMode_;
  const double widthRatio_;
  const double heightRatio_;

 private:
  bool fillRequestFields(KavrelAdSlotRequestFields* fields) const override;
};

// Builds an interstitial slot; every setter returns the builder. One thread at a time.
class KavrelInterstitialAdSlotBuilder : public std::enable_shared_from_this<KavrelInterstitialAdSlotBuilder> {
 public:
  static std::shared_ptr<KavrelInterstitialAdSlotBuilder> create();

  std::shared_ptr<KavrelInterstitialAdSlotBuilder> withSlotId(std::string_view slotId);
  // "" stores "fullscreen"; any other name is stored exactly as given (case-sensitive).
  std::shared_ptr<KavrelInterstitialAdSlotBuilder> withDisplayMode(std::string_view displayMode);
  // Clamped to 0.5..1.0; NaN stores 1.0.
  std::shared_ptr<KavrelInterstitialAdSlotBuilder> withWidthRatio(double ratio);
  // Clamped to 0.3..1.0; NaN stores 1.0.
  std::shared_ptr<KavrelInterstitialAdSlotBuilder> withHeightRatio(double ratio);
  // A new slot from the current values; never fails.
  std::shared_ptr<const KavrelInterstitialAdSlot> build() const;

 private:
  friend class KavrelInterstitialAdSlot;
  KavrelInterstitialAdSlotBuilder() = default;

  std::string slotId_;
  std::string displayMode_ = KavrelInterstitialDisplayModeFullscreen;
  double widthRatio_ = 0.9;
  double heightRatio_ = 0.65;
};
