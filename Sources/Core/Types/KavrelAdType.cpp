/*
 * Maps template ids to ad type names and checks names against a fixed list of six types;
 * stateless, with no shared data but the constant table.
 */
#include <KavrelAdSDK/KavrelAdType.h>

namespace {
// The first name in this order whose prefix test passes is returned, so order decides the result
// when one name plus "_" begins another.
constexpr std::string_view kAdTypesInMatchOrder[] = {
    KavrelAdTypeRewardVideo, KavrelAdTypeInterstitial, KavrelAdTypeSplash,
    KavrelAdTypeNative,      KavrelAdTypeEndcard,      KavrelAdTypeBanner,
};
}  // namespace

std::optional<std::string> KavrelAdType::parseFromTemplateId(std::string_view templateId) {
  if (templateId.empty()) return std::nullopt;
  for (std::string_view name : kAdTypesInMatchOrder) {
    // The id must be strictly longer than the name, start with it, and have "_" right after it, so
    // the bare name or the name followed by any other character does not match.
    if (templateId.size() > name.size() && templateId.starts_with(name) && templateId[name.size()] == '_') {
      return std::string(name);
    }
  }
  return std::nullopt;
}

bool KavrelAdType::isValid(std::string_view name) {
  for (std::string_view candidate : kAdTypesInMatchOrder) {
    if (candidate == name) return true;
  }
  return false;
}
