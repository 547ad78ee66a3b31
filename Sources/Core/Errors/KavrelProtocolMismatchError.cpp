/*
 * Constructs the protocol-mismatch error. The base takes the fixed code and the reason as its
 * message, and the three optional header values are moved into const fields.
 */
#include "Sources/Core/Errors/KavrelProtocolMismatchError.h"

KavrelProtocolMismatchError::KavrelProtocolMismatchError(std::string reason,
                                                         std::optional<std::string> protocolHeader,
                                                         std::optional<std::string> contentType,
                                                         std::optional<std::string> accept)
    : KavrelError(kCode, std::move(reason)),
      protocolHeader_(std::move(protocolHeader)),
      contentType_(std::move(contentType)),
      accept_(std::move(accept)) {}

std::shared_ptr<const KavrelProtocolMismatchError> KavrelProtocolMismatchError::create(
    std::string reason, std::optional<std::string> protocolHeader, std::optional<std::string> contentType,
    std::optional<std::string> accept) {
  // new is used because the constructor is private. Handing the object out in a shared_ptr is what
  // lets copy() call shared_from_this later.
  return std::shared_ptr<const KavrelProtocolMismatchError>(new KavrelProtocolMismatchError(
      std::move(reason), std::move(protocolHeader), std::move(contentType), std::move(accept)));
}
