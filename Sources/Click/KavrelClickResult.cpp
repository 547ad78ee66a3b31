/*
 * Makes click results: success and pending are shared objects, each failure is a new one, and a
 * caught exception is turned into a failure message. Also holds and formats download progress.
 */
#include "Sources/Click/KavrelClickResult.h"

#include <algorithm>

#include "Platform/Foundation/Format.h"
#include "Sources/Core/Errors/KavrelException.h"

std::shared_ptr<const KavrelClickResult> KavrelClickResult::success() {
  // Leaked: clicks may still settle while the process exits.
  static const auto& shared =
      *new std::shared_ptr<const KavrelClickResult>(initWithStatus(kStatusSuccess, std::nullopt));
  return shared;
}

std::shared_ptr<const KavrelClickResult> KavrelClickResult::pending() {
  static const auto& shared =
      *new std::shared_ptr<const KavrelClickResult>(initWithStatus(kStatusPending, std::nullopt));
  return shared;
}

std::shared_ptr<const KavrelClickResult> KavrelClickResult::failureWithMessage(
    std::optional<std::string> message) {
  return initWithStatus(kStatusFailure, std::move(message));
}

std::shared_ptr<const KavrelClickResult> KavrelClickResult::failureForCurrentException(
    std::string_view fallback) {
  // The order is reason, then name, then fallback, so an exception with an empty reason but a name
  // gets the name.
  auto text = KavrelDescribeCurrentException();
  if (!text.reason.empty()) return failureWithMessage(std::move(text.reason));
  if (!text.name.empty()) return failureWithMessage(std::move(text.name));
  return failureWithMessage(std::string(fallback));
}

std::shared_ptr<const KavrelClickResult> KavrelClickResult::initWithStatus(
    int64_t status, std::optional<std::string> message) {
  return std::shared_ptr<const KavrelClickResult>(new KavrelClickResult(status, std::move(message)));
}

KavrelDownloadProgress::KavrelDownloadProgress(int64_t totalBytes, int64_t currentBytes, int64_t percent)
    : totalBytes_(totalBytes), currentBytes_(currentBytes), percent_(std::clamp<int64_t>(percent, 0, 100)) {}

std::string KavrelDownloadProgress::description() const {
  // The percent is printed already clamped into 0..100.
  return kavrel::platform::foundation::stringWithFormat(
      "KavrelDownloadProgress{totalBytes=%lld, currentBytes=%lld, percent=%ld}", totalBytes_, currentBytes_,
      percent_);
}
