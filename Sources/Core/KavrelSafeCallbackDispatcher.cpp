#include "Sources/Core/KavrelSafeCallbackDispatcher.h"

#include <exception>
#include <string>

#include "Sources/Core/KavrelLogger.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"

namespace lp = kavrel::logpipeline;

void KavrelSafeCallbackDispatcher::dispatchWithName(std::string_view name,
                                                    const std::function<void()>& callback) {
  if (!callback) return;
  try {
    callback();
  } catch (...) {
    // Whatever happens while reporting stays here too: the publisher's exception must not reach the
    // library, and neither may a failure of describing or reporting it.
    try {
      const std::exception_ptr exception = std::current_exception();
      if (KavrelLogger::isDebugMode()) {
        const auto text = lp::describeCurrentException();
        KavrelLogger::e(
            "SafeCallbackDispatcher",
            "Exception in callback: " + (name.empty() ? std::string("unknown") : std::string(name)) + ", " +
                (text.name.empty() ? std::string("NSException") : text.name) + ": " + text.reason);
      }
      KavrelCrashReporter::recordCaughtException(name, exception);
    } catch (...) {
    }
  }
}
