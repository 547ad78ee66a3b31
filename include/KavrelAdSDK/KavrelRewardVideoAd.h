#pragma once

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class KavrelRewardVideoAdController;

namespace kavrel::platform::ui {
class ViewController;
}

// The reward of an ad: its name ("" when the ad names none) and amount. Immutable; any thread.
class KavrelRewardItem {
 public:
  static std::shared_ptr<const KavrelRewardItem> create(std::string name, int64_t amount);
  const std::string& name() const { return name_; }
  int64_t amount() const { return amount_; }
  // "KavrelRewardItem{name='…', amount=…}".
  std::string description() const;

 private:
  KavrelRewardItem(std::string name, int64_t amount) : name_(std::move(name)), amount_(amount) {}
  std::string name_;
  int64_t amount_;
};

// What `onRewardVerify` carries: the item, the ad's transaction id ("" when none), whether the reward was
// verified (always true: the reward is granted on the device) and extra values (always empty). Immutable.
class KavrelRewardVerifyResult {
 public:
  using Extra = std::map<std::string, std::string>;
  static std::shared_ptr<const KavrelRewardVerifyResult> create(std::shared_ptr<const KavrelRewardItem> item,
                                                                std::string transId, bool verified,
                                                                Extra extra);
  const std::shared_ptr<const KavrelRewardItem>& rewardItem() const { return rewardItem_; }
  const std::string& transId() const { return transId_; }
  bool verified() const { return verified_; }
  const Extra& extra() const { return extra_; }
  // "KavrelRewardVerifyResult{rewardItem=…, transId='…', verified=YES, extra={}}".
  std::string description() const;

 private:
  KavrelRewardVerifyResult(std::shared_ptr<const KavrelRewardItem> item, std::string transId, bool verified,
                           Extra extra);
  std::shared_ptr<const KavrelRewardItem> rewardItem_;
  std::string transId_;
  bool verified_;
  Extra extra_;
};

// The reward-video listener: KavrelAdListener and the reward, handed out at most once per show when the
// reward condition is reached, the template reports it or the video completes.
class KavrelRewardVideoAdListener : public KavrelAdListener {
 public:
  virtual void onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>& /*result*/) {}
};

// A reward-video ad: load, then show it full screen from a view controller. One object shows at most one
// ad. `load`, the queries and `destroy` may be called from any thread; `showFromViewController` on the main
// thread. Callbacks arrive on the main thread (see KavrelAdListener). Releasing the object ends its ad
// without further callbacks; keep it while the ad is on screen.
class KavrelRewardVideoAd {
 public:
  explicit KavrelRewardVideoAd(std::shared_ptr<const KavrelRewardVideoAdSlot> slot);
  ~KavrelRewardVideoAd();
  KavrelRewardVideoAd(const KavrelRewardVideoAd&) = delete;
  KavrelRewardVideoAd& operator=(const KavrelRewardVideoAd&) = delete;

  // Held weakly; ignored once destroyed.
  void setListener(const std::shared_ptr<KavrelRewardVideoAdListener>& listener);
  // Accepted only before the first load; otherwise ignored without a callback.
  void load();
  void showFromViewController(const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  bool isReady() const;
  bool isShowing() const;
  const std::string& slotId() const;
  // Request id, load id, ad id, slot id and ecpm of the current load.
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void destroy();

 private:
  std::shared_ptr<KavrelRewardVideoAdController> controller_;
};
