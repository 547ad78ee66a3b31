#pragma once

// Internal to the Net module: one libcurl easy transfer and the mapping of curl results to NSURLError
// codes. Used only on a session's worker thread.

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLSession.h"

namespace kavrel::platform::net::detail {

using SteadyClock = std::chrono::steady_clock;

// Runs curl_global_init exactly once per process, whichever thread comes first.
void ensureCurlGlobalInit();

// An NSURLError-domain error with a description of ours and the failing URL in the user info.
foundation::Error urlError(int64_t code, const std::string& url, const std::string& detail = {});
// The NSURLError code a finished curl transfer stands for.
int64_t urlErrorCodeForCurl(CURLcode code);

// What every transfer of one session shares; fixed when the session is made.
struct TransferSettings {
  bool followRedirects = true;
  std::string caFile;               // extra trusted roots, "" for none
  std::string caPath;               // the system's hashed CA directory, kept when `caFile` is set
  curl_slist* connectTo = nullptr;  // owned by the session, outlives every transfer
  CURLSH* share = nullptr;          // the session's TLS session cache; owned likewise, null when unavailable
  int64_t idleTimeoutMs = 60'000;
  int64_t resourceTimeoutMs = 0;
};

// One transfer owned by the worker: the easy handle, what it sends and what came back so far.
struct Transfer {
  std::shared_ptr<URLSessionDataTask> task;
  // Set for a streaming task: the body goes here piece by piece instead of into `received`.
  DataTaskReceiver receiver;
  // The response the streamed pieces belong to, made at the first piece of each header set.
  std::shared_ptr<const HTTPURLResponse> streamResponse;
  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  std::vector<uint8_t> body;
  std::vector<uint8_t> received;
  HTTPHeaderMap responseHeaders;
  std::string lastHeaderName;
  std::string hostKey;  // "host:port" of the URL, the unit of the connections-per-host limit
  bool active = false;  // added to the multi handle
  SteadyClock::time_point resumedAt;
  SteadyClock::time_point lastActivity;
  int64_t idleTimeoutMs = 0;
  curl_off_t lastUp = 0;
  curl_off_t lastDown = 0;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();
};

// The response as received so far: status, the URL it came from and the headers of the final hop.
std::shared_ptr<const HTTPURLResponse> responseFor(const Transfer& transfer);

// Checks `request` and sets up `transfer`'s easy handle for it. Returns the error to complete the task
// with when the request can't be sent (nothing has gone on the wire then).
std::optional<foundation::Error> prepareTransfer(Transfer& transfer, const URLRequest& request,
                                                 const TransferSettings& settings);

// Builds the connect-to list ("host:port:address:port" lines) from a map; entries that don't parse are
// left out and logged. The caller frees the list with curl_slist_free_all.
curl_slist* buildConnectToList(const std::map<std::string, std::string>& connectTo);

}  // namespace kavrel::platform::net::detail
