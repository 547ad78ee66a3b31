/*
 * Sets up and drives one libcurl easy transfer for a URL session worker. prepareTransfer checks
 * the request: only http or https, a token method and well-formed headers. It then builds the
 * header list and registers onBody, onHeader and onProgress, each with the Transfer as its user
 * data, and curl calls these while the transfer runs. The callbacks update the Transfer in place:
 * headers are collected per response, the body is either buffered in received or streamed to a
 * receiver, and every callback stamps lastActivity for idle measurement. urlErrorCodeForCurl and
 * urlError turn failures into NSURLError-domain errors.
 */
#include "Platform/Net/CurlTransfer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>

#include "Platform/Dispatch/WorkerExit.h"
#include "Platform/Foundation/PlatformLog.h"

namespace kavrel::platform::net::detail {
namespace fnd = kavrel::platform::foundation;

namespace {

constexpr const char* kTag = "Net";
// This is the cap passed as CURLOPT_MAXREDIRS. A longer chain fails with CURLE_TOO_MANY_REDIRECTS,
// which maps to kURLErrorHTTPTooManyRedirects.
constexpr long kMaxRedirects = 16;

// Only spaces and tabs are stripped from the front, but CR and LF are also stripped from the back
// because raw header lines end in CRLF; for example " Foo: bar\r\n" becomes "Foo: bar".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  return !CaseInsensitiveLess{}(s.substr(0, prefix.size()), prefix) &&
         !CaseInsensitiveLess{}(prefix, s.substr(0, prefix.size()));
}

// Equal only when the lengths match and the case-insensitive prefix test passes, so "content-type"
// equals "Content-Type" but not "Content-Types".
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && startsWithNoCase(a, b);
}

// RFC 9110 token characters: what a method name may be made of.
bool isToken(std::string_view s) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
  });
}

// Headers whose value the session decides: framing and routing must not be forged by a caller.
bool isReservedHeader(std::string_view name) {
  // Names are matched case-insensitively. prepareTransfer skips a caller's header with one of
  // these names instead of refusing the whole request.
  for (std::string_view reserved : {"Connection", "Content-Length", "Expect", "Host", "Transfer-Encoding"}) {
    if (equalsNoCase(name, reserved)) return true;
  }
  return false;
}

// Every curl callback calls this, so lastActivity holds the time of the latest body piece, header
// line or progress change.
void touch(Transfer* t) { t->lastActivity = SteadyClock::now(); }

size_t onBody(char* ptr, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  // size * count is the byte count of this piece. Returning any other number makes curl abort the
  // transfer with a write error.
  const size_t n = size * count;
  touch(t);
  // Without a receiver the body piles up in received. onHeader clears that buffer at every status
  // line, so only the final hop's body is kept.
  if (!t->receiver) {
    t->received.insert(t->received.end(), ptr, ptr + n);
    return n;
  }
  // A receiver that cancelled its task gets nothing more, though curl may still hand over what it read.
  if (t->task->state() == URLSessionDataTask::State::kCanceling) return n;
  // The response is made lazily at the first piece after each header set, because onHeader resets
  // it at every status line.
  if (!t->streamResponse) t->streamResponse = responseFor(*t);
  try {
    // The bytes point into curl's buffer and are valid only during this call.
    t->receiver(t->streamResponse, reinterpret_cast<const uint8_t*>(ptr), n);
  } catch (const std::exception& e) {
    fnd::platformLog(6, kTag, std::string("data task receiver threw: ") + e.what());
    return 0;  // curl ends the transfer with a write error
  } catch (...) {
    fnd::platformLog(6, kTag, "data task receiver threw");
    return 0;
  }
  return n;
}

