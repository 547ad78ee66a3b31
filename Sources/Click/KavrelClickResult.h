#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The outcome of handling one click: settled now (success or failure with a message) or pending, in which
// case the route reports the settled outcome later through the click's outcome callback.
//
// Immutable; any thread. Shared as std::shared_ptr<const KavrelClickResult>; copying returns the same
// object.
class KavrelClickResult : public std::enable_shared_from_this<KavrelClickResult> {
 public:
  static constexpr int64_t kStatusSuccess = 0;
  static constexpr int64_t kStatusFailure = 1;
  static constexpr int64_t kStatusPending = 2;

  // The process-wide success and pending results, made once on first use.
  static std::shared_ptr<const KavrelClickResult> success();
  static std::shared_ptr<const KavrelClickResult> pending();
  // A new failure; an absent message stays absent.
  static std::shared_ptr<const KavrelClickResult> failureWithMessage(std::optional<std::string> message);
  // Call inside a catch block: a failure whose message is the exception's reason, else its name, else
  // `fallback`.
  static std::shared_ptr<const KavrelClickResult> failureForCurrentException(std::string_view fallback);
  // Any status, kept as given (a status outside 0..2 answers false to all three predicates).
  static std::shared_ptr<const KavrelClickResult> initWithStatus(int64_t status,
                                                                 std::optional<std::string> message);

  KavrelClickResult(const KavrelClickResult&) = delete;
  KavrelClickResult& operator=(const KavrelClickResult&) = delete;

  int64_t status() const { return status_; }
  // Absent for success and pending.
  const std::optional<std::string>& message() const { return message_; }
  bool isSuccess() const { return status_ == kStatusSuccess; }
  bool isFailure() const { return status_ == kStatusFailure; }
  bool isPending() const { return status_ == kStatusPending; }

  std::shared_ptr<const KavrelClickResult> copy() const { return shared_from_this(); }

 private:
  KavrelClickResult(int64_t status, std::optional<std::string> message)
      : status_(status), message_(std::move(message)) {}

  const int64_t status_;
  const std::optional<std::string> message_;
};

// Progress of a download started by a click. A plain value; any thread.
class KavrelDownloadProgress {
 public:
  // `percent` is clamped into 0..100; the byte counts are kept as given.
  KavrelDownloadProgress(int64_t totalBytes, int64_t currentBytes, int64_t percent);

  int64_t totalBytes() const { return totalBytes_; }
  int64_t currentBytes() const { return currentBytes_; }
  int64_t percent() const { return percent_; }
  // "KavrelDownloadProgress{totalBytes=…, currentBytes=…, percent=…}".
  std::string description() const;

 private:
  int64_t totalBytes_;
  int64_t currentBytes_;
  int64_t percent_;
};
