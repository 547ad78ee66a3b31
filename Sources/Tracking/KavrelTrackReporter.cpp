/*
 * Sends each tracking URL as a GET and reports the outcome to an optional callback.
 * reportURLString checks the URL and wraps it, the callback and the current generation in a Report
 * shared by all attempts. runAttempt sends the request through a lazily created request queue.
 * handleResponse treats 2xx as success and passes 301, 302, 303, 307 and 308 to handleRedirect,
 * which announces and follows the Location within the same attempt. Every other outcome goes to
 * retryOrFail, which either schedules a new attempt from the start on the work queue or delivers
 * the failure. One mutex guards the queue, the retry delays and the generation, and each step
 * stops once a reset has raised the generation past the report's.
 */
#include "Sources/Tracking/KavrelTrackReporter.h"

#include <exception>
#include <mutex>
#include <utility>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Net/URLSession.h"
#include "Platform/Net/URLSessionConfiguration.h"
#include "Sources/Core/Config/KavrelSdkRuntimeConfig.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/Network/KavrelURLSessionRequestExecutor.h"

namespace fnd = kavrel::platform::foundation;
namespace net = kavrel::platform::net;
using kavrel::platform::dispatch::Queue;

namespace {

constexpr const char* kTag = "TrackReporter";
// Attempts are numbered from 0: 0 is the first request and 1 to 3 are retries, so a report makes
// at most four requests.
constexpr int64_t kMaxAttempt = 3;
// A redirect answer seen with count r is followed while r is below 10, so ten hops are followed.
// The eleventh is still announced, with count 11, and then ends the report.
constexpr int64_t kMaxRedirects = 10;
constexpr int kConnectionsPerHost = 2;
constexpr int64_t kNetworkThreadPoolSize = 2;

const std::vector<int64_t>& defaultRetryDelaysMs() {
  static const std::vector<int64_t> delays{1000, 2000, 4000};
  return delays;
}

struct ReporterState {
  std::mutex mutex;
  std::shared_ptr<KavrelRequestQueue> requestQueue;
  // Nothing means the defaults. A list set for testing replaces them, and an empty list means no
  // wait.
  std::optional<std::vector<int64_t>> retryDelaysMs;
  // Raised by every reset. Each report keeps the value it started with, and work whose value no
  // longer matches stops without delivering anything.
  uint64_t generation = 0;
};

ReporterState& state() {
  // Never freed, so the state outlives static destruction. The process-reset hook is registered
  // once, on first use.
  static ReporterState* const instance = [] {
    auto* made = new ReporterState();
    fnd::registerProcessReset([] { KavrelTrackReporter::shutdown(); });
    return made;
  }();
  return *instance;
}

// Lives for the process: retries wait here, so it must outlast every report.
const std::shared_ptr<Queue>& workQueue() {
  static const auto* const queue =
      new std::shared_ptr<Queue>(Queue::createSerial("com.kavrel.sdk.track_reporter"));
  return *queue;
}

uint64_t currentGeneration() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.generation;
}

bool isCurrent(uint64_t generation) { return currentGeneration() == generation; }

// The reporter's request queue, made on first use and started; null when none could be made (the
// attempt then fails with code 6 instead of throwing into the ad format's code).
std::shared_ptr<KavrelRequestQueue> fetchRequestQueue() {
  auto& s = state();
  std::shared_ptr<KavrelRequestQueue> queue;
  try {
    {
      std::lock_guard lock(s.mutex);
      // Created lazily under the lock so that concurrent first reports share one queue. start runs
      // outside the lock, on every fetch.
      if (!s.requestQueue) {
        auto configuration = net::URLSessionConfiguration::defaultConfiguration();
        configuration.httpMaximumConnectionsPerHost = kConnectionsPerHost;
        // Redirects are followed by hand, so that each hop is validated and announced.
        configuration.followRedirects = false;
        auto executor =
            KavrelURLSessionRequestExecutor::createWithSession(net::URLSession::create(configuration));
        s.requestQueue = KavrelRequestQueue::create(std::move(executor), kNetworkThreadPoolSize);
      }
      queue = s.requestQueue;
    }
    queue->start();
  } catch (const std::exception& e) {
    KavrelLog::e(kTag, "Track request queue unavailable", e);
    return nullptr;
  }
  return queue;
}

int64_t retryDelayMsForAttempt(int64_t attempt) {
  std::vector<int64_t> delays;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    delays = s.retryDelaysMs ? *s.retryDelaysMs : defaultRetryDelaysMs();
  }
  if (delays.empty()) return 0;
  // Attempts 0 and 1 use the first delay, and attempt n from 2 on uses entry n-1, or the last
  // entry once n runs past the list. With the defaults, retry 1 waits 1000 ms, retry 2 waits 2000
  // ms and retry 3 waits 4000 ms.
  const size_t index = attempt < 2 ? 0 : static_cast<size_t>(attempt - 1);
  const int64_t delay = index < delays.size() ? delays[index] : delays.back();
  return delay < 0 ? 0 : delay;
}