// One call per header line, for every response of the transfer (redirect hops included): a status line
// starts a new header set, so only the final response's headers remain.
size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * count;
  touch(t);
  std::string_view raw(buffer, n);
  // A status line such as "HTTP/1.1 301 Moved" starts a new response. The previous hop's headers,
  // buffered body, stream response and continuation state are dropped.
  if (raw.rfind("HTTP/", 0) == 0) {
    t->responseHeaders.clear();
    t->received.clear();
    t->streamResponse.reset();
    t->lastHeaderName.clear();
    return n;
  }
  // The blank line that ends a header block trims to empty and is ignored.
  std::string_view line = trim(raw);
  if (line.empty()) return n;
  // A line that starts with whitespace continues the previous header and is joined to its value
  // with one space. If there is no previous header, the line falls through and is parsed on its
  // own.
  if ((raw.front() == ' ' || raw.front() == '\t') && !t->lastHeaderName.empty()) {
    auto it = t->responseHeaders.find(t->lastHeaderName);
    if (it != t->responseHeaders.end()) it->second.append(" ").append(line);
    return n;
  }
  const size_t colon = line.find(':');
  // Lines with no colon, or with an empty name, are skipped.
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string name(trim(line.substr(0, colon)));
  std::string value(trim(line.substr(colon + 1)));
  // A repeated name is merged into one comma-separated value; for example, two "Vary" lines "A"
  // and "B" become "A, B".
  auto it = t->responseHeaders.find(name);
  if (it == t->responseHeaders.end()) {
    t->responseHeaders.emplace(name, std::move(value));
  } else {
    it->second.append(", ").append(value);
  }
  t->lastHeaderName = std::move(name);
  return n;
}

// Upload progress is activity too: a slow upload of a large body must not count as idle.
int onProgress(void* clientp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(clientp);
  // Only a change in either byte count counts as activity. curl also calls this periodically with
  // unchanged numbers, and those calls must not reset the idle clock.
  if (dlnow != t->lastDown || ulnow != t->lastUp) {
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    touch(t);
  }
  // Returning zero lets the transfer go on; a nonzero value would abort it.
  return 0;
}

// Each NSURLError code gets a fixed text for Error::description. Codes without their own entry,
// kURLErrorUnknown included, get the generic text.
const char* descriptionFor(int64_t code) {
  switch (code) {
    case fnd::kURLErrorTimedOut:
      return "The request timed out.";
    case fnd::kURLErrorCancelled:
      return "cancelled";
    case fnd::kURLErrorCannotFindHost:
      return "No server with that host name could be found.";
    case fnd::kURLErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case fnd::kURLErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case fnd::kURLErrorSecureConnectionFailed:
      return "A TLS error occurred and a secure connection to the server cannot be made.";
    case fnd::kURLErrorServerCertificateUntrusted:
      return "The certificate for this server is not trusted.";
    case fnd::kURLErrorBadURL:
      return "bad URL";
    case fnd::kURLErrorUnsupportedURL:
      return "unsupported URL";
    case fnd::kURLErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case fnd::kURLErrorBadServerResponse:
      return "bad server response";
    default:
      return "An unknown error occurred.";
  }
}

// "host:port" with the host possibly an IPv6 literal in brackets. Returns false when it doesn't parse.
bool splitHostPort(std::string_view s, std::string_view* host, std::string_view* port) {
  // The split is at the last colon, so "[::1]:8443" gives host "[::1]" and port "8443". A colon in
  // the first position would leave an empty host, so it fails.
  const size_t colon = s.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  *host = s.substr(0, colon);
  *port = s.substr(colon + 1);
  int value = 0;
  auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
  // The port must be all digits and within 1..65535, so "80x" and "0" both fail.
  if (ec != std::errc() || end != port->data() + port->size() || value < 1 || value > 65535) return false;
  const bool bracketed = host->front() == '[';
  if (bracketed && host->back() != ']') return false;
  // Whitespace, NUL, '/' or '@' anywhere fails. An unbracketed host may hold no colon, so "::1:80"
  // is refused while "[::1]:80" passes.
  for (char c : *host) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == '\0' || c == '/' || c == '@') return false;
    if (c == ':' && !bracketed) return false;
  }
  return true;
}

}  // namespace

void ensureCurlGlobalInit() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until both the init and the exit-order
  // registration have finished.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // libcurl's TLS library frees its shared state at exit; session workers must be joined before that.
    dispatch::awaitWorkersBeforeEarlierExitHandlers();
  });
}

