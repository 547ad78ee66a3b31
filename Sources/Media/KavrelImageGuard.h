#pragma once

#include <functional>
#include <string_view>

// Runs `body` and keeps whatever it throws from leaving: an exception becomes the error line `failure`
// under the log tag `tag` (written in debug mode only). The image pipeline's operations report no
// failures to their callers, and its queued work must not let an exception reach a queue thread.
void KavrelImageRunGuarded(std::string_view tag, std::string_view failure, const std::function<void()>& body);
