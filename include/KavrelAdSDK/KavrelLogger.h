#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The library's logging switches as the publisher sees them: the debug flag, which turns the library's
// diagnostic lines on, and the handler that receives those lines instead of the system log. Lines are
// tagged "KavrelSdk.<component>" and carry URLs only in redacted form. A few start-up records (one-line
// JSON under "KavrelSdk.Audit", at info level) are written whatever the flag.
//
// Class methods only. Any thread may call them. The debug flag and the handler are process-wide and
// guarded by the logger's lock; the handler is called after that lock is released, on the thread that
// logs, so it must accept calls from any thread and may log itself. What the handler throws is swallowed.
class KavrelLogger {
 public:
  KavrelLogger() = delete;

  static constexpr int64_t kLevelVerbose = 2;
  static constexpr int64_t kLevelDebug = 3;
  static constexpr int64_t kLevelInfo = 4;
  static constexpr int64_t kLevelWarn = 5;
  static constexpr int64_t kLevelError = 6;

  // Receives every written line instead of the system log: (level, tag, message).
  using OutputHandler =
      std::function<void(int64_t level, const std::string& tag, const std::string& message)>;

  // Turns the library's diagnostic lines on or off; takes effect at once. Off by default.
  static void setDebugMode(bool debugMode);
  static bool isDebugMode();

  // Installs the publisher's handler, replacing any earlier one; an empty function removes it.
  static void setOutputHandler(OutputHandler handler);
};
