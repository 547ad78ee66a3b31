#pragma once

#include <memory>

namespace kavrel::platform::ui {
class View;
}

// How the embedded handlers place an ad's view in the screen's container. Main thread only.

// Removes every subview of `container`.
void KavrelDemoClearContainer(const std::shared_ptr<kavrel::platform::ui::View>& container);
// Adds `view` to `container`, pinned to its four edges.
void KavrelDemoPinToEdges(const std::shared_ptr<kavrel::platform::ui::View>& view,
                          const std::shared_ptr<kavrel::platform::ui::View>& container);
