#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Web/WebPageLoader.h"

namespace kavrel::platform::web {

// A loader that answers from a script instead of the network, so tests drive navigations directly.
// An answer set for a URL (exact text) answers every load of it from then on, and the loads of it already
// waiting; a load without an answer waits until one is set or it is answered by `answerPending`. With
// `setWebPageLoader(loader)` every web view made afterwards uses it. Thread-safe; completions run inside
// the answering call (the web view hops to the main queue itself). Make it with std::make_shared.
class ScriptedWebPageLoader final : public WebPageLoader,
                                    public std::enable_shared_from_this<ScriptedWebPageLoader> {
 public:
  struct Answer {
    enum class Kind { Page, Redirect, Failure, FailureAfterResponse };
    Kind kind = Kind::Page;
    int64_t statusCode = 200;
    net::HTTPHeaderMap headers;
    std::string body;
    foundation::Error error;

    // A page: the web view commits it and finishes (any status, 404 included).
    static Answer page(std::string body = "", int64_t statusCode = 200, net::HTTPHeaderMap headers = {});
    // A server redirect to `location` (absolute or relative to the request).
    static Answer redirect(std::string location, int64_t statusCode = 302);
    // No answer: the navigation fails provisionally with `error`.
    static Answer failure(foundation::Error error);
    // An NSURLErrorDomain error with `code` (e.g. -1009 not connected, -1001 timed out).
    static Answer failure(int64_t urlErrorCode);
    // The answer began (status 200) and then broke off: the page is committed, then fails with `error`.
    static Answer failureAfterResponse(foundation::Error error);
  };

  void setAnswer(const std::string& url, Answer answer);
  // Answers the oldest waiting load of `url` once, leaving later loads alone. False when none waits.
  bool answerPending(const std::string& url, Answer answer);

  std::function<void()> load(const net::URLRequest& request,
                             std::function<void(WebPageLoadResult)> completion) override;

  // Every request asked for, in order.
  std::vector<net::URLRequest> requests() const;
  // The URLs asked for, in order.
  std::vector<std::string> requestedURLs() const;
  // The URLs of the loads still waiting, oldest first.
  std::vector<std::string> pendingURLs() const;
  // The URLs of the loads the web view abandoned while they waited, in order.
  std::vector<std::string> cancelledURLs() const;

 private:
  struct Pending {
    uint64_t id;
    std::string url;
    std::function<void(WebPageLoadResult)> completion;
  };
  static WebPageLoadResult resultFor(const std::string& url, const Answer& answer);

  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::deque<Pending> pending_;
  std::vector<net::URLRequest> requests_;
  std::vector<std::string> cancelled_;
  uint64_t nextId_ = 0;
};

}  // namespace kavrel::platform::web
