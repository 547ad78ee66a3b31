#pragma once

#include <functional>
#include <string_view>

// Runs a publisher callback so that nothing it throws escapes into the library: the exception is logged
// (debug mode, error level, sub-tag "SafeCallbackDispatcher") and reported to the crash reporter with
// the callback's name as the boundary, whatever the debug mode.
//
// Class methods only; adds no locking and no thread change: the callback runs synchronously on the
// calling thread (callers move to the main queue first). Callers must not hold a lock.
class KavrelSafeCallbackDispatcher {
 public:
  KavrelSafeCallbackDispatcher() = delete;

  // `name` is the listener's name, "." and the method's ("KavrelInitCallback.onSuccess"). An empty
  // callback does nothing. Returns normally whatever the callback throws.
  static void dispatchWithName(std::string_view name, const std::function<void()>& callback);
};