// The description comes from the code's fixed text. The URL and the detail go into the user info
// under NSError key names, and only when they are non-empty.
fnd::Error urlError(int64_t code, const std::string& url, const std::string& detail) {
  fnd::Error error;
  error.domain = fnd::kURLErrorDomain;
  error.code = code;
  error.description = descriptionFor(code);
  if (!url.empty()) error.userInfo["NSErrorFailingURLStringKey"] = url;
  if (!detail.empty()) error.userInfo["NSDebugDescription"] = detail;
  return error;
}

// Folds curl's many result codes into the few NSURLError codes callers check. For example,
// CURLE_RECV_ERROR and CURLE_PARTIAL_FILE both become kURLErrorNetworkConnectionLost, and any code
// not listed becomes kURLErrorUnknown.
int64_t urlErrorCodeForCurl(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return fnd::kURLErrorTimedOut;
    case CURLE_ABORTED_BY_CALLBACK:
      return fnd::kURLErrorCancelled;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return fnd::kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return fnd::kURLErrorCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return fnd::kURLErrorNetworkConnectionLost;
    // A certificate that failed verification is kept apart from other TLS failures and reported as
    // untrusted.
    case CURLE_PEER_FAILED_VERIFICATION:
      return fnd::kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return fnd::kURLErrorSecureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return fnd::kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return fnd::kURLErrorBadURL;
    case CURLE_TOO_MANY_REDIRECTS:
      return fnd::kURLErrorHTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return fnd::kURLErrorBadServerResponse;
    default:
      return fnd::kURLErrorUnknown;
  }
}

// Reads the status and the last hop's URL from the easy handle. If curl has no effective URL yet,
// the request's original URL is used; a status of 0 means no response line has arrived.
std::shared_ptr<const HTTPURLResponse> responseFor(const Transfer& t) {
  long status = 0;
  char* effective = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
  return std::make_shared<const HTTPURLResponse>(
      effective != nullptr ? effective : t.task->originalRequest().url, status, t.responseHeaders);
}

// Either pointer may be null when prepareTransfer returned early.
Transfer::~Transfer() {
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (headerList != nullptr) curl_slist_free_all(headerList);
}

