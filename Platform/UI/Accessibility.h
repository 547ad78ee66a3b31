#pragma once

namespace kavrel::platform::ui {

// The name of the notification posted (main queue, through the Foundation notification center) when the
// Reduce Motion setting changes.
inline constexpr const char* kAccessibilityReduceMotionStatusDidChangeNotification =
    "UIAccessibilityReduceMotionStatusDidChangeNotification";

// The user's Reduce Motion setting (UIAccessibilityIsReduceMotionEnabled). Off unless the host or a test
// turns it on; changing it posts the notification above. Reads are thread-safe; set on the main thread.
// The shared test reset turns it off again.
bool isReduceMotionEnabled();
void setReduceMotionEnabled(bool enabled);

}  // namespace kavrel::platform::ui
