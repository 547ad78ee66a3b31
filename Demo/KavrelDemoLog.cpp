/*
 * Formats a failure line as prefix, code and message; a null error gives code 0 and an empty
 * message.
 */
#include "Demo/KavrelDemoLog.h"

#include "Platform/Foundation/Format.h"

std::string KavrelDemoFailureLine(const std::string& prefix,
                                  const std::shared_ptr<const KavrelError>& error) {
  const int64_t code = error ? error->code() : 0;
  const std::string message = error ? error->message() : std::string();
  return kavrel::platform::foundation::stringWithFormat(prefix + " %ld %@", code, message);
}
