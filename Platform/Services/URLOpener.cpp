/*
 * Resolves which URL opener the process uses and supplies two implementations: a default that only
 * recognises fixed schemes, and a scripted test double. Both reduce a URL to a lower-cased scheme
 * and host through parseTarget. Both report open results through completeLater, so a non-empty
 * completion runs on a later main-queue turn rather than inside open. urlOpener returns the
 * installed opener when one is set, otherwise a default that lives for the whole process. The
 * scripted opener guards its rule maps, default answer and call log with one mutex, and answerFor
 * must run while that mutex is held.
 */
#include "Platform/Services/URLOpener.h"

#include <array>
#include <string_view>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

struct ParsedTarget {
  std::string scheme;  // lower-cased
  std::string host;    // lower-cased, "" without one
};

// Returns nullopt when the text doesn't parse or has no scheme. When the components have no host,
// the host stays empty, so a scheme-and-host rule keyed with an empty host can still match.
std::optional<ParsedTarget> parseTarget(const std::string& url) {
  auto components = foundation::URLComponents::parse(url);
  if (!components || !components->scheme()) return std::nullopt;
  ParsedTarget target;
  target.scheme = foundation::lowercasedPosix(*components->scheme());
  if (auto host = components->host()) target.host = foundation::lowercasedPosix(*host);
  return target;
}

// Reports on a later main-queue turn, never inside the caller's frame.
void completeLater(std::function<void(bool)> completion, bool opened) {
  // An empty completion posts nothing at all.
  if (!completion) return;
  dispatch::MainQueue::shared().async([completion = std::move(completion), opened] { completion(opened); });
}

class LinuxURLOpener final : public URLOpener {
 public:
  bool canOpen(const std::string& url) override {
    static constexpr std::array<std::string_view, 6> kSchemes = {"http",  "https",     "itms",
                                                                 "itmss", "itms-apps", "itms-appss"};
    auto target = parseTarget(url);
    if (!target) return false;
    for (auto scheme : kSchemes) {
      if (target->scheme == scheme) return true;
    }
    return false;
  }

  void open(const std::string& url, const OpenURLOptions& options,
            std::function<void(bool)> completion) override {
    // With universalLinksOnly set, the short-circuit reports false without calling canOpen, since
    // nothing here claims universal links.
    completeLater(std::move(completion), !options.universalLinksOnly && canOpen(url));
  }
};

InstalledService<URLOpener>& installed() {
  // Allocated and never freed, so the slot is not destroyed during static destruction at exit.
  static auto& slot = *new InstalledService<URLOpener>();
  return slot;
}

}  // namespace

std::shared_ptr<URLOpener> urlOpener() {
  // Leaked: threads still running at exit may ask for it.
  static const auto& fallback = *new std::shared_ptr<URLOpener>(std::make_shared<LinuxURLOpener>());
  auto opener = installed().get();
  // The slot is read on every call, so an opener installed later takes effect at the next call;
  // callers already holding the old pointer keep that opener alive.
  return opener ? opener : fallback;
}

void setURLOpener(std::shared_ptr<URLOpener> opener) { installed().set(std::move(opener)); }

void ScriptedURLOpener::setAnswer(const std::string& scheme, Answer answer) {
  std::lock_guard lock(mutex_);
  schemeAnswers_[foundation::lowercasedPosix(scheme)] = answer;
}

void ScriptedURLOpener::setAnswer(const std::string& scheme, const std::string& host, Answer answer) {
  std::lock_guard lock(mutex_);
  hostAnswers_[{foundation::lowercasedPosix(scheme), foundation::lowercasedPosix(host)}] = answer;
}

void ScriptedURLOpener::setDefaultAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  defaultAnswer_ = answer;
}

// Called with mutex_ held.
ScriptedURLOpener::Answer ScriptedURLOpener::answerFor(const std::string& url) const {
  auto target = parseTarget(url);
  // Text that isn't a URL skips every rule, even when rules exist.
  if (!target) return defaultAnswer_;
  if (auto it = hostAnswers_.find({target->scheme, target->host}); it != hostAnswers_.end()) {
    return it->second;
  }
  if (auto it = schemeAnswers_.find(target->scheme); it != schemeAnswers_.end()) return it->second;
  return defaultAnswer_;
}

bool ScriptedURLOpener::canOpen(const std::string& url) {
  std::lock_guard lock(mutex_);
  // Only Refuses makes canOpen false; FailsToOpen still answers true. canOpen entries always log
  // universalLinksOnly as false.
  const bool result = answerFor(url) != Answer::Refuses;
  calls_.push_back({Call::Kind::CanOpen, url, false, result});
  return result;
}

void ScriptedURLOpener::open(const std::string& url, const OpenURLOptions& options,
                             std::function<void(bool)> completion) {
  bool opened = false;
  {
    std::lock_guard lock(mutex_);
    switch (answerFor(url)) {
      case Answer::Opens:
        opened = true;
        break;
      case Answer::OpensNotAsUniversalLink:
        // This answer fails only when the open asks for universal links only.
        opened = !options.universalLinksOnly;
        break;
      case Answer::Refuses:
      case Answer::FailsToOpen:
        opened = false;
        break;
    }
    calls_.push_back({Call::Kind::Open, url, options.universalLinksOnly, opened});
  }
  // The call is logged before the lock is released, so calls() already shows the open when the
  // completion later runs.
  completeLater(std::move(completion), opened);
}

std::vector<ScriptedURLOpener::Call> ScriptedURLOpener::calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so the caller can read it while other threads keep appending.
  return calls_;
}

std::vector<std::string> ScriptedURLOpener::openedURLs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& call : calls_) {
    // canOpen entries and opens that reported false are left out.
    if (call.kind == Call::Kind::Open && call.result) out.push_back(call.url);
  }
  return out;
}

void ScriptedURLOpener::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace kavrel::platform::services
