#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kavrel::platform::ui {
class ViewController;
}

// Told around opening a compliance page, so a splash can pause while the page is up. Both required.
class KavrelComplianceLinkOpenerLifecycle {
 public:
  virtual ~KavrelComplianceLinkOpenerLifecycle() = default;
  virtual void complianceLinkOpenerWillOpen() = 0;
  virtual void complianceLinkOpenerDidFail() = 0;
};

// Opens a privacy or permission link for the user. Only http and https URLs with a host are opened; they
// go to the application's URL opener (kavrel::platform::services::urlOpener). Class methods only; main
// thread. The testing handler is process-wide.
class KavrelComplianceLinkOpener {
 public:
  using OpenHandler = std::function<bool(const std::string& url,
                                         const std::shared_ptr<kavrel::platform::ui::ViewController>&)>;

  KavrelComplianceLinkOpener() = delete;

  // True when the link was handed on. False without a view controller or for a link that is not an
  // http(s) URL with a host (the lifecycle object hears nothing then); false after
  // `complianceLinkOpenerDidFail` when opening failed (the testing handler said no, or the opener threw). The
  // lifecycle object (may be null) hears `complianceLinkOpenerWillOpen` before every attempt.
  static bool openURLString(const std::string& url,
                            const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController,
                            const std::shared_ptr<KavrelComplianceLinkOpenerLifecycle>& lifecycle = nullptr);
  // The text trimmed of white space and line breaks when it is an http or https URL (scheme in any case)
  // with a non-empty host; nothing otherwise.
  static std::optional<std::string> normalizedHTTPURL(const std::string& text);
  // Replaces the opening with `handler` (null restores it).
  static void setOpenHandlerForTesting(OpenHandler handler);
};
