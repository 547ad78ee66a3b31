#pragma once

#include <memory>
#include <optional>
#include <string>

class KavrelClickContext;
class KavrelClickResult;

// In debug mode only: logs a splash click's targets (URLs redacted) and posts
// "KavrelTrackDebugEventNotification" asynchronously on the main queue with the targets as they are, for
// the host's developer tools. `kind` is "click_config" (before the click is handled) or "click_result"
// (with `result`). Does nothing without a context. Any thread; never throws.
void KavrelPostSplashClickDebugNotification(const std::string& kind,
                                            const std::shared_ptr<const KavrelClickContext>& context,
                                            std::optional<bool> closeOnClick,
                                            std::optional<bool> fullScreenClickable,
                                            const std::shared_ptr<const KavrelClickResult>& result);
// "<未下发>" for an absent or empty URL, else the URL redacted for a log line.
std::string KavrelClickDebugURL(const std::optional<std::string>& url);
