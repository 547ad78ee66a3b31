#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The one error value the library hands to publishers: a code and a message, nothing else (no domain,
// no user info). Immutable and identity-less: it lives in a std::shared_ptr<const KavrelError>, and
// copying it gives back the same object. Safe to share and read from any thread.
class KavrelError : public std::enable_shared_from_this<KavrelError> {
 public:
  // A new error with `code` and a copy of `message`. Never fails.
  static std::shared_ptr<const KavrelError> create(int64_t code, std::string message);

  virtual ~KavrelError() = default;
  KavrelError(const KavrelError&) = delete;
  KavrelError& operator=(const KavrelError&) = delete;

  int64_t code() const { return code_; }
  const std::string& message() const { return message_; }

  // "KavrelError{code=<code>, message='<message>'}".
  std::string description() const;

  // The same object: an immutable value needs no second instance.
  std::shared_ptr<const KavrelError> copy() const { return shared_from_this(); }

 protected:
  KavrelError(int64_t code, std::string message) : code_(code), message_(std::move(message)) {}

 private:
  const int64_t code_;
  const std::string message_;
};
