/*
 * Builds a debug-only trace of one splash click. The helpers in the anonymous namespace write a
 * key into the JSON only when its value is present, so a target that was not delivered is left out
 * instead of appearing as null or empty. The public function writes one log line, with URLs
 * redacted, and fills a user-info dictionary holding the raw targets. It then posts that
 * dictionary on the main queue. Every step is wrapped in a try block, so a failure is logged and
 * never reaches the click path.
 */
#include "Sources/Ads/SplashBanner/KavrelSplashClickDebug.h"

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

namespace {

constexpr const char* kTag = "SplashAd";
constexpr const char* kNotDelivered = "<未下发>";

using nlohmann::json;

// Absent values and empty keys write nothing. For example, a context without an apk URL yields a
// clickInfo with no "apk_url" key at all.
void setValue(json& target, const std::string& key, const std::optional<std::string>& value) {
  if (!key.empty() && value) target[key] = *value;
}

// Turns a tri-state flag into "1", "0" or absent. For example, closeOnClick=true gives "1", while
// nullopt omits the JSON key and shows the placeholder in the log line.
std::optional<std::string> flag(std::optional<bool> value) {
  if (!value) return std::nullopt;
  return std::string(*value ? "1" : "0");
}

// Any result that is neither success nor pending is reported as "failure".
const char* statusName(const KavrelClickResult& result) {
  if (result.isSuccess()) return "success";
  if (result.isPending()) return "pending";
  return "failure";
}

}  // namespace

std::string KavrelClickDebugURL(const std::optional<std::string>& url) {
  // An empty URL is treated the same as a missing one, so the log line never shows a blank target.
  if (!url || url->empty()) return kNotDelivered;
  return KavrelLog::redactURL(*url);
}

void KavrelPostSplashClickDebugNotification(const std::string& kind,
                                            const std::shared_ptr<const KavrelClickContext>& context,
                                            std::optional<bool> closeOnClick,
                                            std::optional<bool> fullScreenClickable,
                                            const std::shared_ptr<const KavrelClickResult>& result) {
  // Outside debug mode this returns before any JSON is built or logged.
  if (!KavrelLogger::isDebugMode() || !context) return;
  try {
    const auto& c = *context;
    json clickInfo = json::object();
    setValue(clickInfo, "interaction_type", c.interactionType());
    setValue(clickInfo, "click_url", c.clickUrl());
    setValue(clickInfo, "universal_link", c.universalLink());
    setValue(clickInfo, "deep_link_url", c.deeplinkUrl());
    setValue(clickInfo, "app_store_url", c.appStoreUrl());
    setValue(clickInfo, "app_store_id", c.appStoreId());
    setValue(clickInfo, "fallback_url", c.fallbackUrl());
    setValue(clickInfo, "package_name", c.packageName());
    setValue(clickInfo, "apk_url", c.apkUrl());
    setValue(clickInfo, "close_on_click", flag(closeOnClick));
    setValue(clickInfo, "full_screen_clickable", flag(fullScreenClickable));

    json userInfo = json::object();
    setValue(userInfo, "kind", kind);
    setValue(userInfo, "adType", c.adType());
    setValue(userInfo, "slotId", c.slotId());
    setValue(userInfo, "loadId", c.loadId());
    setValue(userInfo, "requestId", c.requestId());
    setValue(userInfo, "trackType", std::string("click"));
    setValue(userInfo, "url", c.clickUrl());
    userInfo["clickInfo"] = std::move(clickInfo);
    // Falls back to an empty string so the log line still formats when no request id was
    // delivered.
    const std::string requestId = c.requestId().value_or("");
    // A result switches to the short result line and adds status and message to the notification.
    // Without one, the full click configuration is logged instead.
    if (result) {
      setValue(userInfo, "clickResultStatus", std::string(statusName(*result)));
      setValue(userInfo, "message", result->message());
      KavrelLog::dFormat(
          kTag, "Splash click result: requestId=%@, status=%@, interaction=%@, clickUrl=%@, message=%@",
          requestId, statusName(*result), c.interactionType(), KavrelClickDebugURL(c.clickUrl()),
          result->message().value_or("<none>"));
    } else {
      KavrelLog::dFormat(
          kTag,
          "Splash click config: requestId=%@, interaction=%@, clickUrl=%@, universalLink=%@, "
          "deepLink=%@, appStoreUrl=%@, appStoreId=%@, fallbackUrl=%@, fullScreenClickable=%@, "
          "closeOnClick=%@",
          requestId, c.interactionType(), KavrelClickDebugURL(c.clickUrl()),
          KavrelClickDebugURL(c.universalLink()), KavrelClickDebugURL(c.deeplinkUrl()),
          KavrelClickDebugURL(c.appStoreUrl()), c.appStoreId().value_or(kNotDelivered),
          KavrelClickDebugURL(c.fallbackUrl()), flag(fullScreenClickable).value_or(kNotDelivered),
          flag(closeOnClick).value_or(kNotDelivered));
    }
    // The dictionary is moved into the closure because the post runs later on the main queue. The
    // closure needs its own catch, since the outer try has already exited by then.
    kavrel::platform::dispatch::MainQueue::shared().async([userInfo = std::move(userInfo)] {
      try {
        kavrel::platform::foundation::NotificationCenter::defaultCenter()->post(
            KavrelTrackDebugEventNotification, userInfo);
      } catch (...) {
        KavrelLog::e(kTag, "Splash click debug notification failed");
      }
    });
  } catch (...) {
    // Catches failures while reading the context, building the JSON or logging; they are swallowed
    // after this log line.
    KavrelLog::e(kTag, "Splash click debug trace failed");
  }
}
