#pragma once

#include <exception>
#include <functional>
#include <string_view>

// Runs a publisher callback so that nothing it throws escapes into the library: the exception is logged
// (debug mode, error level, sub-tag "SafeCallbackDispatcher") and handed, whatever the debug mode, to the
// caught-exception observer with the callback's name as the boundary. The log pipeline installs the
// crash reporter there; without an observer the exception is only logged.
//
// Class methods only; adds no locking and no thread change: the callback runs synchronously on the
// calling thread (callers move to the main queue first). Callers must not hold a lock.
class KavrelSafeCallbackDispatcher {
 public:
  KavrelSafeCallbackDispatcher() = delete;

  // `name` is the listener's name, "." and the method's ("KavrelInitCallback.onSuccess"). An empty
  // callback does nothing. Returns normally whatever the callback throws.
  static void dispatchWithName(std::string_view name, const std::function<void()>& callback);

  using CaughtExceptionObserver =
      std::function<void(std::string_view boundary, const std::exception_ptr& exception)>;
  // Replaces the observer (process-wide; an empty function removes it). Called outside any lock of
  // the dispatcher, on the callback's thread; what it throws is swallowed.
  static void setCaughtExceptionObserver(CaughtExceptionObserver observer);
};
