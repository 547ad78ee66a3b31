#pragma once

#include <memory>

namespace kavrel::platform::ui {
class ViewController;
}

// The view controller on top of the host app's screen, which the click routes present from: the key
// window, else the first visible window of normal level; its root view controller; the last controller
// presented above it; then a navigation controller's visible one; then a tab bar controller's selected
// one. Null when the application is in the background (active and inactive count as foreground), when
// there is no such window, or when it has no root.
//
// Any thread: looked up on the main thread (inline when already there, else by a synchronous hop).
std::shared_ptr<kavrel::platform::ui::ViewController> KavrelFindTopViewController();
