#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Sources/Ads/Controller/KavrelAdLoadController.h"

namespace kavrel::platform::ui {
class View;
}
class KavrelAdMeta;
class KavrelSplashAdListener;
class KavrelSplashAdSlot;
class KavrelSplashDisplay;
class KavrelSplashDisplayCallbackAdapter;

enum KavrelSplashAdControllerState : int64_t {
  KavrelSplashAdControllerStateIdle = 0,
  KavrelSplashAdControllerStateLoading = 1,
  KavrelSplashAdControllerStateLoaded = 2,
  KavrelSplashAdControllerStateShowing = 3,
  KavrelSplashAdControllerStateDestroyed = 4,
};

// The splash ad's controller: the shared load pipeline with the splash states and its "splash_timeout",
// the show preconditions, and the display's events turned into listener calls.
//
// States: IDLE -load-> LOADING -> LOADED (or back to IDLE on failure, time-out or refused gate);
// LOADED -show-> SHOWING; a show finding the slot disabled drops the ad (IDLE); a render failure goes
// back to IDLE (the object may load again); the ad's own close and `destroy` give DESTROYED, which is
// final.
//
// Listener calls run on the main queue. Load results, the show failure and onAdShow read the listener
// when they run and are dropped once DESTROYED. Display events are checked when they arrive and hold the
// listener until their turn; the click, skip and close of the closing turn are delivered after DESTROYED,
// the others are not. After a render failure the show's display callback is cut off: nothing of that show
// reaches the listener any more.
//
// Threads: `load`, `destroy`, `setListener` and the reads on any thread; show, pause and resume on the
// main thread. Fields live under the load machine's lock; no call out is made with it held.
class KavrelSplashAdController : public KavrelAdLoadController {
 public:
  // The display used when none is given; by default the template-based splash display
  // (KavrelSplashStrategy). A null maker means no display, in which case every show fails to render.
  using DisplayMaker = std::function<std::shared_ptr<KavrelSplashDisplay>()>;
  static void setDefaultDisplayMaker(DisplayMaker maker);

  static std::shared_ptr<KavrelSplashAdController> create(
      std::shared_ptr<const KavrelSplashAdSlot> slot, std::shared_ptr<KavrelSplashDisplay> display = nullptr);

  void setSplashListener(const std::shared_ptr<KavrelSplashAdListener>& listener);
  void load();
  void showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                       const std::shared_ptr<kavrel::platform::ui::View>& brandView);
  void onPause();
  void onResume();
  void destroy();
  bool isReady() const;
  bool isShowing() const;
  // Request, load, ad and slot ids; no ecpm.
  std::shared_ptr<const KavrelAdMeta> adMeta() const;
  const std::shared_ptr<KavrelSplashDisplay>& displayForTesting() const { return display_; }

  KavrelSplashAdController(std::shared_ptr<const KavrelSplashAdSlot> slot,
                           std::shared_ptr<KavrelSplashDisplay> display);

 protected:
  std::string monitorAdType() const override;
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;
  void notifyLoaded(const KavrelAdLoadMachine::AdList& ads) override;
  void notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  std::optional<std::string> formatTimeoutKey() const override { return std::string("splash_timeout"); }
  std::string destroyedWhileLoadingMessage() const override { return "Splash destroyed while loading"; }
  void loadStepLocked(KavrelAdLoadStep step) override;
  void didBeginLoad(const std::string& loadId) override;

 private:
  friend class KavrelSplashDisplayCallbackAdapter;

  // Display events (from the adapter of the current show).
  void handleShowSuccess();
  void handleRenderFailure(const std::shared_ptr<const KavrelError>& error);
  void handleClosed();
  // Checks now and again in the listener's turn; see the class comment.
  void deliverDisplayEvent(const char* method, std::function<void(KavrelSplashAdListener&)> call,
                           bool evenIfDestroyed);
  void postToListener(const char* method, std::function<void(KavrelSplashAdListener&)> call);
  void handleShowFailure(const std::shared_ptr<const KavrelError>& error,
                         const std::optional<std::string>& loadId,
                         const std::shared_ptr<const KavrelAdResponseData>& adData);
  // Whether the show result of `loadId` is reported now for the first time (then marks it).
  bool claimShowResult(const std::optional<std::string>& loadId);

  const std::shared_ptr<const KavrelSplashAdSlot> slot_;
  const std::shared_ptr<KavrelSplashDisplay> display_;
  // Under the machine's lock:
  std::weak_ptr<KavrelSplashAdListener> listener_;
  std::shared_ptr<KavrelSplashDisplayCallbackAdapter> displayCallback_;
  std::optional<std::string> showStartedLoadId_;
  std::optional<std::string> showResultLoadId_;
  // A show start without a result, seen by the destroy step.
  bool showPendingAtDestroy_ = false;
};
