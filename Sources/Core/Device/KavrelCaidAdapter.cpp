/*
 * Wraps a host-supplied CAID provider so that callers never see its exceptions. The provider
 * pointer is swapped and read under the adapter's mutex. Each call then runs on a local copy,
 * outside the lock, through guardedCall, which logs the failure in debug mode and reports it as
 * false. caid and caidVersion turn a failure into no value, and refreshWithCompletion wraps the
 * completion so it fires at most once.
 */
#include "Sources/Core/Device/KavrelCaidAdapter.h"

#include <atomic>
#include <exception>

#include "Platform/Foundation/Format.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;

namespace {

void logFailure(const char* operation, std::string_view reason) {
  // Outside debug mode a failure is dropped without any log entry.
  if (!KavrelLogger::isDebugMode()) return;
  KavrelLog::e("CaidAdapter", foundation::stringWithFormat("CAID provider %@ failed: %@", operation, reason));
}

// Runs `call`, logging and swallowing what it throws. Returns false when it threw.
template <typename Call>
bool guardedCall(const char* operation, Call&& call) {
  try {
    call();
    return true;
  } catch (const KavrelException& e) {
    logFailure(operation, e.reason());
  } catch (const std::exception& e) {
    logFailure(operation, e.what());
  } catch (...) {
    logFailure(operation, "unknown exception");
  }
  return false;
}

}  // namespace

std::shared_ptr<KavrelCaidAdapter> KavrelCaidAdapter::create() {
  return std::shared_ptr<KavrelCaidAdapter>(new KavrelCaidAdapter());
}

void KavrelCaidAdapter::registerProvider(std::shared_ptr<KavrelCaidProvider> provider) {
  // Declared before the lock, so the old provider is released only after the mutex is unlocked.
  std::shared_ptr<KavrelCaidProvider> old;
  std::lock_guard lock(mutex_);
  old = std::move(provider_);
  provider_ = std::move(provider);
}

void KavrelCaidAdapter::clearProvider() { registerProvider(nullptr); }

std::shared_ptr<KavrelCaidProvider> KavrelCaidAdapter::provider() const {
  std::lock_guard lock(mutex_);
  return provider_;
}

std::optional<std::string> KavrelCaidAdapter::caid() {
  // The copy keeps the provider alive for the call even if it is cleared concurrently. Because the
  // call runs without the lock, a provider that calls back into registerProvider does not try to
  // take a lock it already holds.
  auto current = provider();
  if (!current) return std::nullopt;
  std::optional<std::string> value;
  if (!guardedCall("caid", [&] { value = current->caid(); })) return std::nullopt;
  return value;
}

std::optional<std::string> KavrelCaidAdapter::caidVersion() {
  auto current = provider();
  if (!current) return std::nullopt;
  std::optional<std::string> value;
  if (!guardedCall("caidVersion", [&] { value = current->caidVersion(); })) return std::nullopt;
  return value;
}

void KavrelCaidAdapter::refreshWithCompletion(std::function<void(bool)> completion) {
  auto current = provider();
  if (!current) {
    if (completion) completion(false);
    return;
  }
  // The provider may call the completion and then throw; the caller still hears once.
  auto called = std::make_shared<std::atomic<bool>>(false);
  auto once = [called, completion](bool ok) {
    if (completion && !called->exchange(true)) completion(ok);
  };
  if (!guardedCall("refreshWithCompletion", [&] { current->refreshWithCompletion(once); })) once(false);
}