// The URL to request for `text`, or nothing when it is no absolute http(s) URL with a host.
std::optional<std::string> validatedURL(std::string_view text) {
  const std::string trimmed = fnd::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  const auto components = fnd::URLComponents::parse(trimmed);
  if (!components || !components->scheme()) return std::nullopt;
  // The scheme is compared lowercased, so "HTTPS" passes. The returned text is rebuilt from the
  // parsed components, not copied from the input.
  const std::string scheme = fnd::lowercasedPosix(*components->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const auto& host = components->percentEncodedHost();
  if (!host || host->empty()) return std::nullopt;
  return components->string();
}

fnd::Error reporterError(int64_t code, std::string description, const std::string& failingURL) {
  if (description.empty()) description = "Track report failed";
  fnd::Error error{
      KavrelTrackReporterErrorDomain, code, description, {{"NSLocalizedDescription", description}}};
  if (!failingURL.empty()) error.userInfo["NSErrorFailingURLStringKey"] = failingURL;
  return error;
}

// One report: what every attempt and retry of it shares.
struct Report {
  // The trimmed URL the caller gave. Every retry starts from here, not from the last redirect
  // target.
  std::string startURL;
  std::shared_ptr<KavrelTrackCallback> callback;
  uint64_t generation = 0;
};
using ReportPtr = std::shared_ptr<const Report>;

void deliverSuccess(const ReportPtr& report, const std::string& URL) {
  if (!report->callback) return;
  // Exceptions from the callback are caught and logged, so they never unwind into the thread that
  // delivered the answer.
  try {
    report->callback->onSuccessWithURL(URL);
  } catch (...) {
    KavrelLog::e(kTag, "Track success callback failed");
  }
}

// Takes the callback instead of a Report so that reportURLString can fail a URL before any Report
// exists.
void deliverFailure(const std::shared_ptr<KavrelTrackCallback>& callback, const std::string& URL,
                    const fnd::Error& error) {
  if (!callback) return;
  try {
    callback->onFailureWithURL(URL, error);
  } catch (...) {
    KavrelLog::e(kTag, "Track failure callback failed");
  }
}

void deliverRedirect(const ReportPtr& report, const std::string& from, const std::string& to, int64_t count) {
  if (!report->callback) return;
  try {
    report->callback->onRedirectFromURL(from, to, count);
  } catch (...) {
    KavrelLog::e(kTag, "Track redirect callback failed");
  }
}

void runAttempt(const ReportPtr& report, const std::string& currentURL, int64_t redirectCount,
                int64_t attempt);

void retryOrFail(const ReportPtr& report, int64_t attempt, const fnd::Error& error) {
  // A reset since the report began silences it: no failure is delivered and no retry is scheduled.
  if (!isCurrent(report->generation)) return;
  if (attempt >= kMaxAttempt) {
    deliverFailure(report->callback, report->startURL, error);
    return;
  }
  const int64_t next = attempt + 1;
  // The task holds the report, and with it the callback, until it runs. The wait happens on the
  // work queue, so the thread that saw the failure is not blocked.
  workQueue()->asyncAfter(retryDelayMsForAttempt(next), [report, next] {
    try {
      if (!isCurrent(report->generation)) return;
      // A retry restarts the whole chain from the reported URL, with the redirect count back at 0.
      runAttempt(report, report->startURL, 0, next);
    } catch (const std::exception& e) {
      KavrelLog::e(kTag, "Track retry failed", e);
    } catch (...) {
      KavrelLog::e(kTag, "Track retry failed");
    }
  });
}

void handleRedirect(const ReportPtr& report, const std::string& currentURL, int64_t redirectCount,
                    int64_t attempt, const KavrelNetworkResponse& response) {
  std::string location;
  const auto& headers = response.headers();
  if (auto it = headers.find("Location"); it != headers.end()) {
    location = fnd::trimWhitespaceAndNewlines(it->second);
  }
  if (location.empty()) {
    retryOrFail(report, attempt,
                reporterError(KavrelTrackReporterErrorMissingLocation,
                              "Redirect response missing Location header", currentURL));
    return;
  }
  // A relative Location fails validation and counts as a failed attempt, retried from the start
  // just like a missing one.
  const auto target = validatedURL(location);
  if (!target) {
    retryOrFail(report, attempt,
                reporterError(KavrelTrackReporterErrorInvalidLocation,
                              "Redirect Location is not an absolute HTTP/HTTPS URL", location));
    return;
  }
  deliverRedirect(report, currentURL, *target, redirectCount + 1);
  if (redirectCount < kMaxRedirects) {
    // Runs the next hop at once, on this thread and with the same attempt number, so redirect hops
    // never use up retries.
    runAttempt(report, *target, redirectCount + 1, attempt);
    return;
  }
  // A loop or an endless chain: asking again would only meet it again.
  if (!isCurrent(report->generation)) return;
  deliverFailure(report->callback, report->startURL,
                 reporterError(KavrelTrackReporterErrorTooManyRedirects, "Too many redirects", currentURL));
}

void handleResponse(const ReportPtr& report, const std::string& currentURL, int64_t redirectCount,
                    int64_t attempt, const std::shared_ptr<const KavrelNetworkResponse>& response,
                    const std::optional<fnd::Error>& error) {
  if (!isCurrent(report->generation)) return;
  if (error) {
    retryOrFail(report, attempt, *error);
    return;
  }
  // With neither an error nor a response the status is 0, which is reported as "HTTP error: 0" and
  // retried.
  const int64_t status = response ? response->statusCode() : 0;
  if (status >= 200 && status <= 299) {
    deliverSuccess(report, currentURL);
    return;
  }
  if (response && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
    handleRedirect(report, currentURL, redirectCount, attempt, *response);
    return;
  }
  retryOrFail(report, attempt,
              reporterError(KavrelTrackReporterErrorHTTPStatus,
                            fnd::stringWithFormat("HTTP error: %ld", status), currentURL));
}

void runAttempt(const ReportPtr& report, const std::string& currentURL, int64_t redirectCount,
                int64_t attempt) {
  if (!isCurrent(report->generation)) return;
  const auto URL = validatedURL(currentURL);
  if (!URL) {
    retryOrFail(report, attempt,
                reporterError(KavrelTrackReporterErrorInvalidURL, "Track URL is invalid", currentURL));
    return;
  }
  const auto queue = fetchRequestQueue();
  if (!queue) {
    retryOrFail(
        report, attempt,
        reporterError(KavrelTrackReporterErrorQueueUnavailable, "Track request queue unavailable", *URL));
    return;
  }
  // Read from the runtime config on each attempt and converted to seconds, so 15000 ms becomes
  // 15.0.
  const double timeoutSeconds =
      static_cast<double>(KavrelSdkRuntimeConfig::snapshot()->readTimeoutMs()) / 1000.0;
  // The validated text is captured as the current URL, so success and redirect callbacks name the
  // rebuilt form, not the raw text.
  auto request = queue->addRequestWithURL(
      *URL, KavrelHttpMethodGET, {}, std::nullopt, timeoutSeconds, report->startURL,
      [report, current = *URL, redirectCount, attempt](std::shared_ptr<const KavrelNetworkResponse> response,
                                                       std::optional<fnd::Error> error) {
        handleResponse(report, current, redirectCount, attempt, response, error);
      });
  if (!request) {
    retryOrFail(
        report, attempt,
        reporterError(KavrelTrackReporterErrorQueueUnavailable, "Failed to enqueue track request", *URL));
  }
}

}  // namespace