std::optional<fnd::Error> prepareTransfer(Transfer& t, const URLRequest& request,
                                          const TransferSettings& settings) {
  const std::string& url = request.url;

  // The URL: parsed once here, both to refuse what isn't http(s) before anything is sent and to find the
  // host the connections-per-host limit counts against.
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return urlError(fnd::kURLErrorUnknown, url, "out of memory");
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsedGuard(parsed, curl_url_cleanup);
  // CURLU_NON_SUPPORT_SCHEME lets any scheme parse, so a non-http scheme is reported below as
  // unsupported rather than as a bad URL.
  CURLUcode uc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // An embedded NUL would cut off the c_str() that curl sees, so such a URL is refused.
  if (url.find('\0') != std::string::npos || uc != CURLUE_OK) {
    return urlError(fnd::kURLErrorBadURL, url, uc != CURLUE_OK ? curl_url_strerror(uc) : "NUL in URL");
  }
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed, CURLUPART_HOST, &host, 0);
  curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  const std::string schemeText = scheme != nullptr ? scheme : "";
  t.hostKey = std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  std::transform(t.hostKey.begin(), t.hostKey.end(), t.hostKey.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!equalsNoCase(schemeText, "http") && !equalsNoCase(schemeText, "https")) {
    return urlError(fnd::kURLErrorUnsupportedURL, url, "only http and https are supported");
  }

  // An empty method means GET.
  const std::string& method = request.httpMethod.empty() ? std::string("GET") : request.httpMethod;
  if (!isToken(method)) return urlError(fnd::kURLErrorBadURL, url, "invalid HTTP method");

  // Headers: one bad name or value refuses the whole request, so that nothing half-formed is sent.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  // curl would label a body without a type as a form post; the platform sends no type it wasn't given.
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers)
    hasContentType = hasContentType || equalsNoCase(name, "Content-Type");
  // Like the "Expect:" entry at the head of the list, a bare "Content-Type:" tells curl to drop
  // the header it would otherwise add itself.
  if (!hasContentType) list = curl_slist_append(list, "Content-Type:");
  for (const auto& [name, value] : request.headers) {
    if (!isValidHeaderName(name) || !isValidHeaderValue(value)) {
      curl_slist_free_all(list);
      return urlError(fnd::kURLErrorBadURL, url, "header name or value holds CR, LF, NUL or is malformed");
    }
    if (isReservedHeader(name)) continue;
    // curl drops "Name:" with nothing after it; "Name;" is its spelling of an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // A null return means the allocation failed; the list built so far is freed before returning.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      return urlError(fnd::kURLErrorUnknown, url, "out of memory");
    }
    list = next;
  }
  // From here the Transfer owns the list and its destructor frees it, even if curl_easy_init fails
  // next.
  t.headerList = list;

  t.easy = curl_easy_init();
  if (t.easy == nullptr) return urlError(fnd::kURLErrorUnknown, url, "out of memory");
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // The first request and every redirect target are both limited to http and https, so a redirect
  // cannot switch to another protocol.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, settings.followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  // NOSIGNAL stops curl from using signals for timeouts, which transfers running on worker threads
  // need.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Peer and host checks are always on. caPath is applied only when caFile is also set.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    curl_easy_setopt(e, CURLOPT_CAINFO, settings.caFile.c_str());
    if (!settings.caPath.empty()) curl_easy_setopt(e, CURLOPT_CAPATH, settings.caPath.c_str());
  }
  // Both are owned by the session and outlive the transfer, so curl may keep these pointers.
  if (settings.connectTo != nullptr) curl_easy_setopt(e, CURLOPT_CONNECT_TO, settings.connectTo);
  if (settings.share != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, settings.share);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
  // An empty string makes curl offer every encoding it supports and decode the response, so the
  // callbacks see decoded bytes.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // With this option set, a proxy's CONNECT reply never reaches onHeader, so onHeader sees only
  // the server's responses.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  // Every callback receives &t, so the Transfer must stay at this address while the easy handle is
  // in use; this is why copying is deleted.
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
  // CURLOPT_PRIVATE lets code that holds only the easy handle get back to its Transfer.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);

  // POSTFIELDS does not copy the data, so the body lives in the Transfer for as long as the
  // transfer runs.
  t.body = request.body;
  static const char kEmpty[] = "";
  // An empty body still gets a non-null pointer, so curl sends a zero-length body instead of
  // turning to a read callback.
  const char* bodyPtr = t.body.empty() ? kEmpty : reinterpret_cast<const char*>(t.body.data());
  auto setBody = [&] {
    // The explicit size stops curl from measuring the body with strlen, which would stop at the
    // first zero byte.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, bodyPtr);
  };
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    setBody();
  } else {
    // Any other method is sent as given. It carries a body when one is present, and PUT and PATCH
    // always send one, even an empty one.
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (!t.body.empty() || method == "PUT" || method == "PATCH") setBody();
  }

  // timeoutInterval is in seconds and, when positive, overrides the session default. It is capped
  // at 1e9 seconds before the conversion to milliseconds. For example, 2.5 gives 2500 ms, while
  // 0.0004 gives 0 and is raised to 1.
  t.idleTimeoutMs = request.timeoutInterval > 0
                        ? static_cast<int64_t>(std::min(request.timeoutInterval, 1e9) * 1000.0)
                        : settings.idleTimeoutMs;
  if (t.idleTimeoutMs < 1) t.idleTimeoutMs = 1;
  return std::nullopt;
}

// Each pair becomes one "fromHost:fromPort:toHost:toPort" line; for example, "api.test:443" mapped
// to "[::1]:8443" gives "api.test:443:[::1]:8443".
curl_slist* buildConnectToList(const std::map<std::string, std::string>& connectTo) {
  curl_slist* list = nullptr;
  for (const auto& [from, to] : connectTo) {
    std::string_view fromHost, fromPort, toHost, toPort;
    if (!splitHostPort(from, &fromHost, &fromPort) || !splitHostPort(to, &toHost, &toPort)) {
      fnd::platformLog(5, kTag, "ignoring connect-to entry that does not parse: " + from);
      continue;
    }
    const std::string line = std::string(fromHost) + ":" + std::string(fromPort) + ":" + std::string(toHost) +
                             ":" + std::string(toPort);
    // A failed append leaves the list as it was, dropping only that entry. An empty map, or one
    // with no usable entry, returns null.
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  }
  return list;
}

}  // namespace kavrel::platform::net::detail
