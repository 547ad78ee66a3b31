/*
 * Calling a CancellableBlock runs its function at most once and never after cancel(). The exchange
 * on ran_ lets only one concurrent caller through.
 */
#include "Platform/Dispatch/TaskHandle.h"

namespace kavrel::platform::dispatch {

std::shared_ptr<CancellableBlock> CancellableBlock::create(std::function<void()> fn) {
  return std::make_shared<CancellableBlock>(std::move(fn));
}

void CancellableBlock::operator()() {
  if (cancelled_.load() || ran_.exchange(true)) return;
  if (fn_) fn_();
}

void CancellableBlock::cancel() { cancelled_.store(true); }

}  // namespace kavrel::platform::dispatch
