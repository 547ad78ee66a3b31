#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names of the two orientations.
inline constexpr const char* KavrelOrientationPortrait = "portrait";
inline constexpr const char* KavrelOrientationLandscape = "landscape";

// Class methods on orientation names. Stateless and thread-safe.
class KavrelOrientation {
 public:
  KavrelOrientation() = delete;

  // The orientation of a template id "<type>_<orientation>_<number>": the text between the ad type's
  // "_" and the last "_" of the id, when it is a valid orientation name. nullopt for an empty id, an id
  // without a known ad type, or anything else in that place ("reward_video_portrait" has no number, and
  // an extra token before the number makes the candidate invalid).
  static std::optional<std::string> parseFromTemplateId(std::string_view templateId);
  // True when `name` is exactly "portrait" or "landscape".
  static bool isValid(std::string_view name);
};
