/*
 * Tracks network state for the SDK. A process-wide slot holds the snapshot provider, built on
 * first use as a path provider. Its system monitor posts paths on a serial queue, and each path
 * becomes an immutable snapshot stored under the provider's lock. The class methods each read one
 * field of the current snapshot. Until a path arrives, or when no monitor could be made, reads
 * give the shared none snapshot, and a process reset empties the slot.
 */
#include "Sources/Core/Network/KavrelNetworkHelper.h"

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Services/NetworkPathMonitor.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;
namespace dispatch = kavrel::platform::dispatch;
namespace services = kavrel::platform::services;

namespace {

struct HelperState {
  std::mutex mutex;
  std::shared_ptr<KavrelNetworkSnapshotProviding> provider;
};

HelperState& helperState() {
  static HelperState* s = [] {
    auto* created = new HelperState();
    foundation::registerProcessReset([created] {
      // `released` is declared before the lock, so it is destroyed after the lock is released, and
      // the old provider's destructor, which cancels its monitor, runs unlocked.
      std::shared_ptr<KavrelNetworkSnapshotProviding> released;
      std::lock_guard lock(created->mutex);
      released.swap(created->provider);
    });
    return created;
  }();
  return *s;
}

}  // namespace

// --- KavrelNetworkPathSnapshotProvider ------------------------------------------------------------------

std::shared_ptr<KavrelNetworkPathSnapshotProvider> KavrelNetworkPathSnapshotProvider::create() {
  // Built straight into a shared_ptr because start() relies on weak_from_this, which is empty for
  // an object no shared_ptr owns yet; for the same reason start can't run in the constructor.
  std::shared_ptr<KavrelNetworkPathSnapshotProvider> provider(new KavrelNetworkPathSnapshotProvider());
  provider->start();
  return provider;
}

KavrelNetworkPathSnapshotProvider::~KavrelNetworkPathSnapshotProvider() {
  if (monitor_) monitor_->cancel();
}

void KavrelNetworkPathSnapshotProvider::start() {
  std::shared_ptr<services::NetworkPathMonitor> monitor;
  // A throwing factory is treated like one returning null: the provider keeps its none snapshot.
  try {
    monitor = services::createNetworkPathMonitor();
  } catch (...) {
    monitor.reset();
  }
  if (!monitor) {
    if (KavrelLogger::isDebugMode()) KavrelLog::w("NetworkHelper", "Failed to create network path monitor");
    return;
  }
  auto queue = dispatch::Queue::createSerial("com.kavrel.sdk.network_path");
  std::weak_ptr<KavrelNetworkPathSnapshotProvider> weak = weak_from_this();
  // The handler holds the provider weakly because the provider owns the monitor, so a strong
  // capture would form a cycle; once the provider is gone, late paths are dropped.
  monitor->setUpdateHandler([weak](const services::NetworkPath& path) {
    if (auto self = weak.lock()) self->update(path);
  });
  {
    // Stored before the monitor starts, so the destructor can cancel a monitor that is already
    // delivering.
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
    monitorQueue_ = queue;
  }
  monitor->start(queue);
}

void KavrelNetworkPathSnapshotProvider::update(const services::NetworkPath& path) {
  auto snapshot = snapshotFromPath(path);
  std::lock_guard lock(mutex_);
  snapshot_ = std::move(snapshot);
}

std::shared_ptr<const KavrelNetworkSnapshot> KavrelNetworkPathSnapshotProvider::currentNetworkSnapshot() {
  std::lock_guard lock(mutex_);
  return snapshot_ ? snapshot_ : KavrelNetworkSnapshot::none();
}

