#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

class KavrelClickContext;
class KavrelClickResult;

// Hands the targets of clicks to the system's URL opener: trims and checks the target, refuses what
// nothing on the device handles before trying (except web and App Store URLs), opens it on the main
// thread, turns the outcome into a click result and describes each attempt in audit events
// ("target_open", "target_open_result") carrying the click's audit parameters, with "click_source" set
// to the field name.
//
// Every open names its target by a field name ("click_url", "app_store_url", "app_store_id",
// "fallback_url", "universal_link", "deep_link_url"; empty: "target_url") and a tag naming the calling
// route ("BrowserHandler", …; also the sub-tag of its debug lines). Failure messages start with the field
// name: "<field> is empty or unsupported", "<field> opener unavailable", "<field> no handler",
// "<field> open failed", "<field> opener returned nil"; an exception while opening gives its reason, else
// its name, else "open failed".
//
// Class methods only. Entries may be called on any thread (the routes call them on the main thread); the
// can-open check runs synchronously on the main thread and the open on the main thread, inline when the
// caller is there. The hooks and the switch are process-wide, guarded by a class lock and used after it is
// released. Completions run on the main thread.
class KavrelClickTargetOpener {
 public:
  using Result = std::shared_ptr<const KavrelClickResult>;
  using Context = std::shared_ptr<const KavrelClickContext>;
  using Completion = std::function<void(const Result& result)>;
  // Opens instead of the system opener and settles at once: (URL, tag or "", field name) -> result.
  using SyncOpener =
      std::function<Result(const std::string& url, const std::string& tag, const std::string& fieldName)>;
  // Opens instead of the system opener and reports later through the completion.
  using AsyncOpener = std::function<void(const std::string& url, const std::string& tag,
                                         const std::string& fieldName, Completion completion)>;

  KavrelClickTargetOpener() = delete;

  // Settled at once (browser, App Store and mini-program routes): success once the system took the
  // request, or a failure. Never pending.
  static Result openURLString(const std::optional<std::string>& urlString, const std::string& tag,
                              const std::string& fieldName, const Context& context = nullptr);
  // With the system opener: pending, the outcome ("<field> open failed" when the system did not open it)
  // reaches `completion` on the main thread. A failure found before opening is returned at once and the
  // completion is not called. With a synchronous hook, a result other than failure is handed to the
  // completion on the next main-queue turn and pending is returned.
  static Result openURLString(const std::optional<std::string>& urlString, const std::string& tag,
                              const std::string& fieldName, const Context& context, Completion completion);
  // As above, but the system opens only a universal link that an installed app claims; only web URLs are
  // accepted. An empty field name means "universal_link".
  static Result openUniversalLinkURLString(const std::optional<std::string>& urlString,
                                           const std::string& tag, const std::string& fieldName,
                                           const Context& context, Completion completion);
  // The work of the two entries above.
  static Result openURLString(const std::optional<std::string>& urlString, const std::string& tag,
                              const std::string& fieldName, const Context& context, bool universalLinksOnly,
                              Completion completion);

  // Trimmed; nothing for blank text or text without a scheme. A web URL (any case) must pass the URL
  // policy (host not blank); any other scheme is kept as it stands.
  static std::optional<std::string> normalizeTargetURLString(const std::optional<std::string>& urlString);
  // False for the schemes (any case) "http", "https", "itms", "itms-apps" and "itmss", which are handed
  // over without asking whether something handles them; true otherwise.
  static bool requiresCanOpenURLPreflight(const std::string& url);
  // The system opener: checks, opens on the main thread and reports to `completion` (may be empty).
  // Returns pending with a completion, success without one (the system took the request), or a failure
  // found before opening.
  static Result openTargetURLString(const std::string& url, const std::string& tag,
                                    const std::string& fieldName, bool universalLinksOnly,
                                    Completion completion);

  // Replaces the system opener for the synchronous entry and, when no asynchronous hook is set, for the
  // completion entries. An empty function removes it.
  static void registerOpener(SyncOpener opener);
  static void registerAsyncOpenerForTesting(AsyncOpener opener);
  // Removes both hooks and switches the system opener off: until a hook is registered every open fails
  // with "<field> opener unavailable". The shared test reset restores the start state instead.
  static void resetForTesting();
};
