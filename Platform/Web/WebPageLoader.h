#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"

namespace kavrel::platform::web {

// The network side of a web view: fetches one request of a main-frame navigation. The web view runs the
// navigation itself (policy checks, redirects, history, delegate calls); a loader only answers requests,
// so the Linux loader and a test's scripted one are interchangeable.

// What one request got.
struct WebPageLoadResult {
  // The answer's status line and headers; null when no answer came (then `error` says why).
  std::shared_ptr<const net::HTTPURLResponse> response;
  std::string body;
  // A transport error. With a response, the answer started and then broke off (the page is committed
  // and then fails).
  std::optional<foundation::Error> error;
};

class WebPageLoader {
 public:
  virtual ~WebPageLoader() = default;
  // Fetches `request` without following redirects: a 3xx answer comes back as it is, with its Location
  // header. `completion` runs at most once, on any thread, possibly inside this call. The returned
  // function (never empty) abandons the request; the completion may still run afterwards, and the web
  // view then ignores it. Implementations are thread-safe.
  virtual std::function<void()> load(const net::URLRequest& request,
                                     std::function<void(WebPageLoadResult)> completion) = 0;
};

// A loader for a new web view from the installed factory, else the Linux loader: one URLSession of its
// own (made on first use, with the process-wide trusted CA and connect-to defaults of that moment) that
// hands 3xx answers back, speaks only http and https (other schemes fail with NSURLErrorUnsupportedURL)
// and keeps no cookies. Never null.
std::shared_ptr<WebPageLoader> createWebPageLoader();
using WebPageLoaderFactory = std::function<std::shared_ptr<WebPageLoader>()>;
// Host or test installer; an empty function (or a factory answering null) gives the Linux loader again,
// as does the shared test reset. Web views keep the loader they were made with.
void setWebPageLoaderFactory(WebPageLoaderFactory factory);
// Installs a factory that hands every new web view this one loader.
void setWebPageLoader(std::shared_ptr<WebPageLoader> loader);

}  // namespace kavrel::platform::web
