#pragma once

#include <cstdint>
#include <exception>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

class KavrelException;

inline constexpr uint64_t KavrelCrashReporterDefaultStackMaxBytes = 16384;
// A user-info key of KavrelException whose value, a JSON array of strings, replaces the exception's own
// call-stack symbols.
inline constexpr const char* KavrelCrashReporterCallStackSymbolsOverrideKey =
    "KavrelCrashReporterCallStackSymbolsOverride";

// The terminate handler that `initWithUncaughtHandlerEnabled(true, ...)` installs: records the exception
// in flight when its stack involves the library, then runs the previous handler and aborts.
[[noreturn]] void KavrelCrashReporterHandleUncaughtException();

// Reports failures of the library's own code through the log pipeline. Caught exceptions become an
// "sdk_exception" event at once. Uncaught ones (only while the optional terminate handler is installed,
// which the library never does by itself) are appended as a JSON line to a pending-crash file, because
// the process is about to end; `drainPendingCrashes` after the next start sends each as "sdk_crash".
// Both carry where it happened, what was thrown, a sanitised (no URLs, no file paths) and size-limited
// stack top with its hash, the thread name and the SDK state.
//
// Class methods only; the state is process-wide, guarded by a lock on the class, which also serialises
// appending and draining the file. Any thread. Nothing here throws to its caller; file failures are
// logged in debug mode (tag "CrashReporter") and otherwise ignored.
class KavrelCrashReporter {
 public:
  KavrelCrashReporter() = delete;

  // Sets the stack byte limit (0 means 16384); installs the terminate handler once when `enabled` (a
  // handler installed earlier stays when not).
  static void initWithUncaughtHandlerEnabled(bool enabled, uint64_t maxStackBytes);

  // Sends an "sdk_exception" event for an exception a library boundary caught. Dropped silently while
  // the log reporter is not initialised.
  static void recordCaughtException(std::string_view boundary, const KavrelException& exception);
  static void recordCaughtException(std::string_view boundary, const std::exception& exception);
  // The exception behind `exception` (null: nothing is sent); any type.
  static void recordCaughtException(std::string_view boundary, const std::exception_ptr& exception);
  // The same for an error value: type "NSError:<domain>:<code>", the error's description, the current
  // call stack; `extra` entries (a JSON object) win over the standard ones. A null error is dropped.
  static void recordCaught(std::string_view boundary, const kavrel::platform::foundation::Error* error,
                           const nlohmann::json& extra);

  // Sends every record of the pending-crash file as "sdk_crash" and deletes the file; invalid lines are
  // dropped one by one. Does nothing while the log reporter is not initialised or without a file; a
  // file that cannot be read or is empty stays.
  static void drainPendingCrashes();

  // Puts back the handler that was current before ours (when ours is still current), resets the byte
  // limit to 16384 and clears the folder override.
  static void releaseReporter();

  // The event parameters: boundary, caught, fatal, thread_name, exception_type, exception_message (cut
  // to 512 UTF-16 units), stack_hash (SHA-256 of the whole stack top), stack_top (cut to the byte
  // limit at a character boundary), stack_truncated, stack_max_bytes, sdk_state. `extra` entries with a
  // non-empty key and a non-null value come first and win.
  static nlohmann::json buildEventParamsWithBoundary(std::string_view boundary,
                                                     std::string_view exceptionType,
                                                     std::string_view exceptionMessage,
                                                     const std::vector<std::string>& callStackSymbols,
                                                     bool caught, bool fatal, uint64_t maxStackBytes,
                                                     const nlohmann::json& extra);
  // True when any symbol contains "KavrelAdSDK", "com.kavrel.sdk" or "Kavrel".
  static bool isSdkRelatedCallStackSymbols(const std::vector<std::string>& symbols);
  // Replaces URLs by "<url>" and file paths of two or more components by "<path>".
  static std::string sanitize(std::string_view text);

  // What the terminate handler does with the exception in flight: appends it to the pending-crash file
  // as a fatal, uncaught record when its call stack is the library's; anything else is left alone.
  static void recordUncaughtException(const std::exception_ptr& exception);
  // The byte limit of the stack top in force (16384 until set by `initWithUncaughtHandlerEnabled`).
  static uint64_t stackMaxBytes();

  // Testing hooks.
  static std::string pendingCrashFilePathForTesting();
  static void setPendingCrashDirectoryForTesting(const std::optional<std::string>& directory);
};
