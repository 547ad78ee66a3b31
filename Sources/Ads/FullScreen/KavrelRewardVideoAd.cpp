/*
 * Exposes the public reward-video ad as a thin front over a controller created from the slot in
 * its constructor, with every call forwarded to that controller, which holds all the state. Also
 * builds the reward item and reward verification result values and their readable descriptions.
 */
#include <KavrelAdSDK/KavrelRewardVideoAd.h>

#include "Sources/Ads/FullScreen/KavrelRewardVideoAdController.h"

KavrelRewardVideoAd::KavrelRewardVideoAd(std::shared_ptr<const KavrelRewardVideoAdSlot> slot)
    : controller_(KavrelRewardVideoAdController::create(std::move(slot))) {}

// The default destructor does not call destroy on the controller.
KavrelRewardVideoAd::~KavrelRewardVideoAd() = default;

void KavrelRewardVideoAd::setListener(const std::shared_ptr<KavrelRewardVideoAdListener>& listener) {
  controller_->setListener(listener);
}
void KavrelRewardVideoAd::load() { controller_->load(); }
void KavrelRewardVideoAd::showFromViewController(
    const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) {
  controller_->showFromViewController(viewController);
}
bool KavrelRewardVideoAd::isReady() const { return controller_->isReady(); }
bool KavrelRewardVideoAd::isShowing() const { return controller_->isShowing(); }
const std::string& KavrelRewardVideoAd::slotId() const { return controller_->slotId(); }
std::shared_ptr<const KavrelAdMeta> KavrelRewardVideoAd::getAdMeta() const { return controller_->adMeta(); }
void KavrelRewardVideoAd::destroy() { controller_->destroy(); }

std::shared_ptr<const KavrelRewardItem> KavrelRewardItem::create(std::string name, int64_t amount) {
  // Returned as a pointer to const, so the item cannot change after creation; the amount is kept
  // as given, negatives included.
  return std::shared_ptr<const KavrelRewardItem>(new KavrelRewardItem(std::move(name), amount));
}

std::string KavrelRewardItem::description() const {
  // Example: name "coin" and amount 10 give KavrelRewardItem{name='coin', amount=10}; the name is
  // inserted without escaping.
  return "KavrelRewardItem{name='" + name_ + "', amount=" + std::to_string(amount_) + "}";
}

KavrelRewardVerifyResult::KavrelRewardVerifyResult(std::shared_ptr<const KavrelRewardItem> item,
                                                   std::string transId, bool verified, Extra extra)
    : rewardItem_(std::move(item)),
      transId_(std::move(transId)),
      verified_(verified),
      extra_(std::move(extra)) {}

std::shared_ptr<const KavrelRewardVerifyResult> KavrelRewardVerifyResult::create(
    std::shared_ptr<const KavrelRewardItem> item, std::string transId, bool verified, Extra extra) {
  // Also handed out as a pointer to const, so the result stays as built.
  return std::shared_ptr<const KavrelRewardVerifyResult>(
      new KavrelRewardVerifyResult(std::move(item), std::move(transId), verified, std::move(extra)));
}

std::string KavrelRewardVerifyResult::description() const {
  std::string extra = "{";
  for (const auto& [key, value] : extra_) {
    // The separator is added only once something beyond the opening brace is present, so extra
    // {a:1, b:2} gives {a=1, b=2} and an empty extra gives {}; entries follow the container's
    // iteration order.
    extra += (extra.size() > 1 ? ", " : "") + key + "=" + value;
  }
  extra += "}";
  // A null reward item prints as (null), and the verified flag prints as YES or NO.
  return "KavrelRewardVerifyResult{rewardItem=" + (rewardItem_ ? rewardItem_->description() : "(null)") +
         ", transId='" + transId_ + "', verified=" + (verified_ ? "YES" : "NO") + ", extra=" + extra + "}";
}
