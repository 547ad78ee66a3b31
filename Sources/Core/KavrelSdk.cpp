/*
 * Holds the process-wide library instance. sharedInstance creates it once; every reader takes the
 * recursive lock to read the state or the accepted configuration, and the test setter writes both
 * together under that same lock. isInitialized, isStarted and privacyProvider are all derived from
 * those two locked reads.
 */
#include "Sources/Core/KavrelSdk.h"

#include "Platform/Foundation/TestHooks.h"

namespace {
constexpr const char* kSdkVersion = "2.1.0";
}  // namespace

std::shared_ptr<KavrelSdk> KavrelSdk::sharedInstance() {
  // The pointer is allocated and never freed, so the instance outlives static destruction. The
  // lambda runs once, under the language's thread-safe static initialisation, and registers the
  // test reset at the same time.
  static std::shared_ptr<KavrelSdk>* instance = [] {
    auto* created = new std::shared_ptr<KavrelSdk>(new KavrelSdk());
    kavrel::platform::foundation::registerResetForTesting([created] { (*created)->resetForTesting(); });
    return created;
  }();
  return *instance;
}

int64_t KavrelSdk::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool KavrelSdk::isInitialized() const {
  // The state is read once, so every comparison sees one value. For example, STARTING (2) counts
  // as initialised, while ERROR (4) and NOT_INITIALIZED (0) do not.
  const int64_t s = state();
  return s == KavrelSdkStateInitialized || s == KavrelSdkStateStarting || s == KavrelSdkStateStarted;
}

bool KavrelSdk::isStarted() const { return state() == KavrelSdkStateStarted; }

std::string KavrelSdk::version() const { return kSdkVersion; }

std::shared_ptr<const KavrelSdkConfig> KavrelSdk::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

std::shared_ptr<KavrelPrivacyProvider> KavrelSdk::privacyProvider() const {
  // The configuration pointer is copied under the lock and asked for its provider after the lock
  // is released.
  auto current = config();
  return current ? current->privacyProvider() : nullptr;
}

const char* KavrelSdk::stateName(int64_t state) {
  switch (state) {
    case KavrelSdkStateNotInitialized:
      return "NOT_INITIALIZED";
    case KavrelSdkStateInitialized:
      return "INITIALIZED";
    case KavrelSdkStateStarting:
      return "STARTING";
    case KavrelSdkStateStarted:
      return "STARTED";
    case KavrelSdkStateError:
      return "ERROR";
    default:
      return "";
  }
}

void KavrelSdk::setStateForTesting(int64_t state, std::shared_ptr<const KavrelSdkConfig> config) {
  std::lock_guard lock(mutex_);
  state_ = state;
  config_ = std::move(config);
}

void KavrelSdk::resetForTesting() { setStateForTesting(KavrelSdkStateNotInitialized, nullptr); }
