/*
 * Writes the library's diagnostic lines and audit events. Every line passes through logLevel,
 * which drops it unless the level is loggable, builds the "KavrelSdk."-prefixed tag and hands tag
 * and text to deliver. deliver uses the publisher's output handler when one is set, else the
 * replaceable system sink, else stderr. Audit events are built as JSON objects, sanitised key by
 * key (URL-like values go through redactURL), serialised to one line and sent along the same path.
 * protobuf's own log messages are routed into logLevel as soon as the library loads.
 */
#include "Sources/Core/Logging/KavrelLog.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

constexpr std::string_view kTagPrefix = "KavrelSdk.";
constexpr std::string_view kRootTag = "KavrelSdk";
constexpr std::string_view kAuditSubTag = "Audit";

// Pairs of source key and target key, applied in this order. "route" therefore takes click_source
// when both are present, and click_type only otherwise. An alias never overwrites a target the
// parameters already set.
constexpr std::pair<std::string_view, std::string_view> kAuditAliases[] = {
    {"click_source", "route"},
    {"click_type", "route"},
    {"error_msg", "error_message"},
};

// The sixteen keys every audit event carries. "route" and "error_message" are among them, and they
// are filled only after the alias step has had its chance to set them.
constexpr std::string_view kAuditDefaultKeys[] = {
    "ad_type",     "slot_id",     "load_id",    "request_id",      "ad_id", "template_id",
    "phase",       "success",     "error_code", "error_message",   "route", "click_source",
    "duration_ms", "orientation", "scene",      "lifecycle_state",
};

// The replaceable system log, behind a lock of its own: it is read only on the way out of a line.
struct SinkState {
  std::mutex mutex;
  KavrelLog::SystemLogSink sink;
};

// Allocated once and never freed. The process reset clears only the sink, so lines go to stderr
// again afterwards.
SinkState& sinkState() {
  static SinkState* s = [] {
    auto* created = new SinkState();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->sink = nullptr;
    });
    return created;
  }();
  return *s;
}

void writeSystemLog(const std::string& line) {
  // The sink is copied under the lock and called outside it. A sink that logs again, which would
  // come back here, cannot then block on the non-recursive mutex.
  KavrelLog::SystemLogSink sink;
  {
    auto& s = sinkState();
    std::lock_guard lock(s.mutex);
    sink = s.sink;
  }
  if (sink) {
    sink(line);
    return;
  }
  // The fallback adds the newline that a sink never receives.
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Hands a finished line to the publisher's handler, else to the system log. The caller swallows what
// the handler throws.
void deliver(int64_t level, const std::string& tag, const std::string& text) {
  if (auto handler = KavrelLog::outputHandler()) {
    handler(level, tag, text);
    return;
  }
  // The tag becomes part of the text only on this path, giving "[KavrelSdk.Ad] message"; a handler
  // gets tag and text separately.
  writeSystemLog(foundation::stringWithFormat("[%@] %@", tag, text));
}

// A string counts as a URL when the platform parser finds a non-empty scheme in it; a non-string
// value never does.
bool looksLikeURL(const json& value) {
  if (!value.is_string()) return false;
  const auto components = foundation::URLComponents::parse(value.get_ref<const std::string&>());
  return components && components->scheme() && !components->scheme()->empty();
}

// Matching is case-insensitive. "AccessToken" and "user_idfa" match by substring. For the URL
// rule, only "url" itself or a key ending in "_url" matches, so "urls" and "curl" do not.
bool isSensitiveKey(std::string_view key) {
  const std::string lower = foundation::lowercasedPosix(key);
  for (std::string_view marker : {"secret", "token", "idfa", "caid", "tracking_url"}) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return lower == "url" || lower.ends_with("_url");
}

// protobuf writes its own complaints (an ad answer with invalid UTF-8, say) to stderr, which belongs to
// the host app. They go through the logger instead, so they appear in debug mode only. Installed during
// static initialisation, before any of our threads can parse.
void protobufLogHandler(google::protobuf::LogLevel level, const char* /*filename*/, int /*line*/,
                        const std::string& message) {
  // INFO and anything unknown stay at info, WARNING becomes warn, and ERROR and every level above
  // it become error.
  int64_t ours = KavrelLogger::kLevelInfo;
  if (level == google::protobuf::LOGLEVEL_WARNING) ours = KavrelLogger::kLevelWarn;
  if (level >= google::protobuf::LOGLEVEL_ERROR) ours = KavrelLogger::kLevelError;
  KavrelLog::logLevel(ours, "Protobuf", message);
}

// The handler is installed as a side effect of initialising this constant, which runs when the
// library loads. The value itself is never read.
[[maybe_unused]] const bool kProtobufLogsRouted =
    (google::protobuf::SetLogHandler(&protobufLogHandler), true);

}  // namespace

