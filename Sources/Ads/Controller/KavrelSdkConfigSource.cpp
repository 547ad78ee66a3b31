/*
 * Keeps one process-wide reader function under a mutex. `install` swaps it in, and `currentConfig`
 * copies it under the lock, then calls the copy outside the lock. An empty reader or an exception
 * from the reader both turn into null.
 */
#include "Sources/Ads/Controller/KavrelSdkConfigSource.h"

#include <mutex>

namespace {

struct SourceState {
  std::mutex mutex;
  KavrelSdkConfigSource::Reader reader;
};

SourceState& sourceState() {
  // Heap-allocated and never freed, so no exit-time destructor runs while other threads may still
  // read it.
  static auto* state = new SourceState();
  return *state;
}

}  // namespace

void KavrelSdkConfigSource::install(Reader reader) {
  // Declared before the lock, so the old reader is destroyed only after the mutex is released.
  Reader previous;  // released after the lock
  auto& state = sourceState();
  std::lock_guard<std::mutex> lock(state.mutex);
  previous = std::move(state.reader);
  state.reader = std::move(reader);
}

std::shared_ptr<const KavrelSdkConfig> KavrelSdkConfigSource::currentConfig() {
  Reader reader;
  {
    auto& state = sourceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    reader = state.reader;
  }
  if (!reader) return nullptr;
  try {
    return reader();
  } catch (...) {
    return nullptr;
  }
}
