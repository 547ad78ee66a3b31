#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Sources/Core/Network/KavrelNetworkSnapshot.h"

namespace kavrel::platform::dispatch {
class Queue;
}
namespace kavrel::platform::services {
class NetworkPathMonitor;
struct NetworkPath;
}  // namespace kavrel::platform::services

// Keeps the latest snapshot from the system's network path monitor, updated on the serial queue
// "com.kavrel.sdk.network_path". Until the first update arrives (asynchronously) the snapshot is none.
//
// Threads: written on the monitor queue, read from any thread, both under the provider's lock. Owns the
// monitor (cancelled when the provider goes) and its queue; the monitor's handler holds the provider weakly.
class KavrelNetworkPathSnapshotProvider
    : public KavrelNetworkSnapshotProviding,
      public std::enable_shared_from_this<KavrelNetworkPathSnapshotProvider> {
 public:
  // A started provider. When the system refuses a monitor, it stays at none for its life (a warning is
  // logged in debug mode). Never null.
  static std::shared_ptr<KavrelNetworkPathSnapshotProvider> create();
  ~KavrelNetworkPathSnapshotProvider() override;

  std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot() override;

  // The snapshot a path gives: satisfied paths are available and validated, with type 1 over Wi-Fi, else 6
  // over cellular, else 0 (for example wired); other paths are none.
  static std::shared_ptr<const KavrelNetworkSnapshot> snapshotFromPath(
      const kavrel::platform::services::NetworkPath& path);

 private:
  KavrelNetworkPathSnapshotProvider() = default;
  void start();
  void update(const kavrel::platform::services::NetworkPath& path);

  std::mutex mutex_;
  std::shared_ptr<const KavrelNetworkSnapshot> snapshot_ = KavrelNetworkSnapshot::none();
  std::shared_ptr<kavrel::platform::services::NetworkPathMonitor> monitor_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> monitorQueue_;
};

// The current network state, from a replaceable provider (the path provider by default, created on first
// use), and the codes and names the requests use. Class methods; any thread. The provider reference sits
// behind a class lock that is not held while the provider is asked.
class KavrelNetworkHelper {
 public:
  // The current provider; the first call creates the path provider. Never null.
  static std::shared_ptr<KavrelNetworkSnapshotProviding> snapshotProvider();
  // Replaces the provider; after null the next `snapshotProvider()` creates a new path provider.
  static void setSnapshotProvider(std::shared_ptr<KavrelNetworkSnapshotProviding> provider);

  // The provider's snapshot, or none when it gives null. Never null.
  static std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot();
  static bool isNetworkAvailable();
  static bool isWifiConnected();
  static bool isMobileConnected();
  static bool isNetworkValidated();
  static int64_t networkType();
  static std::string networkTypeName();

  // 0 "无网络", 1 "WiFi", 2 "2G", 3 "3G", 4 "4G", 5 "5G", 6 "移动数据", anything else "未知".
  static std::string networkTypeNameForType(int64_t type);
  // The code itself for 0 to 5; 0 otherwise (cellular of unknown generation included).
  static int64_t normalizedAdNetworkType(int64_t type);

  KavrelNetworkHelper() = delete;
};