void KavrelTrackReporter::reportURLString(std::optional<std::string_view> URLString,
                                          std::shared_ptr<KavrelTrackCallback> callback) {
  // A missing URL becomes the empty string, which is what the failure callback then receives.
  const std::string given = URLString ? std::string(*URLString) : std::string();
  const std::string trimmed = fnd::trimWhitespaceAndNewlines(given);
  if (trimmed.empty() || !validatedURL(trimmed)) {
    deliverFailure(callback, given,
                   reporterError(KavrelTrackReporterErrorInvalidURL,
                                 "Track URL is nil, empty, or not an absolute HTTP/HTTPS URL", given));
    return;
  }
  KavrelLog::dFormat(kTag, "Report queued: url=%@, hasCallback=%@", KavrelLog::redactURL(trimmed),
                     callback ? "YES" : "NO");
  auto report = std::make_shared<Report>();
  report->startURL = trimmed;
  report->callback = std::move(callback);
  report->generation = currentGeneration();
  // Attempt 0 runs on the caller's thread, so a first request that cannot be sent reaches
  // retryOrFail before this returns.
  runAttempt(report, trimmed, 0, 0);
}

void KavrelTrackReporter::reportURLString(std::optional<std::string_view> URLString) {
  reportURLString(URLString, nullptr);
}

void KavrelTrackReporter::shutdown() {
  std::shared_ptr<KavrelRequestQueue> dropped;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The queue is taken out under the lock but stopped only after it is released, so no lock is
    // held while stop runs.
    dropped = std::move(s.requestQueue);
    s.requestQueue.reset();
    s.retryDelaysMs.reset();
    ++s.generation;
  }
  if (dropped) dropped->stop();
}

void KavrelTrackReporter::configureForTestingWithRequestQueue(
    std::shared_ptr<KavrelRequestQueue> requestQueue, std::optional<std::vector<int64_t>> retryDelaysMs) {
  std::shared_ptr<KavrelRequestQueue> replaced;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    replaced = std::exchange(s.requestQueue, requestQueue);
    s.retryDelaysMs = std::move(retryDelaysMs);
    ++s.generation;
  }
  // Reinstalling the same queue does not stop it, and the new queue is started outside the lock.
  if (replaced && replaced != requestQueue) replaced->stop();
  if (requestQueue) requestQueue->start();
}
