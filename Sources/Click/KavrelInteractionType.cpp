/*
 * Lists the known interaction types and click areas and checks strings against them. Anything not
 * in the list falls back to the browser route.
 */
#include "Sources/Click/KavrelInteractionType.h"

#include <algorithm>

namespace {

// Matching is exact, so "Deeplink" with a capital letter is not a member.
bool isMember(const std::vector<std::string>& values, const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  return std::find(values.begin(), values.end(), *value) != values.end();
}

}  // namespace

// The heap vector is never destroyed, so the reference stays valid for the whole life of the
// process.
const std::vector<std::string>& KavrelInteractionType::allValues() {
  static const auto& values =
      *new std::vector<std::string>{KavrelInteractionTypeBrowser,     KavrelInteractionTypeWebView,
                                    KavrelInteractionTypeDeeplink,    KavrelInteractionTypeAppStore,
                                    KavrelInteractionTypeApkDownload, KavrelInteractionTypeWeChatMiniProgram};
  return values;
}

bool KavrelInteractionType::isValid(const std::optional<std::string>& value) {
  return isMember(allValues(), value);
}

// For example, an absent value or "apk" gives "browser", while "app_store" is returned as it
// stands.
std::string KavrelInteractionType::fromString(const std::optional<std::string>& value) {
  return isValid(value) ? *value : std::string(KavrelInteractionTypeBrowser);
}

const std::vector<std::string>& KavrelClickArea::allValues() {
  static const auto& values = *new std::vector<std::string>{KavrelClickAreaCTA, KavrelClickAreaCard,
                                                            KavrelClickAreaCover, KavrelClickAreaCustom};
  return values;
}

bool KavrelClickArea::isValid(const std::optional<std::string>& value) {
  return isMember(allValues(), value);
}
