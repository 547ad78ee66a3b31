/*
 * Opens the URL targets of a click and writes an audit event for each stage: a validation refusal,
 * the attempt and the result. Each open first normalises the text, then takes a snapshot of the
 * process-wide hooks and picks a route: an async hook, a sync hook or the system URL opener on the
 * main queue. The form without a completion hands back the hook's or the system's answer at once.
 * The completion forms return pending when the outcome comes later, and they return failures known
 * at once directly. Failure messages read as the field name followed by the reason, and thrown
 * exceptions become failures instead of escaping.
 */
#include "Sources/Click/KavrelClickTargetOpener.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Services/URLOpener.h"
#include "Sources/Click/KavrelClickAudit.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelUrlPolicy.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
using json = nlohmann::json;
using Result = KavrelClickTargetOpener::Result;
using Context = KavrelClickTargetOpener::Context;
using Completion = KavrelClickTargetOpener::Completion;

namespace {

// The message used when a caught exception has neither a reason nor a name.
constexpr const char* kOpenFailed = "open failed";

// Process-wide hooks: a registered sync or async opener takes the place of the system URL opener,
// and systemOpenerDisabled refuses the open when no hook applies.
struct Hooks {
  std::mutex mutex;
  KavrelClickTargetOpener::SyncOpener syncOpener;
  KavrelClickTargetOpener::AsyncOpener asyncOpener;
  bool systemOpenerDisabled = false;
};

Hooks& hooks() {
  // Made once and never freed. The process reset it registers clears both openers and turns the
  // system opener back on, the opposite of resetForTesting, which turns it off.
  static Hooks* const instance = [] {
    auto* made = new Hooks();
    foundation::registerProcessReset([made] {
      std::lock_guard lock(made->mutex);
      made->syncOpener = nullptr;
      made->asyncOpener = nullptr;
      made->systemOpenerDisabled = false;
    });
    return made;
  }();
  return *instance;
}

struct HookSnapshot {
  KavrelClickTargetOpener::SyncOpener syncOpener;
  KavrelClickTargetOpener::AsyncOpener asyncOpener;
  bool systemOpenerDisabled = false;
};

// Copies the hooks under the lock so that they are called without it; a hook registered during an
// open takes effect from the next call.
HookSnapshot currentHooks() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  return {h.syncOpener, h.asyncOpener, h.systemOpenerDisabled};
}

// Example: fieldName "target_url" and the reason "no handler" give the message "target_url no
// handler".
Result failure(const std::string& fieldName, const char* what) {
  return KavrelClickResult::failureWithMessage(fieldName + " " + what);
}

// One open request as the audit events describe it.
struct Attempt {
  std::string tag;
  std::string fieldName;
  std::string route;
  Context context;
  std::optional<std::string> url;  // normalised; absent when validation failed

  void emit(const char* name, const json& params) const { KavrelEmitClickAudit(name, context, params); }

  // Validation failures and the unavailable opener: no target named yet.
  Result refuse(const char* what) const {
    // The refusal event carries no click_source or target_url, because the URL may be absent at
    // this point.
    auto result = failure(fieldName, what);
    emit("target_open_result", {{"phase", "validation"},
                                {"route", route},
                                {"success", false},
                                {"error_message", *result->message()}});
    return result;
  }

  // Only called once url is known to be present, since it dereferences it.
  void emitAttempt() const {
    emit("target_open",
         {{"phase", "attempt"}, {"route", route}, {"click_source", fieldName}, {"target_url", *url}});
  }

  void emitResult(const Result& result, bool withPendingKey) const {
    // A settled success is tagged system_acceptance because on the system path success only means
    // the system took the request. While the result is pending, the success entry is an empty
    // string.
    const char* phase = result->isPending()   ? "pending"
                        : result->isSuccess() ? "system_acceptance"
                                              : "result";
    json params = {{"phase", phase},
                   {"route", route},
                   {"click_source", fieldName},
                   {"target_url", *url},
                   {"success", result->isPending() ? json("") : json(result->isSuccess())},
                   {"error_message", result->message().value_or("")}};
    // Only the synchronous openURLString asks for this boolean entry.
    if (withPendingKey) params["pending"] = result->isPending();
    emit("target_open_result", params);
  }

  // Inside a catch block.
  Result failureOfCurrentException() const {
    auto result = KavrelClickResult::failureForCurrentException(kOpenFailed);
    // The audit call is guarded because this runs inside a catch block, and a second throw would
    // escape the open call.
    try {
      emit(
          "target_open_result",
          {{"phase", "result"}, {"route", route}, {"success", false}, {"error_message", *result->message()}});
    } catch (...) {
    }
    return result;
  }
};

