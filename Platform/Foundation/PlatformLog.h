#pragma once

#include <functional>
#include <string_view>

namespace kavrel::platform::foundation {

// Diagnostics of the platform layer itself (a task that threw, a corrupt preferences file). The host or
// the library may install a sink; without one, lines go to stderr. Levels follow the library's logger
// (2 verbose … 6 error). The sink is called outside any platform lock and must not throw.
using PlatformLogSink = std::function<void(int level, std::string_view tag, std::string_view message)>;

void setPlatformLogSink(PlatformLogSink sink);
void platformLog(int level, std::string_view tag, std::string_view message);

}  // namespace kavrel::platform::foundation
