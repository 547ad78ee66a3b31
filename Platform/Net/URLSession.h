#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSessionConfiguration.h"

namespace kavrel::platform::net {

namespace detail {
class SessionCore;
struct TaskKey;
}  // namespace detail

// Called exactly once per task, on the session's worker thread. On success `error` is empty, `response`
// holds the final response (any status: 4xx and 5xx are responses, not errors) and `data` its body. On a
// transport failure `error` holds an NSURLError-domain error (-1001 timed out, -999 cancelled, -1003
// host not found, -1004 cannot connect, -1005 connection lost, -1200 TLS failure, -1202 untrusted
// certificate, -1000 bad URL or unsendable header, -1002 unsupported scheme, -1007 too many redirects,
// -1011 bad server response), `response` is null (status 0) and `data` empty. The handler may call the
// session (start or cancel tasks); it should hand long work to another queue.
using DataTaskCompletion =
    std::function<void(std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
                       std::optional<foundation::Error> error)>;

// Streaming (NSURLSessionDataDelegate's didReceiveData): called on the session's worker thread with each
// piece of the final response's body as it arrives, in order, always before the completion; `response`
// is that response, its status and headers complete. A task made with a receiver keeps nothing: its
// completion brings an empty `data`. The receiver may cancel its own task (the completion follows with
// -999 and no further piece). An exception it throws aborts the transfer (the task completes with -1).
using DataTaskReceiver = std::function<void(const std::shared_ptr<const HTTPURLResponse>& response,
                                            const uint8_t* bytes, size_t size)>;

// One request/response exchange (NSURLSessionDataTask). Made suspended by URLSession::dataTask; nothing
// is sent before `resume`. Thread-safe. The task holds its session weakly: a task that outlives its
// session completes with -999 when resumed or cancelled.
class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
 public:
  enum class State { kSuspended, kRunning, kCanceling, kCompleted };

  URLSessionDataTask(const detail::TaskKey&, uint64_t identifier, URLRequest request,
                     DataTaskReceiver receiver, DataTaskCompletion completion,
                     std::weak_ptr<detail::SessionCore> core);

  // Unique within the process.
  uint64_t taskIdentifier() const { return identifier_; }
  const URLRequest& originalRequest() const { return request_; }
  State state() const;

  // Starts the transfer; a second call, or a call after `cancel`, does nothing.
  void resume();
  // Stops the transfer and completes the task with -999 at once, wherever it stood (not yet resumed,
  // waiting for a connection slot, connecting, or stalled mid-answer). Does nothing once completed.
  void cancel();

 private:
  friend class detail::SessionCore;
  // Calls the completion unless it already ran. Returns whether it ran now.
  bool finish(std::shared_ptr<const HTTPURLResponse> response, std::vector<uint8_t> data,
              std::optional<foundation::Error> error);

  const uint64_t identifier_;
  const URLRequest request_;
  const DataTaskReceiver receiver_;
  const std::weak_ptr<detail::SessionCore> core_;
  mutable std::mutex mutex_;
  DataTaskCompletion completion_;
  State state_ = State::kSuspended;
};

// An HTTP client session (NSURLSession) over libcurl's multi interface. Each session owns one worker
// thread, started when the first task is resumed or cancelled, the only thread that touches its curl
// handles; other threads hand it work and wake it.
// Only http and https are spoken (requests and redirects alike) and certificates are always checked.
// Connections are kept alive and reused, and a new connection resumes a TLS session an earlier connection
// of the same session made with that server, as NSURLSession does.
//
// Thread-safe. The session owns its worker and every running transfer; tasks hold it weakly.
// Destroying the session cancels what is still running (each task completes with -999) and waits for the
// worker, unless the last reference goes away on the worker itself (then it finishes on its own).
class URLSession {
 public:
  // A new session with `configuration`, plus the process-wide defaults (URLSessionConfiguration.h).
  static std::shared_ptr<URLSession> create(
      URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration());
  ~URLSession();
  URLSession(const URLSession&) = delete;
  URLSession& operator=(const URLSession&) = delete;

  // A suspended task for `request`. Never null. The request is checked when the task is resumed: a bad
  // or non-http(s) URL, a method that is no HTTP token, or a header name or value holding CR, LF or NUL
  // completes the task with an error and nothing is sent.
  std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskCompletion completion);
  // The same, with the body handed to `receiver` piece by piece instead of collected (see
  // DataTaskReceiver). A null receiver makes an ordinary task.
  std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataTaskReceiver receiver,
                                               DataTaskCompletion completion);

  // Cancels every task of the session (each completes with -999) and refuses new work: tasks resumed
  // afterwards complete with -999. Does not wait.
  void invalidateAndCancel();

  // The configuration in use, with the process-wide defaults applied.
  const URLSessionConfiguration& configuration() const;

  explicit URLSession(std::shared_ptr<detail::SessionCore> core);

 private:
  std::shared_ptr<detail::SessionCore> core_;
};

}  // namespace kavrel::platform::net