Attempt makeAttempt(const std::optional<std::string>& urlString, const std::string& tag,
                    const std::string& fieldName, const Context& context) {
  Attempt attempt;
  attempt.tag = tag;
  // Example: tag "A" with an empty fieldName gives the fieldName "target_url" and the route "A";
  // when both are empty, both become "target_url".
  attempt.fieldName = fieldName.empty() ? "target_url" : fieldName;
  attempt.route = tag.empty() ? attempt.fieldName : tag;
  attempt.context = context;
  attempt.url = KavrelClickTargetOpener::normalizeTargetURLString(urlString);
  return attempt;
}

std::string lowercasedScheme(const std::string& url) {
  auto components = foundation::URLComponents::parse(url);
  // Empty when the text doesn't parse or has no scheme, which normalizeTargetURLString treats as
  // unsupported.
  if (!components || !components->scheme()) return {};
  return foundation::lowercasedPosix(foundation::trimWhitespaceAndNewlines(*components->scheme()));
}

}  // namespace

Result KavrelClickTargetOpener::openURLString(const std::optional<std::string>& urlString,
                                              const std::string& tag, const std::string& fieldName,
                                              const Context& context) {
  const Attempt attempt = makeAttempt(urlString, tag, fieldName, context);
  if (!attempt.url) return attempt.refuse("is empty or unsupported");
  const HookSnapshot hooks = currentHooks();
  // This form looks only at the sync hook. With the system opener disabled and only an async hook
  // registered, the open is refused.
  if (!hooks.syncOpener && hooks.systemOpenerDisabled) return attempt.refuse("opener unavailable");

  attempt.emitAttempt();
  try {
    // The system path gets no completion here, so its success only means that the open was started
    // or queued on the main queue.
    Result result = hooks.syncOpener
                        ? hooks.syncOpener(*attempt.url, tag, attempt.fieldName)
                        : openTargetURLString(*attempt.url, tag, attempt.fieldName, false, nullptr);
    // Ensures that emitResult and the caller always get a non-null result.
    if (!result) result = failure(attempt.fieldName, "opener returned nil");
    attempt.emitResult(result, true);
    return result;
  } catch (...) {
    return attempt.failureOfCurrentException();
  }
}

Result KavrelClickTargetOpener::openURLString(const std::optional<std::string>& urlString,
                                              const std::string& tag, const std::string& fieldName,
                                              const Context& context, Completion completion) {
  // The ordinary completion form; universal-link-only opening stays off.
  return openURLString(urlString, tag, fieldName, context, false, std::move(completion));
}

Result KavrelClickTargetOpener::openUniversalLinkURLString(const std::optional<std::string>& urlString,
                                                           const std::string& tag,
                                                           const std::string& fieldName,
                                                           const Context& context, Completion completion) {
  const std::string field = fieldName.empty() ? "universal_link" : fieldName;
  // The check runs on the raw text, before normalisation, and a refusal is reported under the
  // field name, which defaults to "universal_link".
  if (!KavrelUrlPolicy::isHttpOrHttpsURL(urlString)) {
    return makeAttempt(urlString, tag, field, context).refuse("is empty or unsupported");
  }
  return openURLString(urlString, tag, field, context, true, std::move(completion));
}

Result KavrelClickTargetOpener::openURLString(const std::optional<std::string>& urlString,
                                              const std::string& tag, const std::string& fieldName,
                                              const Context& context, bool universalLinksOnly,
                                              Completion completion) {
  const Attempt attempt = makeAttempt(urlString, tag, fieldName, context);
  if (!attempt.url) return attempt.refuse("is empty or unsupported");
  const HookSnapshot hooks = currentHooks();
  // Any one of the three routes is enough; they are tried in the order async hook, sync hook,
  // system opener.
  if (!hooks.syncOpener && !hooks.asyncOpener && hooks.systemOpenerDisabled) {
    return attempt.refuse("opener unavailable");
  }

  attempt.emitAttempt();
  try {
    if (hooks.asyncOpener) {
      // The attempt and the completion are copied into the callback so that it can run after this
      // call returns; a null report becomes a failure.
      hooks.asyncOpener(*attempt.url, tag, attempt.fieldName, [attempt, completion](const Result& reported) {
        Result result = reported ? reported : failure(attempt.fieldName, "opener returned nil");
        attempt.emitResult(result, false);
        if (completion) completion(result);
      });
      // Returned at once, whatever the hook later does with the callback.
      return KavrelClickResult::pending();
    }
    if (hooks.syncOpener) {
      Result result = hooks.syncOpener(*attempt.url, tag, attempt.fieldName);
      if (!result) result = failure(attempt.fieldName, "opener returned nil");
      // A failure is reported and returned directly, and the completion is never called for it.
      if (result->isFailure()) {
        attempt.emitResult(result, false);
        return result;
      }
      if (!completion) {
        attempt.emitResult(result, false);
      } else {
        // The caller was promised a later answer, as from the system.
        dispatch::MainQueue::shared().async([attempt, completion, result] {
          try {
            attempt.emitResult(result, false);
            completion(result);
          } catch (...) {
            KavrelLog::w(attempt.tag, "Open completion failed: " + KavrelDescribeCurrentException().reason);
          }
        });
      }
      return KavrelClickResult::pending();
    }
    // No result event is emitted on this path; the outcome reaches the caller only through the
    // returned result and the completion.
    return openTargetURLString(*attempt.url, tag, attempt.fieldName, universalLinksOnly,
                               std::move(completion));
  } catch (...) {
    return attempt.failureOfCurrentException();
  }
}

