/*
 * Builds shared, immutable error values from a code and a message, and renders one as a single
 * text line holding both the code and the quoted message.
 */
#include <KavrelAdSDK/KavrelError.h>

#include "Platform/Foundation/Format.h"

std::shared_ptr<const KavrelError> KavrelError::create(int64_t code, std::string message) {
  return std::shared_ptr<const KavrelError>(new KavrelError(code, std::move(message)));
}

std::string KavrelError::description() const {
  return kavrel::platform::foundation::stringWithFormat("KavrelError{code=%ld, message='%@'}", code_,
                                                        message_);
}
