/*
 * Builds the full-screen controller's shared behaviour on KavrelAdLoadController's state machine:
 * the states the load pipeline moves between, a weak publisher listener guarded by the machine's
 * lock, and publisher callbacks queued under "<protocol>.<method>" names. `load` hands straight to
 * `runLoad`. `showFromViewController` here only moves LOADED to SHOWING. `destroy` tears the load
 * down through `destroyLoad`, drops the listener, then uses the returned snapshot to report a show
 * that destroy cut short. Queued callbacks look the listener up through `publisherListener` when
 * they run, so a listener set or released after queuing is the one that counts.
 */
#include "Sources/Ads/Controller/KavrelBaseAdController.h"

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelAdMeta.h>

#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Tracking/KavrelAdLifecycleMonitor.h"

namespace {

// Sent as the error code with the show-failure report that `destroy` makes when it interrupts
// SHOWING.
constexpr int64_t kDestroyedErrorCode = -999;

// The four states the shared load pipeline is given; SHOWING and COMPLETED are not among them.
KavrelAdLoadStates fullScreenStates() {
  return KavrelAdLoadStates{KavrelAdControllerStateIdle, KavrelAdControllerStateLoading,
                            KavrelAdControllerStateLoaded, KavrelAdControllerStateDestroyed};
}

}  // namespace

KavrelBaseAdController::KavrelBaseAdController(std::string slotId)
    : KavrelAdLoadController(std::move(slotId), fullScreenStates()) {}

void KavrelBaseAdController::setListener(const std::shared_ptr<KavrelAdListener>& listener) {
  machine().withLock([&](KavrelAdLoadMachine::Fields& f) {
    // The check and the store share the lock that `destroy` takes to reset `listener_`, so a
    // listener set while destroy runs is either refused here or cleared there.
    if (f.state != KavrelAdControllerStateDestroyed) listener_ = listener;
  });
}

std::shared_ptr<KavrelAdListener> KavrelBaseAdController::listener() const {
  // `lock()` gives null once the publisher has released its listener; the controller never keeps
  // it alive.
  return machine().withLock([this](const KavrelAdLoadMachine::Fields&) { return listener_.lock(); });
}

void KavrelBaseAdController::load() { runLoad(); }

void KavrelBaseAdController::showFromViewController(
    const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) {
  if (!viewController) return;
  // Compare-and-set, so only a LOADED controller moves, and of two racing shows only one wins.
  machine().compareAndSetState(KavrelAdControllerStateLoaded, KavrelAdControllerStateShowing);
}

bool KavrelBaseAdController::isReady() const { return state() == KavrelAdControllerStateLoaded; }

bool KavrelBaseAdController::isShowing() const { return state() == KavrelAdControllerStateShowing; }

void KavrelBaseAdController::destroy() {
  // Holds a strong reference until destroy returns, when the controller is owned by a shared_ptr,
  // so a callback that drops the last owner cannot free it midway.
  auto keep = weak_from_this().lock();
  auto snapshot = destroyLoad();
  machine().withLock([this](KavrelAdLoadMachine::Fields&) { listener_.reset(); });
  // `previousState` is the state before DESTROYED, so a show is reported only when one was on
  // screen with a non-empty load id.
  if (snapshot.previousState == KavrelAdControllerStateShowing && snapshot.loadId &&
      !snapshot.loadId->empty()) {
    KavrelAdLifecycleMonitor::trackShowFailureWithAdType(
        monitorAdType(), KavrelAdLoadController::slotId(), snapshot.loadId,
        snapshot.loadedAds.empty() ? nullptr : snapshot.loadedAds.front(), kDestroyedErrorCode,
        std::string("Ad controller destroyed before show completed"));
  }
}

std::shared_ptr<const KavrelAdMeta> KavrelBaseAdController::adMeta() const { return machine().adMeta(true); }

void KavrelBaseAdController::onShowCompleted() { machine().setState(KavrelAdControllerStateCompleted); }

std::string KavrelBaseAdController::stringFromState(int64_t state) {
  switch (state) {
    case KavrelAdControllerStateIdle:
      return "IDLE";
    case KavrelAdControllerStateLoading:
      return "LOADING";
    case KavrelAdControllerStateLoaded:
      return "LOADED";
    case KavrelAdControllerStateShowing:
      return "SHOWING";
    case KavrelAdControllerStateCompleted:
      return "COMPLETED";
    case KavrelAdControllerStateDestroyed:
      return "DESTROYED";
    default:
      return "UNKNOWN";
  }
}

void KavrelBaseAdController::postToListener(std::string_view method,
                                            std::function<void(KavrelAdListener& listener)> call) {
  postPublisherCallback(
      listenerProtocolName() + "." + std::string(method),
      [call = std::move(call)](KavrelAdLoadController& self) {
        // `self` is the controller that queued the block, so the downcast holds.
        if (auto listener = static_cast<KavrelBaseAdController&>(self).publisherListener()) {
          call(*listener);
        }
      });
}

// The ads are not used; the publisher only learns that the load finished.
void KavrelBaseAdController::notifyLoaded(const KavrelAdLoadMachine::AdList& /*ads*/) {
  postToListener("onAdLoaded", [](KavrelAdListener& listener) { listener.onAdLoaded(); });
}

void KavrelBaseAdController::notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) {
  postToListener("onAdLoadFailed", [error](KavrelAdListener& listener) { listener.onAdLoadFailed(error); });
}
