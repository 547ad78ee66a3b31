#pragma once

#include <cstdint>
#include <memory>

// Network type codes. The path monitor produces only none, Wi-Fi and cellular of unknown generation; the
// generations exist for the names and for the request's network type field.
enum KavrelNetworkType : int64_t {
  KavrelNetworkTypeNone = 0,
  KavrelNetworkTypeWifi = 1,
  KavrelNetworkType2G = 2,
  KavrelNetworkType3G = 3,
  KavrelNetworkType4G = 4,
  KavrelNetworkType5G = 5,
  KavrelNetworkTypeCellularUnknown = 6,
};

// The network state at one moment. Immutable; any thread.
class KavrelNetworkSnapshot {
 public:
  static std::shared_ptr<const KavrelNetworkSnapshot> create(bool networkAvailable, bool wifiConnected,
                                                             bool mobileConnected, bool networkValidated,
                                                             int64_t networkType);
  // No network: every flag false, type 0.
  static std::shared_ptr<const KavrelNetworkSnapshot> none();

  bool isNetworkAvailable() const { return networkAvailable_; }
  bool isWifiConnected() const { return wifiConnected_; }
  bool isMobileConnected() const { return mobileConnected_; }
  // Equal to availability: no separate validation is made.
  bool isNetworkValidated() const { return networkValidated_; }
  int64_t networkType() const { return networkType_; }

 private:
  KavrelNetworkSnapshot(bool networkAvailable, bool wifiConnected, bool mobileConnected,
                        bool networkValidated, int64_t networkType)
      : networkAvailable_(networkAvailable),
        wifiConnected_(wifiConnected),
        mobileConnected_(mobileConnected),
        networkValidated_(networkValidated),
        networkType_(networkType) {}

  const bool networkAvailable_;
  const bool wifiConnected_;
  const bool mobileConnected_;
  const bool networkValidated_;
  const int64_t networkType_;
};

// Something that knows the current network state.
class KavrelNetworkSnapshotProviding {
 public:
  virtual ~KavrelNetworkSnapshotProviding() = default;
  // The latest snapshot; null counts as none. Called from any thread.
  virtual std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot() = 0;
};