KavrelLog::ErrorDescription::ErrorDescription(const foundation::Error& error)
    : text_(foundation::stringWithFormat("Error Domain=%@ Code=%ld \"%@\"", error.domain, error.code,
                                         error.description)) {}

KavrelLog::ErrorDescription::ErrorDescription(const std::exception& error)
    : text_(std::string(error.what())) {}

// This takes the same lock under which writeSystemLog copies the sink, so a swap never races a
// line being written.
void KavrelLog::setSystemLogSinkForTesting(SystemLogSink sink) {
  auto& s = sinkState();
  std::lock_guard lock(s.mutex);
  s.sink = std::move(sink);
}

void KavrelLog::v(std::string_view subTag, std::string_view message) {
  logLevel(KavrelLogger::kLevelVerbose, subTag, message);
}
void KavrelLog::d(std::string_view subTag, std::string_view message) {
  logLevel(KavrelLogger::kLevelDebug, subTag, message);
}
void KavrelLog::i(std::string_view subTag, std::string_view message) {
  logLevel(KavrelLogger::kLevelInfo, subTag, message);
}
void KavrelLog::w(std::string_view subTag, std::string_view message) {
  logLevel(KavrelLogger::kLevelWarn, subTag, message);
}
void KavrelLog::e(std::string_view subTag, std::string_view message) {
  logLevel(KavrelLogger::kLevelError, subTag, message);
}

void KavrelLog::w(std::string_view subTag, std::string_view message, const ErrorDescription& error) {
  logLevel(KavrelLogger::kLevelWarn, subTag, message, error.text());
}

void KavrelLog::e(std::string_view subTag, std::string_view message, const ErrorDescription& error) {
  logLevel(KavrelLogger::kLevelError, subTag, message, error.text());
}

// Levels of 1 or below are dropped even in debug mode.
bool KavrelLog::isLoggable(int64_t level) { return level > 1 && KavrelLogger::isDebugMode(); }

void KavrelLog::logLevel(int64_t level, std::string_view subTag, std::string_view message,
                         std::optional<std::string_view> errorDescription) {
  try {
    // The check comes before any string work, so a dropped line costs no copy or formatting.
    if (!isLoggable(level)) return;
    std::string text(message);
    // An error whose description is empty, such as one built from a null pointer, appends nothing
    // at all, not even the space.
    if (errorDescription) text += foundation::stringWithFormat(" %@", *errorDescription);
    deliver(level, buildTagForSubTag(subTag), text);
  } catch (...) {
    // Logging never raises, whatever the handler or the system log does.
  }
}

std::string KavrelLog::buildTagForSubTag(std::string_view subTag) {
  if (subTag.empty()) return std::string(kRootTag);
  // The prefix includes the dot. "Ad" becomes "KavrelSdk.Ad", but "KavrelSdkAd" becomes
  // "KavrelSdk.KavrelSdkAd".
  if (subTag.starts_with(kTagPrefix)) return std::string(subTag);
  return std::string(kTagPrefix) + std::string(subTag);
}

std::string KavrelLog::redactURL(std::string_view url) {
  // Trimming comes first, so text made only of whitespace gives "<empty>" rather than
  // "<redacted>".
  const std::string trimmed = foundation::trimWhitespaceAndNewlines(url);
  if (trimmed.empty()) return "<empty>";
  const auto components = foundation::URLComponents::parse(trimmed);
  if (!components || !components->scheme() || components->scheme()->empty()) return "<redacted>";
  const std::string& scheme = *components->scheme();
  // The percent-encoded host is what the text says; decoding could put a "/" or a line break into a log.
  const auto& host = components->percentEncodedHost();
  if (!host || host->empty()) return foundation::stringWithFormat("%@:<redacted>", scheme);
  std::string result = foundation::stringWithFormat("%@://%@", scheme, *host);
  if (const auto port = components->port()) result += foundation::stringWithFormat(":%@", *port);
  result += "/<redacted>";
  return result;
}

