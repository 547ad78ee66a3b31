#pragma once

#include <KavrelAdSDK/KavrelLogger.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Format.h"

// The library's side of the logger: the diagnostic lines every component writes under a
// "KavrelSdk.<component>" tag, URL redaction for lines that mention URLs, and audit events (one-line JSON
// records of notable steps with sensitive values redacted). Lines are written only in debug mode
// (KavrelLogger::isDebugMode); local audit events are written whatever the mode. Where a line goes is the
// publisher's choice, made through KavrelLogger::setOutputHandler.
//
// Class methods only. Any thread may log. Nothing here ever throws to the caller: what the handler or the
// formatting throws is swallowed.
class KavrelLog {
 public:
  KavrelLog() = delete;

  // Where lines go without a handler: stderr by default. Receives "[<tag>] <text>" without a newline.
  using SystemLogSink = std::function<void(const std::string& line)>;

  // An error appended to a warning or error line: the description of a KavrelError (or any object with
  // `description()`, by value or pointer; a null pointer appends nothing), a platform Error (domain, code
  // and description; its user info is left out since it may carry URLs), or an exception's what().
  class ErrorDescription {
   public:
    ErrorDescription(const kavrel::platform::foundation::Error& error);
    ErrorDescription(const std::exception& error);
    template <typename T>
    requires kavrel::platform::foundation::format_detail::Describable<T> ||
        kavrel::platform::foundation::format_detail::PointerToDescribable<T>
        ErrorDescription(const T& error) {
      if constexpr (kavrel::platform::foundation::format_detail::Describable<T>) {
        text_ = std::string(error.description());
      } else if (error) {
        text_ = std::string(error->description());
      }
    }
    const std::optional<std::string>& text() const { return text_; }

   private:
    std::optional<std::string> text_;
  };

  // One line at the method's level: verbose, debug, info, warn, error.
  static void v(std::string_view subTag, std::string_view message);
  static void d(std::string_view subTag, std::string_view message);
  static void i(std::string_view subTag, std::string_view message);
  static void w(std::string_view subTag, std::string_view message);
  static void e(std::string_view subTag, std::string_view message);
  // The same with " <error description>" appended.
  static void w(std::string_view subTag, std::string_view message, const ErrorDescription& error);
  static void e(std::string_view subTag, std::string_view message, const ErrorDescription& error);

  // One line whose message is `format` filled with `args` (see formatSafely).
  template <typename... Args>
  static void vFormat(std::string_view subTag, std::string_view format, const Args&... args) {
    logFormatted(KavrelLogger::kLevelVerbose, subTag, format, args...);
  }
  template <typename... Args>
  static void dFormat(std::string_view subTag, std::string_view format, const Args&... args) {
    logFormatted(KavrelLogger::kLevelDebug, subTag, format, args...);
  }
  template <typename... Args>
  static void iFormat(std::string_view subTag, std::string_view format, const Args&... args) {
    logFormatted(KavrelLogger::kLevelInfo, subTag, format, args...);
  }
  template <typename... Args>
  static void wFormat(std::string_view subTag, std::string_view format, const Args&... args) {
    logFormatted(KavrelLogger::kLevelWarn, subTag, format, args...);
  }
  template <typename... Args>
  static void eFormat(std::string_view subTag, std::string_view format, const Args&... args) {
    logFormatted(KavrelLogger::kLevelError, subTag, format, args...);
  }

  // True when `level` is above 1 and debug mode is on.
  static bool isLoggable(int64_t level);

  // `format` filled with `args` by the platform formatter; the format itself when they don't match.
  template <typename... Args>
  static std::string formatSafely(std::string_view format, const Args&... args) {
    try {
      return kavrel::platform::foundation::stringWithFormat(format, args...);
    } catch (...) {
      return std::string(format);
    }
  }

  // The common path of every line: writes `message` (plus " <errorDescription>" when given) under the
  // tag of `subTag` to the handler or the system log, when `level` is loggable.
  static void logLevel(int64_t level, std::string_view subTag, std::string_view message,
                       std::optional<std::string_view> errorDescription = std::nullopt);

  // "KavrelSdk.<subTag>"; a sub-tag already starting with "KavrelSdk." unchanged; "KavrelSdk" for "".
  static std::string buildTagForSubTag(std::string_view subTag);

  // The URL's scheme, host and port followed by "/<redacted>"; "<scheme>:<redacted>" without a host;
  // "<redacted>" for text without a scheme or that is no URL; "<empty>" for blank text.
  static std::string redactURL(std::string_view url);

  // Audit events: one compact JSON object with "event_name", "timestamp" (ms since 1970), the sanitised
  // parameters at the top level (a parameter may replace the first two), the aliases "route" (from
  // "click_source", else "click_type") and "error_message" (from "error_msg"), and sixteen default keys
  // set to "" when still absent. Parameters that are not a JSON object count as none, a parameter whose
  // value is null counts as ""; an empty name emits nothing.
  // Written as a debug line under "Audit" in debug mode only.
  static void emitAuditEventWithName(std::string_view name, const nlohmann::json& params);
  // Written at info level under the "Audit" tag whatever the debug mode.
  static void emitLocalAuditEventWithName(std::string_view name, const nlohmann::json& params);
  static void emitAuditEventWithName(std::string_view name, const nlohmann::json& params, bool forceLocal);

  // A new object whose values are sanitised by their keys (non-object input gives an empty object).
  static nlohmann::json sanitizedAuditDictionary(const nlohmann::json& dictionary);
  // Redacts a value whose key names a secret, token, advertising id or URL, or that is itself a URL;
  // recurses into objects (each entry by its own key) and arrays (elements by the parent's key).
  static nlohmann::json sanitizedAuditValue(const nlohmann::json& value, std::string_view key);

  // A copy of the publisher's handler, taken under the logger's lock; empty without one.
  static KavrelLogger::OutputHandler outputHandler();

  // Replaces the system log (null restores stderr). Reset with the rest of the logger by the process
  // resets.
  static void setSystemLogSinkForTesting(SystemLogSink sink);

 private:
  template <typename... Args>
  static void logFormatted(int64_t level, std::string_view subTag, std::string_view format,
                           const Args&... args) {
    // Nothing to format for a line that won't be written; the result is the same either way.
    if (!isLoggable(level)) return;
    logLevel(level, subTag, formatSafely(format, args...));
  }
};
