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

// Opens a privacy or permission link for the user in the in-app browser, presented animated from the given
// view controller; the user stays in the app. Only http and https URLs with a host are opened. Class
// methods only; main thread. The testing handler is process-wide.
class KavrelComplianceLinkOpener {
 public:
  using OpenHandler = std::function<bool(const std::string& url,
                                         const std::shared_ptr<kavrel::platform::ui::ViewController>&)>;

  KavrelComplianceLinkOpener() = delete;

  // True when the browser was presented (or the testing handler said yes). False without a view controller
  // or for a link that is not an http(s) URL with a host (the lifecycle object hears nothing then); false
  // after `complianceLinkOpenerDidFail` when opening failed (the testing handler said no, the presentation
  // was refused, or presenting threw). The lifecycle object (may be null) hears
  // `complianceLinkOpenerWillOpen` before every attempt.
  static bool openURLString(const std::string& url,
                            const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController,
                            const std::shared_ptr<KavrelComplianceLinkOpenerLifecycle>& lifecycle = nullptr);
  // The text trimmed of white space and line breaks when it is an http or https URL (scheme in any case)
  // with a non-empty host; nothing otherwise.
  static std::optional<std::string> normalizedHTTPURL(const std::string& text);
  // Replaces the opening with `handler` (null restores it).
  static void setOpenHandlerForTesting(OpenHandler handler);
};
