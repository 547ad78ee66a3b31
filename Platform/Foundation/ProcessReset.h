#pragma once

#include <functional>

namespace kavrel::platform::foundation {

// Process-wide objects register, when they are first created, how to put themselves back into their
// initial state. `runProcessResets` runs every registered reset, in reverse order of registration; the
// shared test environment runs them between tests, so no test sees another's process-wide state.
// Thread-safe; a reset may register further resets (they run on the next call).
void registerProcessReset(std::function<void()> reset);
void runProcessResets();

}  // namespace kavrel::platform::foundation
