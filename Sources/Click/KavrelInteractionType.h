#pragma once

#include <optional>
#include <string>
#include <vector>

// The route a click takes, as the ad's click information names it. Comparison is exact and
// case-sensitive; every unknown, empty or absent type is the browser route.
inline constexpr char KavrelInteractionTypeBrowser[] = "browser";
inline constexpr char KavrelInteractionTypeWebView[] = "webview";
inline constexpr char KavrelInteractionTypeDeeplink[] = "deeplink";
inline constexpr char KavrelInteractionTypeAppStore[] = "app_store";
inline constexpr char KavrelInteractionTypeApkDownload[] = "apk_download";
inline constexpr char KavrelInteractionTypeWeChatMiniProgram[] = "wechat_mini_program";

// Where a tap landed.
inline constexpr char KavrelClickAreaCTA[] = "cta";        // call-to-action, banner, native creative views
inline constexpr char KavrelClickAreaCard[] = "card";      // the ad card, splash, other template views
inline constexpr char KavrelClickAreaCover[] = "cover";    // set by no format
inline constexpr char KavrelClickAreaCustom[] = "custom";  // views a publisher registered itself

// Class methods only; any thread.
class KavrelInteractionType {
 public:
  KavrelInteractionType() = delete;

  // The six types in the order of the constants above.
  static const std::vector<std::string>& allValues();
  // False for an absent or empty value, else membership in allValues.
  static bool isValid(const std::optional<std::string>& value);
  // The value when it is valid, else "browser".
  static std::string fromString(const std::optional<std::string>& value);
};

// Class methods only; any thread.
class KavrelClickArea {
 public:
  KavrelClickArea() = delete;

  // The four areas in the order of the constants above.
  static const std::vector<std::string>& allValues();
  // False for an absent or empty value, else membership in allValues.
  static bool isValid(const std::optional<std::string>& value);
};
