#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Turns a tracking URL template into the URL actually requested, in this order: "__TS__" and
// "__TIMESTAMP__" (one wall-clock ms value per call), "__OS__" ("ios"), "__CLICK_SOURCE__" ("ur" for the
// user click source, "ao" for the automatic one; any other source leaves it in place), then the ad's
// server macros as plain case-sensitive text in key order (a server "__CLICK_SOURCE__" is never applied:
// that macro belongs to the library), then "__PROGRESS__" when a progress is given. Unresolved macros stay
// in the text; nothing fails.
//
// Class methods only; any thread. The only state is the diagnostic flag, guarded by a lock of the class.
class KavrelTrackMacroReplacer {
 public:
  using MacroMap = std::map<std::string, std::string>;

  KavrelTrackMacroReplacer() = delete;

  // Each returns the replaced URL, or nothing for a missing URL.
  static std::optional<std::string> replaceURL(std::optional<std::string_view> url);
  static std::optional<std::string> replaceURL(std::optional<std::string_view> url, const MacroMap& macros);
  static std::optional<std::string> replaceURL(std::optional<std::string_view> url, const MacroMap& macros,
                                               std::optional<std::string_view> clickSource);
  static std::optional<std::string> replaceURL(std::optional<std::string_view> url, int64_t progressPercent);
  static std::optional<std::string> replaceURL(std::optional<std::string_view> url, int64_t progressPercent,
                                               const MacroMap& macros);

  // Step-by-step lines under "TrackMacroReplacer", written only while this is on and debug mode is on.
  // Off at start; the library never switches it on.
  static void setDiagnosticLoggingEnabled(bool enabled);
  static bool isDiagnosticLoggingEnabled();
};

// The one replacement routine behind every KavrelTrackMacroReplacer entry.
std::optional<std::string> KavrelTrackMacroReplaceInternal(std::optional<std::string_view> url,
                                                           const KavrelTrackMacroReplacer::MacroMap* macros,
                                                           std::optional<int64_t> progressPercent,
                                                           std::optional<std::string_view> clickSource);
