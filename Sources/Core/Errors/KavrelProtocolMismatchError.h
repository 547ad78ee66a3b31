#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <optional>
#include <string>

// The error raised when an ad response's protocol header or content type does not match what the
// request asked for. Always code 90110; its message is the reason. Carries the three header values as
// received, each of which may have been absent. Immutable; copying gives back the same object.
class KavrelProtocolMismatchError final : public KavrelError {
 public:
  static constexpr int64_t kCode = 90110;

  // A new error with code 90110, message = `reason`, and copies of the three values. Never fails.
  static std::shared_ptr<const KavrelProtocolMismatchError> create(std::string reason,
                                                                   std::optional<std::string> protocolHeader,
                                                                   std::optional<std::string> contentType,
                                                                   std::optional<std::string> accept);

  const std::string& reason() const { return message(); }
  const std::optional<std::string>& protocolHeader() const { return protocolHeader_; }
  const std::optional<std::string>& contentType() const { return contentType_; }
  const std::optional<std::string>& accept() const { return accept_; }

  // The same object.
  std::shared_ptr<const KavrelProtocolMismatchError> copy() const {
    return std::static_pointer_cast<const KavrelProtocolMismatchError>(shared_from_this());
  }

 private:
  KavrelProtocolMismatchError(std::string reason, std::optional<std::string> protocolHeader,
                              std::optional<std::string> contentType, std::optional<std::string> accept);

  const std::optional<std::string> protocolHeader_;
  const std::optional<std::string> contentType_;
  const std::optional<std::string> accept_;
};
