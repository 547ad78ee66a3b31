#pragma once

#include <memory>

class KavrelBannerAd;
class KavrelBannerAdController;

// Library side of the public banner: wraps a given controller (the public `create` makes its own).
struct KavrelBannerAdInternal {
  // The ad, registered as the controller's ad object. Never null for a non-null controller.
  static std::shared_ptr<KavrelBannerAd> createWithController(
      std::shared_ptr<KavrelBannerAdController> controller);
};
