#pragma once

#include <functional>
#include <string_view>

namespace kavrel::platform::dispatch {

// Runs one queue task, catching what it throws: an exception leaving a queue thread would terminate the
// host app, so it is logged under the queue's label instead.
void runTaskCatching(const std::function<void()>& task, std::string_view queueLabel);

}  // namespace kavrel::platform::dispatch
