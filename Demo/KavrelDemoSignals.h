#pragma once

#include <filesystem>

// What the demo leaves on the machine while it runs, the reference server's process and the temporary
// folder, goes away also when the demo is stopped by SIGTERM or SIGINT: a thread of its own takes the
// signal, stops every server the demo started (KavrelDemoAdServer::stopAll), removes the folder and then
// lets the signal end the process as it would have, so the caller still sees "killed by SIGTERM".

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread started after it, and starts
// the thread that waits for them. Call first thing in `main`, before any other thread exists; a second
// call does nothing.
void KavrelDemoHandleTerminationSignals();

// The folder a signal removes (replacing any earlier one).
void KavrelDemoSetTemporaryFolder(const std::filesystem::path& folder);
// Removes the folder now, on a normal exit; a signal arriving later finds nothing to remove.
void KavrelDemoRemoveTemporaryFolder();
