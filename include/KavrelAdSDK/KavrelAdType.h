#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names of the ad types, as the templates, formats, display configuration and screen helper use
// them. The order of declaration is the order in which a template id is matched.
inline constexpr const char* KavrelAdTypeRewardVideo = "reward_video";
inline constexpr const char* KavrelAdTypeInterstitial = "interstitial";
inline constexpr const char* KavrelAdTypeSplash = "splash";
inline constexpr const char* KavrelAdTypeNative = "native";
inline constexpr const char* KavrelAdTypeEndcard = "endcard";
inline constexpr const char* KavrelAdTypeBanner = "banner";

// Class methods on ad type names. Stateless and thread-safe.
class KavrelAdType {
 public:
  KavrelAdType() = delete;

  // The ad type a template id ("<type>_<orientation>_<number>") starts with: the first name, in the
  // order above, that the id begins with followed by "_". nullopt for an empty id or no match.
  static std::optional<std::string> parseFromTemplateId(std::string_view templateId);
  // True when `name` is exactly one of the six names (case-sensitive).
  static bool isValid(std::string_view name);
};
