#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Sources/Ads/Controller/KavrelAdLoadController.h"
#include "Sources/Ads/Controller/KavrelIAdProvider.h"

class KavrelAdListener;
class KavrelAdMeta;

// The states of a full-screen ad controller. Texts: see `KavrelBaseAdController::stringFromState`.
enum KavrelAdControllerState : int64_t {
  KavrelAdControllerStateIdle = 0,
  KavrelAdControllerStateLoading = 1,
  KavrelAdControllerStateLoaded = 2,
  KavrelAdControllerStateShowing = 3,
  KavrelAdControllerStateCompleted = 4,
  KavrelAdControllerStateDestroyed = 5,
};

// The base of the full-screen controllers (reward video, interstitial): the load pipeline of
// KavrelAdLoadController with the states above, the publisher listener, the first step of a show and
// destroy with its report. A format adds its loader entry (`requestAd`), its monitor ad type and its
// listener protocol name, and the show itself.
//
// States: load moves IDLE to LOADING (any other state ignores it); an accepted success gives LOADED, an
// accepted failure IDLE; show moves LOADED to SHOWING; `onShowCompleted` gives COMPLETED, which no load
// leaves, so one controller shows at most one ad; destroy gives DESTROYED, which is final.
//
// Publisher callbacks are named "<listener protocol>.<method>" ("KavrelRewardVideoAdListener.onAdLoaded")
// and follow KavrelAdLoadController's delivery: queued to the main queue, dropped once destroyed, read
// the listener when they run.
//
// Threads: `load`, `destroy`, `setListener` and the reads on any thread; `showFromViewController` on the
// main thread. The listener is held weakly, under the controller's lock.
class KavrelBaseAdController : public KavrelAdLoadController, public KavrelIAdProvider {
 public:
  // --- KavrelIAdProvider ---
  // Stores the listener weakly, unless destroyed.
  void setListener(const std::shared_ptr<KavrelAdListener>& listener) override;
  // The load pipeline; ignored (no callback) unless IDLE.
  void load() override;
  // With a view controller, LOADED becomes SHOWING; nothing else. The formats override it with the show.
  void showFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) override;
  bool isReady() const override;
  bool isShowing() const override;
  const std::string& slotId() const override { return KavrelAdLoadController::slotId(); }
  // DESTROYED from any state: the load task and time-out cancelled, the loaded ad and the listener
  // dropped, no publisher callback. Reports a show interrupted (SHOWING: -999 "Ad controller destroyed
  // before show completed") or a load interrupted (LOADING: -999 "Ad controller destroyed while loading",
  // stage "destroyed"). A repeated call does nothing.
  void destroy() override;

  // The request id, load id, ad id, slot id and ecpm of the loaded ad (ids absent before a load).
  std::shared_ptr<const KavrelAdMeta> adMeta() const;
  // COMPLETED, unless DESTROYED.
  void onShowCompleted();
  // The listener given to `setListener`, while it lives.
  std::shared_ptr<KavrelAdListener> listener() const;

  // "IDLE", "LOADING", "LOADED", "SHOWING", "COMPLETED", "DESTROYED"; "UNKNOWN" for any other value.
  static std::string stringFromState(int64_t state);

 protected:
  explicit KavrelBaseAdController(std::string slotId);

  // The listener protocol's name, the first half of every callback name ("KavrelRewardVideoAdListener").
  virtual std::string listenerProtocolName() const = 0;
  // The listener the callbacks go to; by default `listener()`.
  virtual std::shared_ptr<KavrelAdListener> publisherListener() const { return listener(); }
  // Queues `call` for the publisher listener as read when the block runs (nothing without one), under
  // the name "<listenerProtocolName>.<method>".
  void postToListener(std::string_view method, std::function<void(KavrelAdListener& listener)> call);

  // `onAdLoaded` and `onAdLoadFailed`.
  void notifyLoaded(const KavrelAdLoadMachine::AdList& ads) override;
  void notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) override;

 private:
  std::weak_ptr<KavrelAdListener> listener_;  // under the machine's lock
};