json KavrelLog::sanitizedAuditValue(const json& value, std::string_view key) {
  // This check runs before the type switch. A sensitive key therefore turns a whole object or
  // array into "<redacted>". A non-empty string under such a key goes through redactURL, so a
  // token without a scheme also ends up as "<redacted>".
  if (isSensitiveKey(key) || looksLikeURL(value)) {
    if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      return redactURL(value.get_ref<const std::string&>());
    }
    return "<redacted>";
  }
  switch (value.type()) {
    case json::value_t::object:
      return sanitizedAuditDictionary(value);
    case json::value_t::array: {
      json out = json::array();
      // Elements are judged by the array's own key, so URL strings inside an array are still
      // caught by looksLikeURL.
      for (const auto& element : value) out.push_back(sanitizedAuditValue(element, key));
      return out;
    }
    case json::value_t::binary:
    case json::value_t::discarded:
      return "";
    default:
      return value;  // strings, numbers, booleans and null stay as they are
  }
}

json KavrelLog::sanitizedAuditDictionary(const json& dictionary) {
  json out = json::object();
  if (!dictionary.is_object()) return out;
  // Each entry is judged by its own key, so a nested object is sanitised under its inner names.
  for (const auto& [key, value] : dictionary.items()) out[key] = sanitizedAuditValue(value, key);
  return out;
}

void KavrelLog::emitLocalAuditEventWithName(std::string_view name, const json& params) {
  emitAuditEventWithName(name, params, true);
}

void KavrelLog::emitAuditEventWithName(std::string_view name, const json& params) {
  emitAuditEventWithName(name, params, false);
}

void KavrelLog::emitAuditEventWithName(std::string_view name, const json& params, bool forceLocal) {
  try {
    // A local event is written even outside debug mode; any other event needs debug mode.
    if (name.empty() || (!forceLocal && !KavrelLogger::isDebugMode())) return;

    json event = json::object();
    // These two keys are written before the parameters are merged, so a parameter with the same
    // name replaces them.
    event["event_name"] = std::string(name);
    event["timestamp"] = kavrel::platform::dispatch::clock().nowMs();
    // A parameter given as null stands for a missing value, which the event records as "".
    json parameters = params.is_object() ? params : json::object();
    for (auto& [key, value] : parameters.items()) {
      if (value.is_null()) value = "";
    }
    // Sanitising runs after the nulls are replaced. A null under a sensitive key becomes "", and
    // that empty string is then redacted to "<redacted>".
    const json sanitized = sanitizedAuditDictionary(parameters);
    for (const auto& [key, value] : sanitized.items()) event[key] = value;
    for (const auto& [source, target] : kAuditAliases) {
      if (!event.contains(target) && event.contains(source))
        event[std::string(target)] = event[std::string(source)];
    }
    for (std::string_view key : kAuditDefaultKeys) {
      if (!event.contains(key)) event[std::string(key)] = "";
    }

    const std::string tag = buildTagForSubTag(kAuditSubTag);
    std::string text;
    try {
      // nlohmann's dump throws a type_error on a string that is not valid UTF-8.
      text = event.dump();
    } catch (const std::exception& error) {
      // Text that is not UTF-8 can't be JSON; say so instead of dropping the event silently.
      if (forceLocal) {
        // A failed local event bypasses the publisher's handler and goes straight to the system
        // sink, whatever the debug mode.
        writeSystemLog(foundation::stringWithFormat("[%@] event_name=%@ serialization_failed=%@", tag, name,
                                                    error.what()));
      } else {
        // A non-local failure goes out as a debug line, so it appears only in debug mode.
        dFormat(kAuditSubTag, "event_name=%@ serialization_failed=%@", name, error.what());
      }
      return;
    }
    if (text.empty()) text = "{}";

    if (forceLocal) {
      // Local events call deliver directly, skipping isLoggable, which would drop them outside
      // debug mode.
      deliver(KavrelLogger::kLevelInfo, tag, text);
    } else {
      // This path still passes the debug-mode check inside logLevel.
      d(kAuditSubTag, text);
    }
  } catch (...) {
    // Audit events are diagnostics: nothing about them may disturb the caller.
  }
}
