#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Method codes carried by requests. Any value other than 1, 2 and 3 means GET.
enum KavrelHttpMethod : int64_t {
  KavrelHttpMethodGET = 0,
  KavrelHttpMethodPOST = 1,
  KavrelHttpMethodPUT = 2,
  KavrelHttpMethodDELETE = 3,
};

// One request queued on a KavrelRequestQueue, and the handle its caller keeps.
//
// Any thread may read and write it; each accessor is atomic on its own. Only the queue that made it
// writes `sequence`. `cancel` only marks the handle: the queue checks the mark before delivering, so a
// marked request is never delivered, but the transport is stopped only by the queue's own cancel
// operations. Owns copies of everything it was given.
class KavrelRequest {
 public:
  static std::shared_ptr<KavrelRequest> create(std::string URL, int64_t method,
                                               std::map<std::string, std::string> headers,
                                               std::optional<std::vector<uint8_t>> body,
                                               double timeoutInterval, std::optional<std::string> tag);
  KavrelRequest(std::string URL, int64_t method, std::map<std::string, std::string> headers,
                std::optional<std::vector<uint8_t>> body, double timeoutInterval,
                std::optional<std::string> tag);

  // Marks the request cancelled (never cleared by the library).
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }
  void setCancelled(bool cancelled) { cancelled_.store(cancelled); }

  std::string URL() const;
  void setURL(std::string URL);
  int64_t method() const { return method_.load(); }
  void setMethod(int64_t method) { method_.store(method); }
  // An empty map when none were given.
  std::map<std::string, std::string> headers() const;
  void setHeaders(std::map<std::string, std::string> headers);
  // Absent when no body was given.
  std::optional<std::vector<uint8_t>> body() const;
  void setBody(std::optional<std::vector<uint8_t>> body);
  // Seconds; 0 or less means the session's default.
  double timeoutInterval() const { return timeoutInterval_.load(); }
  void setTimeoutInterval(double seconds) { timeoutInterval_.store(seconds); }
  // The grouping key of KavrelRequestQueue::cancelAllWithTag; absent when none was given.
  std::optional<std::string> tag() const;
  void setTag(std::optional<std::string> tag);
  // 0 until the queue assigns it; then unique within that queue.
  int64_t sequence() const { return sequence_.load(); }
  void setSequence(int64_t sequence) { sequence_.store(sequence); }

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  std::string URL_;
  std::atomic<int64_t> method_;
  std::map<std::string, std::string> headers_;
  std::optional<std::vector<uint8_t>> body_;
  std::atomic<double> timeoutInterval_;
  std::optional<std::string> tag_;
  std::atomic<int64_t> sequence_{0};
};
