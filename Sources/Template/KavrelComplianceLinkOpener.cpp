/*
 * Checks that a link is an http or https URL with a host, then opens it in an in-app browser
 * presented from the caller's view controller, or hands it to a process-wide testing handler
 * instead. Once the link and the view controller pass, the lifecycle object hears WillOpen, and
 * every failure after that point is followed by DidFail, so a caller can pause around the page and
 * resume.
 */
#include "Sources/Template/KavrelComplianceLinkOpener.h"

#include <mutex>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Services/SafariViewController.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;

namespace {

constexpr const char* kTag = "ComplianceLinkOpener";

KavrelComplianceLinkOpener::OpenHandler& testingHandler() {
  // Allocated once and never freed, so the handler outlives static destruction; it starts empty,
  // which means real presentation.
  static auto* handler = new KavrelComplianceLinkOpener::OpenHandler();
  return *handler;
}

}  // namespace

std::optional<std::string> KavrelComplianceLinkOpener::normalizedHTTPURL(const std::string& text) {
  std::string trimmed = foundation::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  auto components = foundation::URLComponents::parse(trimmed);
  if (!components || !components->scheme()) return std::nullopt;
  const std::string scheme = foundation::lowercasedPosix(*components->scheme());
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto host = components->host();
  if (!host || host->empty()) return std::nullopt;
  return trimmed;
}

bool KavrelComplianceLinkOpener::openURLString(
    const std::string& url, const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController,
    const std::shared_ptr<KavrelComplianceLinkOpenerLifecycle>& lifecycle) {
  if (!viewController) return false;
  auto normalized = normalizedHTTPURL(url);
  if (!normalized) return false;
  if (lifecycle) lifecycle->complianceLinkOpenerWillOpen();
  // Taken as a copy, so a handler that replaces itself through setOpenHandlerForTesting still runs
  // to its end.
  auto handler = testingHandler();
  try {
    if (handler) {
      if (handler(*normalized, viewController)) return true;
      if (lifecycle) lifecycle->complianceLinkOpenerDidFail();
      return false;
    }
    // The page opens inside the app, over the caller's screen, so the user comes back to the ad.
    auto browser = services::SafariViewController::create(*normalized);
    viewController->presentViewController(browser, true);
    // Success is judged by whether the browser now has a presenting controller, not by the present
    // call returning.
    if (browser->presentingViewController()) return true;
    // Refused (the screen is busy presenting or off screen): the system has said why in its log.
    KavrelLog::w(kTag, "Opening compliance link failed: the page could not be presented");
    if (lifecycle) lifecycle->complianceLinkOpenerDidFail();
    return false;
  } catch (...) {
    auto text = KavrelDescribeCurrentException();
    KavrelLog::wFormat(kTag, "Opening compliance link failed: %@", text.reason);
    if (lifecycle) lifecycle->complianceLinkOpenerDidFail();
    return false;
  }
}

void KavrelComplianceLinkOpener::setOpenHandlerForTesting(OpenHandler handler) {
  static std::once_flag once;
  // The reset hook that clears the handler is registered only on the first call, however many
  // times handlers are set.
  std::call_once(once, [] { foundation::registerProcessReset([] { testingHandler() = nullptr; }); });
  testingHandler() = std::move(handler);
}
