/*
 * Runs a callback and catches everything it throws, logging it in debug mode and passing the
 * captured exception to a process-wide observer. The observer sits in a heap slot behind its own
 * mutex. The setter writes that slot, and dispatch copies it under the lock and calls the copy
 * after releasing it.
 */
#include "Sources/Core/Dispatcher/KavrelSafeCallbackDispatcher.h"

#include <exception>
#include <mutex>
#include <string>

#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace {

std::mutex& observerMutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

KavrelSafeCallbackDispatcher::CaughtExceptionObserver& observerSlot() {
  static auto* const slot = new KavrelSafeCallbackDispatcher::CaughtExceptionObserver();
  return *slot;
}

}  // namespace

void KavrelSafeCallbackDispatcher::setCaughtExceptionObserver(CaughtExceptionObserver observer) {
  std::lock_guard lock(observerMutex());
  observerSlot() = std::move(observer);
}

void KavrelSafeCallbackDispatcher::dispatchWithName(std::string_view name,
                                                    const std::function<void()>& callback) {
  if (!callback) return;
  try {
    callback();
  } catch (...) {
    // Whatever happens while reporting stays here too: the publisher's exception must not reach the
    // library, and neither may a failure of describing or reporting it.
    try {
      // Captured while the handler is active, before logging.
      const std::exception_ptr exception = std::current_exception();
      if (KavrelLogger::isDebugMode()) {
        const auto text = KavrelDescribeCurrentException();
        KavrelLog::e("SafeCallbackDispatcher",
                     "Exception in callback: " + (name.empty() ? std::string("unknown") : std::string(name)) +
                         ", " + (text.name.empty() ? std::string("NSException") : text.name) + ": " +
                         text.reason);
      }
      // A copy is called outside the lock, so the observer may itself replace the observer without
      // deadlock. A slow observer also does not block the setter.
      CaughtExceptionObserver observer;
      {
        std::lock_guard lock(observerMutex());
        observer = observerSlot();
      }
      if (observer) observer(name, exception);
    } catch (...) {
    }
  }
}
