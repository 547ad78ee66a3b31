#pragma once

#include <cstdint>

namespace kavrel::platform::foundation {

// NSProcessInfo's physicalMemory: the machine's installed memory in bytes, 0 when the system doesn't
// tell. Any thread.
uint64_t physicalMemory();

}  // namespace kavrel::platform::foundation
