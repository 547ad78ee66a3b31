#pragma once

#include <cstdint>
#include <thread>

namespace kavrel::platform::dispatch {

// Ordering process exit after the library's worker threads. A worker's last work (a task's final
// destructors, thread-exit cleanup such as libcrypto's per-thread state, which takes a global libcrypto
// lock) must be over, as far as the exiting thread can tell, before a library's exit handler frees what
// that work used. So:
// - a worker whose owner (a queue, a URL session) is released by one of the worker's own tasks can't be
//   joined by that owner: it is retired here instead of detached, and a reaper thread joins it;
// - a worker joined by some other background thread has the join recorded here;
// - queue workers count the tasks they run;
// and at exit `awaitWorkers` waits, a few seconds at most, until no queue task runs and every retired
// thread has been joined.

// Joins `worker`, or retires it when it is the calling thread.
void joinOrRetire(std::thread& worker);

// Takes over `self`, a handle of the calling thread, and joins it once the thread has ended.
void retireThread(std::thread self);

// How many threads have been retired in this process.
uint64_t retiredThreadCount();

// Held by a queue worker while it runs a task, up to and including the release of the task's captures.
class RunningTask {
 public:
  RunningTask();
  ~RunningTask();
  RunningTask(const RunningTask&) = delete;
  RunningTask& operator=(const RunningTask&) = delete;
};

// Waits, a few seconds at most, until no queue task runs and every retired thread has been joined.
void awaitWorkers();

// Runs `awaitWorkers` at exit ahead of every exit handler registered before this call. A module whose
// library frees shared state in an exit handler (libcrypto, libcurl) calls this right after initialising
// that library.
void awaitWorkersBeforeEarlierExitHandlers();

}  // namespace kavrel::platform::dispatch
