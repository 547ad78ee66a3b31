#pragma once

#include <functional>

namespace kavrel::platform::foundation {

// Singletons register how to reset themselves when they are first created; the shared test fixture
// runs every registered reset between tests, so no test sees another's process-wide state.
// Resets run in reverse order of registration.
void registerResetForTesting(std::function<void()> reset);
void runResetsForTesting();

}  // namespace kavrel::platform::foundation
