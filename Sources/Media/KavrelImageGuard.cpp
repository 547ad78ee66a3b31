/*
 * Runs a callable under a catch-all: a std::exception is logged with the failure message, and
 * anything else thrown logs the message alone.
 */
#include "Sources/Media/KavrelImageGuard.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <exception>

#include "Sources/Core/Logging/KavrelLog.h"

void KavrelImageRunGuarded(std::string_view tag, std::string_view failure,
                           const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    KavrelLog::e(tag, failure, e);
  } catch (...) {
    KavrelLog::e(tag, failure);
  }
}