std::shared_ptr<const KavrelNetworkSnapshot> KavrelNetworkPathSnapshotProvider::snapshotFromPath(
    const services::NetworkPath& path) {
  // Any status other than satisfied gives the shared none snapshot, whatever interfaces the path
  // uses.
  if (path.status != services::NetworkPath::Status::Satisfied) return KavrelNetworkSnapshot::none();
  // Wi-Fi is checked first: a satisfied path using both Wi-Fi and cellular gets type 1, with both
  // flags true.
  const int64_t type = path.usesWifi       ? KavrelNetworkTypeWifi
                       : path.usesCellular ? KavrelNetworkTypeCellularUnknown
                                           : KavrelNetworkTypeNone;
  return KavrelNetworkSnapshot::create(true, path.usesWifi, path.usesCellular, true, type);
}

// --- KavrelNetworkHelper --------------------------------------------------------------------------------

std::shared_ptr<KavrelNetworkSnapshotProviding> KavrelNetworkHelper::snapshotProvider() {
  auto& s = helperState();
  std::lock_guard lock(s.mutex);
  // Created under the class lock, so concurrent first calls share one provider; after
  // setSnapshotProvider(nullptr) or a process reset, the next call builds a new one.
  if (!s.provider) s.provider = KavrelNetworkPathSnapshotProvider::create();
  return s.provider;
}

void KavrelNetworkHelper::setSnapshotProvider(std::shared_ptr<KavrelNetworkSnapshotProviding> provider) {
  auto& s = helperState();
  // The old provider is released after the lock: its destructor cancels a monitor.
  std::shared_ptr<KavrelNetworkSnapshotProviding> old;
  std::lock_guard lock(s.mutex);
  old = std::move(s.provider);
  s.provider = std::move(provider);
}

std::shared_ptr<const KavrelNetworkSnapshot> KavrelNetworkHelper::currentNetworkSnapshot() {
  // The provider is copied out and asked without the class lock, so a concurrent replacement can't
  // free it mid-call, and a slow provider can't block setSnapshotProvider.
  auto provider = snapshotProvider();
  std::shared_ptr<const KavrelNetworkSnapshot> snapshot;
  try {
    snapshot = provider->currentNetworkSnapshot();
  } catch (...) {
    snapshot.reset();  // a replaced provider is outside code; a throw means no answer
  }
  return snapshot ? snapshot : KavrelNetworkSnapshot::none();
}

// Each of these takes a fresh snapshot, so two calls in a row may see different states; read one
// snapshot to get fields that agree.
bool KavrelNetworkHelper::isNetworkAvailable() { return currentNetworkSnapshot()->isNetworkAvailable(); }

bool KavrelNetworkHelper::isWifiConnected() { return currentNetworkSnapshot()->isWifiConnected(); }

bool KavrelNetworkHelper::isMobileConnected() { return currentNetworkSnapshot()->isMobileConnected(); }

bool KavrelNetworkHelper::isNetworkValidated() { return currentNetworkSnapshot()->isNetworkValidated(); }

int64_t KavrelNetworkHelper::networkType() { return currentNetworkSnapshot()->networkType(); }

std::string KavrelNetworkHelper::networkTypeName() { return networkTypeNameForType(networkType()); }

std::string KavrelNetworkHelper::networkTypeNameForType(int64_t type) {
  switch (type) {
    case KavrelNetworkTypeNone:
      return "无网络";
    case KavrelNetworkTypeWifi:
      return "WiFi";
    case KavrelNetworkType2G:
      return "2G";
    case KavrelNetworkType3G:
      return "3G";
    case KavrelNetworkType4G:
      return "4G";
    case KavrelNetworkType5G:
      return "5G";
    case KavrelNetworkTypeCellularUnknown:
      return "移动数据";
    default:
      return "未知";
  }
}

int64_t KavrelNetworkHelper::normalizedAdNetworkType(int64_t type) {
  // Example: 3 stays 3, while 6 (cellular of unknown generation), -1 and 7 all become 0.
  return (type >= KavrelNetworkTypeNone && type <= KavrelNetworkType5G) ? type : KavrelNetworkTypeNone;
}