std::optional<std::string> KavrelClickTargetOpener::normalizeTargetURLString(
    const std::optional<std::string>& urlString) {
  if (!urlString) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(*urlString);
  if (trimmed.empty()) return std::nullopt;
  const std::string scheme = lowercasedScheme(trimmed);
  if (scheme.empty()) return std::nullopt;
  // Only http and https go through the URL policy's normaliser; any other scheme is returned
  // trimmed but otherwise unchanged.
  if (scheme == "http" || scheme == "https") return KavrelUrlPolicy::normalizeHttpOrHttpsURL(trimmed);
  return trimmed;
}

bool KavrelClickTargetOpener::requiresCanOpenURLPreflight(const std::string& url) {
  const std::string scheme = lowercasedScheme(url);
  return !(scheme == "http" || scheme == "https" || scheme == "itms" || scheme == "itms-apps" ||
           scheme == "itmss");
}

Result KavrelClickTargetOpener::openTargetURLString(const std::string& url, const std::string& tag,
                                                    const std::string& fieldName, bool universalLinksOnly,
                                                    Completion completion) {
  // Text that doesn't parse fails before any opener is looked up.
  if (!foundation::URLComponents::parse(url)) return failure(fieldName, "is empty or unsupported");
  auto opener = services::urlOpener();
  if (!opener) return failure(fieldName, "opener unavailable");

  auto& mainQueue = dispatch::MainQueue::shared();
  if (requiresCanOpenURLPreflight(url)) {
    bool canOpen = false;
    // canOpen is asked on the main queue and waited for, so the answer is known before anything is
    // dispatched.
    mainQueue.sync([&] { canOpen = opener->canOpen(url); });
    if (!canOpen) {
      KavrelLog::dFormat(tag, "No handler for %@: %@", fieldName, KavrelLog::redactURL(url));
      return failure(fieldName, "no handler");
    }
  }

  const bool hasCompletion = static_cast<bool>(completion);
  // report owns the completion, which receives the shared success or a new "<field> open failed"
  // failure; both outcomes are logged with the URL redacted.
  auto report = [tag, fieldName, url, completion = std::move(completion)](bool opened) {
    if (opened) {
      KavrelLog::dFormat(tag, "Opened %@: %@", fieldName, KavrelLog::redactURL(url));
    } else {
      KavrelLog::wFormat(tag, "Open %@ failed: %@", fieldName, KavrelLog::redactURL(url));
    }
    if (completion) completion(opened ? KavrelClickResult::success() : failure(fieldName, "open failed"));
  };
  auto open = [opener, url, options = services::OpenURLOptions{universalLinksOnly},
               report = std::move(report)] { opener->open(url, options, report); };
  // On the main thread the open starts before this returns; on any other thread it is queued and
  // may start later.
  if (mainQueue.isMainThread()) {
    open();
  } else {
    mainQueue.async(std::move(open));
  }
  // Without a completion, success only means that the open was started or queued, and its outcome
  // only reaches the log.
  return hasCompletion ? KavrelClickResult::pending() : KavrelClickResult::success();
}

// Replaces any earlier sync hook; an empty function removes it.
void KavrelClickTargetOpener::registerOpener(SyncOpener opener) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.syncOpener = std::move(opener);
}

void KavrelClickTargetOpener::registerAsyncOpenerForTesting(AsyncOpener opener) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.asyncOpener = std::move(opener);
}

// Also turns the system opener off, so with no hook registered every open is refused with "opener
// unavailable" until a hook is registered or the process reset runs.
void KavrelClickTargetOpener::resetForTesting() {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  h.syncOpener = nullptr;
  h.asyncOpener = nullptr;
  h.systemOpenerDisabled = true;
}
