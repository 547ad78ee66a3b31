/*
 * Runs a task, skipping an empty one, and turns any exception it throws into a log line under the
 * queue's label, so the thread running the queue keeps going.
 */
#include "Platform/Dispatch/TaskRunner.h"

#include <exception>
#include <string>

#include "Platform/Foundation/PlatformLog.h"

namespace kavrel::platform::dispatch {

void runTaskCatching(const std::function<void()>& task, std::string_view queueLabel) {
  try {
    if (task) task();
  } catch (const std::exception& e) {
    foundation::platformLog(6, queueLabel, std::string("task threw: ") + e.what());
  } catch (...) {
    foundation::platformLog(6, queueLabel, "task threw a non-standard exception");
  }
}

}  // namespace kavrel::platform::dispatch
