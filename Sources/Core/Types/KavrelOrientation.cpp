/*
 * Pulls the orientation token out of a template id, after the ad type's prefix and before the last
 * "_", and checks orientation names.
 */
#include "Sources/Core/Types/KavrelOrientation.h"

#include <KavrelAdSDK/KavrelAdType.h>

std::optional<std::string> KavrelOrientation::parseFromTemplateId(std::string_view templateId) {
  if (templateId.empty()) return std::nullopt;
  const auto adType = KavrelAdType::parseFromTemplateId(templateId);
  if (!adType) return std::nullopt;
  // Requires at least one character after the type's "_"; a bare "<type>_" has nothing to parse.
  if (templateId.size() <= adType->size() + 1) return std::nullopt;
  const std::string_view rest = templateId.substr(adType->size() + 1);
  const size_t lastUnderscore = rest.rfind('_');
  // No "_" in the rest means no number part; "_" at position 0 means an empty orientation.
  // Example: rest "portrait_3" gives lastUnderscore 8 and candidate "portrait"; rest
  // "portrait_x_3" gives "portrait_x", which is invalid.
  if (lastUnderscore == std::string_view::npos || lastUnderscore == 0) return std::nullopt;
  const std::string_view candidate = rest.substr(0, lastUnderscore);
  if (!isValid(candidate)) return std::nullopt;
  return std::string(candidate);
}

bool KavrelOrientation::isValid(std::string_view name) {
  return name == KavrelOrientationPortrait || name == KavrelOrientationLandscape;
}
