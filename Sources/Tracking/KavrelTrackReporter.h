#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

class KavrelRequestQueue;

// Errors made by the reporter itself. The user info holds "NSLocalizedDescription" and, when known,
// "NSErrorFailingURLStringKey" (the URL that failed). Transport errors of the request queue are passed on
// as they came, in their own domain.
inline constexpr const char* KavrelTrackReporterErrorDomain = "com.kavrel.sdk.track_reporter";
enum KavrelTrackReporterErrorCode : int64_t {
  // "Track URL is nil, empty, or not an absolute HTTP/HTTPS URL" (refused before any request), or
  // "Track URL is invalid" (the URL of a later attempt).
  KavrelTrackReporterErrorInvalidURL = 1,
  KavrelTrackReporterErrorHTTPStatus = 2,        // "HTTP error: <status>"
  KavrelTrackReporterErrorMissingLocation = 3,   // "Redirect response missing Location header"
  KavrelTrackReporterErrorInvalidLocation = 4,   // "Redirect Location is not an absolute HTTP/HTTPS URL"
  KavrelTrackReporterErrorTooManyRedirects = 5,  // "Too many redirects"
  KavrelTrackReporterErrorQueueUnavailable = 6,  // "Track request queue unavailable" /
                                                 // "Failed to enqueue track request"
};

// What a caller of KavrelTrackReporter learns about one report. Exactly one of the two outcomes arrives
// (none when the reporter is reset first); redirects are announced before they are followed. The
// operations run on whatever thread found the outcome (see KavrelTrackReporter); an exception they throw
// is caught and logged.
class KavrelTrackCallback {
 public:
  virtual ~KavrelTrackCallback() = default;
  // A 2xx answer came from `URL`: the last redirect target, or the reported URL itself.
  virtual void onSuccessWithURL(const std::string& URL) = 0;
  // The report failed for good. `URL` is the caller's text when it was refused at once ("" for none),
  // the trimmed URL otherwise; `error` is the last error met.
  virtual void onFailureWithURL(const std::string& URL, const kavrel::platform::foundation::Error& error) = 0;
  // A redirect from `fromURL` to `toURL` is about to be followed; `redirectCount` counts the redirects of
  // the current attempt, this one included.
  virtual void onRedirectFromURL(const std::string& fromURL, const std::string& toURL,
                                 int64_t redirectCount) = 0;
};

// Fires tracking URLs: one GET per URL whose answer body is ignored. The URL must be an absolute http or
// https URL. Requests go through a private request queue whose session never follows redirects itself;
// 301, 302, 303, 307 and 308 answers are followed here, to absolute http(s) locations only, at most 10
// per attempt. Any other failure is retried from the reported URL after 1, 2 and 4 seconds (waiting with
// delayed tasks on the serial queue "com.kavrel.sdk.track_reporter", so one URL's back-off never holds up
// another), so a URL is requested at most four times. A URL refused before the first request, and a
// redirect chain that is too long, are not retried.
//
// Class methods only; any thread. Process-wide state (the request queue, the retry delays and a
// generation number) is guarded by a lock of the class, never held while a callback runs. Every reset
// raises the generation, and work started under an older one ends silently. Outcomes arrive on the
// caller's thread for a URL refused at once or a first attempt that could not be sent, on the main queue
// for everything decided by an answer, and on the reporter's queue for a retried attempt that could not
// be sent. The reporter holds each callback strongly until its outcome is delivered.
class KavrelTrackReporter {
 public:
  KavrelTrackReporter() = delete;

  // Fires `URLString` (surrounding white space and line breaks are trimmed). Returns at once; the outcome
  // reaches `callback` when one is given.
  static void reportURLString(std::optional<std::string_view> URLString,
                              std::shared_ptr<KavrelTrackCallback> callback);
  static void reportURLString(std::optional<std::string_view> URLString);

  // Drops the request queue and any custom retry delays and raises the generation, then stops the
  // dropped queue: requests still in flight are cancelled and nothing more is delivered for them. Run
  // by the process resets too.
  static void shutdown();
  // Installs `requestQueue` (started here) and a copy of `retryDelaysMs` (nothing: the default 1000, 2000
  // and 4000 ms; an empty list retries without waiting), and raises the generation. A queue installed
  // before is stopped.
  static void configureForTestingWithRequestQueue(std::shared_ptr<KavrelRequestQueue> requestQueue,
                                                  std::optional<std::vector<int64_t>> retryDelaysMs);
};
