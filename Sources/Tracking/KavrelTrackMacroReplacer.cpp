/*
 * Expands the macros of one tracking URL template into a new string. Every replaceURL overload
 * forwards to KavrelTrackMacroReplaceInternal and passes null or nothing for the steps it does not
 * use. That routine copies the URL and applies, in order, the fixed macros, the click source, the
 * caller's map and the progress, each through replaceAll. It logs each step only while debug mode
 * and the process-wide diagnostic flag are both on. The flag is the only shared state: one heap
 * object behind a mutex, switched off again by every process reset.
 */
#include "Sources/Tracking/KavrelTrackMacroReplacer.h"

#include <mutex>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Model/KavrelClickSource.h"

namespace foundation = kavrel::platform::foundation;

namespace {

constexpr std::string_view kTag = "TrackMacroReplacer";
constexpr std::string_view kClickSourceMacro = "__CLICK_SOURCE__";

struct DiagnosticFlag {
  std::mutex mutex;
  bool enabled = false;
};

DiagnosticFlag& diagnosticFlag() {
  // Built once on first use and never deleted, so it outlives static destruction. The reset hook
  // is registered in that same first call and captures the raw pointer, which stays valid because
  // the object is never freed.
  static DiagnosticFlag* flag = [] {
    auto* created = new DiagnosticFlag();
    foundation::registerProcessReset([created] {
      std::lock_guard<std::mutex> lock(created->mutex);
      created->enabled = false;
    });
    return created;
  }();
  return *flag;
}

// Replaces every occurrence of `target` (non-empty) in `text`, left to right, never rescanning the
// inserted text. Returns whether anything changed.
bool replaceAll(std::string& text, std::string_view target, std::string_view replacement) {
  // An empty target would match at every position and the loop would never end, so it is refused
  // up front.
  if (target.empty()) return false;
  bool changed = false;
  size_t pos = 0;
  while ((pos = text.find(target, pos)) != std::string::npos) {
    text.replace(pos, target.size(), replacement);
    // Skipping past the inserted text keeps a replacement that contains the target from being
    // expanded again. For example, replacing "ab" with "xab" in "abab" gives "xabxab" and stops.
    pos += replacement.size();
    changed = true;
  }
  return changed;
}

// Where a tracking URL points, for log lines: host and path, never the query (it may carry ids).
std::string hostPath(std::string_view url) {
  // Only the host and path are read. A host with an empty path gives the host followed by "/", and
  // a path alone is returned as is. Text that parses to neither, or does not parse at all, gives
  // "<redacted>" instead of being echoed.
  std::string trimmed = foundation::trimWhitespaceAndNewlines(url);
  if (trimmed.empty()) return "<empty>";
  auto components = foundation::URLComponents::parse(trimmed);
  std::string host = components ? components->host().value_or("") : "";
  std::string path = components ? components->path() : "";
  if (!host.empty()) return host + (path.empty() ? "/" : path);
  if (!path.empty()) return path;
  return "<redacted>";
}

const char* boolText(bool value) { return value ? "true" : "false"; }

std::optional<std::string> clickSourceReplacement(std::optional<std::string_view> clickSource) {
  if (!clickSource) return std::nullopt;
  // Only the two known sources map to codes. Nothing, or any other value, yields no replacement,
  // which leaves the macro in the URL.
  if (*clickSource == KavrelClickSourceUser) return "ur";
  if (*clickSource == KavrelClickSourceAuto) return "ao";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> KavrelTrackMacroReplaceInternal(std::optional<std::string_view> url,
                                                           const KavrelTrackMacroReplacer::MacroMap* macros,
                                                           std::optional<int64_t> progressPercent,
                                                           std::optional<std::string_view> clickSource) {
  // Read once per call, so switching the flag while a call runs changes none of that call's log
  // lines.
  const bool diagnostics =
      KavrelLogger::isDebugMode() && KavrelTrackMacroReplacer::isDiagnosticLoggingEnabled();
  if (!url) {
    if (diagnostics) KavrelLog::d(kTag, "Track macro replace skipped: url is null");
    return std::nullopt;
  }
  std::string result(*url);
  const auto source = clickSourceReplacement(clickSource);
  if (diagnostics) {
    // Counts only the entries the loop below will actually apply, leaving out the reserved
    // click-source key.
    int64_t macroCount = 0;
    if (macros != nullptr) {
      for (const auto& entry : *macros) {
        if (entry.first != kClickSourceMacro) ++macroCount;
      }
    }
    KavrelLog::dFormat(kTag,
                       "Track macro replace start: url=%@, hostPath=%@, macroCount=%ld, hasProgress=%@, "
                       "hasClickSource=%@",
                       KavrelLog::redactURL(result), hostPath(result), macroCount,
                       boolText(progressPercent.has_value()), boolText(source.has_value()));
  }

  bool anyReplaced = false;
  // Floor of seconds × 1000: one value for both timestamp macros of this call.
  const std::string timestamp = std::to_string(kavrel::platform::dispatch::clock().nowMs());
  bool replaced = replaceAll(result, "__TS__", timestamp);
  // The replaceAll call sits before the || so that it always runs. Written the other way round, a
  // true result from an earlier macro would short-circuit and leave "__TIMESTAMP__" and "__OS__"
  // unreplaced.
  replaced = replaceAll(result, "__TIMESTAMP__", timestamp) || replaced;
  replaced = replaceAll(result, "__OS__", "ios") || replaced;
  anyReplaced = anyReplaced || replaced;
  if (diagnostics) {
    KavrelLog::dFormat(
        kTag, "Track macro replace step: macro=__TS__/__TIMESTAMP__/__OS__, replaced=%@, url=%@, hostPath=%@",
        boolText(replaced), KavrelLog::redactURL(result), hostPath(result));
  }

  // Handled before the caller's map, so a click-source macro that a server value inserts later is
  // never scanned for and stays in the URL.
  if (result.find(kClickSourceMacro) != std::string::npos) {
    if (source) {
      replaceAll(result, kClickSourceMacro, *source);
      anyReplaced = true;
      if (diagnostics) {
        KavrelLog::dFormat(kTag, "Track macro replace step: macro=%@, replaced=true, url=%@, hostPath=%@",
                           kClickSourceMacro, KavrelLog::redactURL(result), hostPath(result));
      }
    } else if (diagnostics) {
      KavrelLog::wFormat(
          kTag, "Track macro replace unresolved: macro=%@, reason=invalid click source, url=%@, hostPath=%@",
          kClickSourceMacro, KavrelLog::redactURL(result), hostPath(result));
    }
  }

  if (macros != nullptr) {
    // std::map yields keys in ascending order, and each key works on the output of the earlier
    // ones. For example, with "__A__" mapped to "__B__" and "__B__" mapped to "x", a URL holding
    // "__A__" ends up holding "x".
    for (const auto& [key, value] : *macros) {
      if (key == kClickSourceMacro) {
        if (diagnostics) {
          KavrelLog::wFormat(kTag, "Track macro replace skipped: macro=%@ is reserved by SDK", key);
        }
        continue;
      }
      const bool stepReplaced = replaceAll(result, key, value);
      anyReplaced = anyReplaced || stepReplaced;
      if (diagnostics) {
        KavrelLog::dFormat(kTag, "Track macro replace step: macro=%@, replaced=%@, url=%@, hostPath=%@", key,
                           boolText(stepReplaced), KavrelLog::redactURL(result), hostPath(result));
      }
    }
  }

  if (progressPercent) {
    // Runs last, so a "__PROGRESS__" placed by a server macro value is filled too. The number is
    // printed in decimal as given: 25 becomes "25", and a negative value keeps its minus sign.
    const bool stepReplaced = replaceAll(result, "__PROGRESS__", std::to_string(*progressPercent));
    anyReplaced = anyReplaced || stepReplaced;
    if (diagnostics) {
      KavrelLog::dFormat(
          kTag,
          "Track macro replace step: macro=__PROGRESS__, progress=%ld, replaced=%@, url=%@, hostPath=%@",
          *progressPercent, boolText(stepReplaced), KavrelLog::redactURL(result), hostPath(result));
    }
  }

  if (diagnostics) {
    KavrelLog::dFormat(kTag, "Track macro replace done: replaced=%@, url=%@, hostPath=%@",
                       boolText(anyReplaced), KavrelLog::redactURL(result), hostPath(result));
  }
  // The copy is returned even when no macro matched, so the result alone does not tell whether
  // anything changed.
  return result;
}

std::optional<std::string> KavrelTrackMacroReplacer::replaceURL(std::optional<std::string_view> url) {
  // The fixed macros are still applied, but any click-source macro stays because no source is
  // given.
  return KavrelTrackMacroReplaceInternal(url, nullptr, std::nullopt, std::nullopt);
}

std::optional<std::string> KavrelTrackMacroReplacer::replaceURL(std::optional<std::string_view> url,
                                                                const MacroMap& macros) {
  return KavrelTrackMacroReplaceInternal(url, &macros, std::nullopt, std::nullopt);
}

std::optional<std::string> KavrelTrackMacroReplacer::replaceURL(std::optional<std::string_view> url,
                                                                const MacroMap& macros,
                                                                std::optional<std::string_view> clickSource) {
  return KavrelTrackMacroReplaceInternal(url, &macros, std::nullopt, clickSource);
}

std::optional<std::string> KavrelTrackMacroReplacer::replaceURL(std::optional<std::string_view> url,
                                                                int64_t progressPercent) {
  return KavrelTrackMacroReplaceInternal(url, nullptr, progressPercent, std::nullopt);
}

std::optional<std::string> KavrelTrackMacroReplacer::replaceURL(std::optional<std::string_view> url,
                                                                int64_t progressPercent,
                                                                const MacroMap& macros) {
  return KavrelTrackMacroReplaceInternal(url, &macros, progressPercent, std::nullopt);
}

void KavrelTrackMacroReplacer::setDiagnosticLoggingEnabled(bool enabled) {
  auto& flag = diagnosticFlag();
  // Pairs with the lock in isDiagnosticLoggingEnabled and in the reset hook, so a change made on
  // one thread is seen by replacements on any other.
  std::lock_guard<std::mutex> lock(flag.mutex);
  flag.enabled = enabled;
}

bool KavrelTrackMacroReplacer::isDiagnosticLoggingEnabled() {
  auto& flag = diagnosticFlag();
  std::lock_guard<std::mutex> lock(flag.mutex);
  return flag.enabled;
}
