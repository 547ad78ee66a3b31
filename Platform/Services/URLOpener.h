#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::services {

// The application's URL opener (UIApplication's canOpenURL: and openURL:options:completionHandler:):
// hands a URL to whatever on the device handles it (the browser, the App Store, another app).
//
// Threads: `canOpen` and `open` may be called from any thread (the library calls them on the main
// thread, as the system requires). The completion of `open` always runs on the main queue on a later
// turn, never inside the call. Implementations must be thread-safe.

struct OpenURLOptions {
  // UIApplicationOpenURLOptionUniversalLinksOnly: open the URL only if an installed app claims it as a
  // universal link; otherwise open nothing and complete with false.
  bool universalLinksOnly = false;
};

class URLOpener {
 public:
  virtual ~URLOpener() = default;
  // Whether something on the device handles `url`. False for text that is not a URL.
  virtual bool canOpen(const std::string& url) = 0;
  // Asks the system to open `url`. `completion` (may be empty) receives whether it was opened, once, on
  // the main queue on a later turn.
  virtual void open(const std::string& url, const OpenURLOptions& options,
                    std::function<void(bool opened)> completion) = 0;
};

// The installed opener, else the Linux default; never null. The default knows the web and App Store
// schemes: it answers true for http, https, itms, itmss, itms-apps and itms-appss URLs (scheme in any case)
// and false for every other scheme and for text that is not a URL. Opening one of its schemes launches
// nothing (there is no browser to hand it to) and reports success; no installed app claims universal
// links, so an open with `universalLinksOnly` reports false, as does any URL it can't open.
std::shared_ptr<URLOpener> urlOpener();
// Host or test installer; null restores the default, as does the shared test reset.
void setURLOpener(std::shared_ptr<URLOpener> opener);

// A scriptable opener for tests: answers by rules keyed by scheme, or by scheme and host, and records
// every call. Rules match the lower-cased scheme and host; a scheme-and-host rule wins over a scheme
// rule; a URL that matches no rule (or is no URL) gets the default answer, `Refuses` unless changed.
// Completions come on the next main-queue turn. Thread-safe.
class ScriptedURLOpener final : public URLOpener {
 public:
  enum class Answer {
    // Can open; opens, also as a universal link (an installed app claims it).
    Opens,
    // Can open; opens, but not as a universal link (a browser would take it): with
    // `universalLinksOnly` the open reports false.
    OpensNotAsUniversalLink,
    // Nothing handles it: can't open, and an open reports false.
    Refuses,
    // Says it can open, but the open reports false.
    FailsToOpen,
  };

  struct Call {
    enum class Kind { CanOpen, Open };
    Kind kind = Kind::Open;
    std::string url;
    bool universalLinksOnly = false;
    // What the call answered (canOpen) or reported (open).
    bool result = false;
  };

  void setAnswer(const std::string& scheme, Answer answer);
  void setAnswer(const std::string& scheme, const std::string& host, Answer answer);
  void setDefaultAnswer(Answer answer);

  bool canOpen(const std::string& url) override;
  void open(const std::string& url, const OpenURLOptions& options,
            std::function<void(bool opened)> completion) override;

  std::vector<Call> calls() const;
  // The URLs of the `open` calls that reported true, in call order.
  std::vector<std::string> openedURLs() const;
  void clearCalls();

 private:
  Answer answerFor(const std::string& url) const;

  mutable std::mutex mutex_;
  std::map<std::string, Answer> schemeAnswers_;
  std::map<std::pair<std::string, std::string>, Answer> hostAnswers_;
  Answer defaultAnswer_ = Answer::Refuses;
  std::vector<Call> calls_;
};

}  // namespace kavrel::platform::services
