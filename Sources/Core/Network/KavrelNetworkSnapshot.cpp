/*
 * Makes snapshots and keeps the single none snapshot.
 */
#include "Sources/Core/Network/KavrelNetworkSnapshot.h"

std::shared_ptr<const KavrelNetworkSnapshot> KavrelNetworkSnapshot::create(bool networkAvailable,
                                                                           bool wifiConnected,
                                                                           bool mobileConnected,
                                                                           bool networkValidated,
                                                                           int64_t networkType) {
  // Plain new is used because the constructor is private, and make_shared can't reach it.
  return std::shared_ptr<const KavrelNetworkSnapshot>(new KavrelNetworkSnapshot(
      networkAvailable, wifiConnected, mobileConnected, networkValidated, networkType));
}

std::shared_ptr<const KavrelNetworkSnapshot> KavrelNetworkSnapshot::none() {
  // Created once, with thread-safe initialization, and never freed, so every call returns the same
  // object and it stays valid even during static destruction.
  static const auto* shared = new std::shared_ptr<const KavrelNetworkSnapshot>(
      create(false, false, false, false, KavrelNetworkTypeNone));
  return *shared;
}
