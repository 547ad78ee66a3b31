#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Ads/Controller/KavrelAdLoadController.h"

class KavrelAdMeta;
class KavrelBaseNativeAdData;
class KavrelError;

enum KavrelNativeAdControllerState : int64_t {
  KavrelNativeAdControllerStateIdle = 0,
  KavrelNativeAdControllerStateLoading = 1,
  KavrelNativeAdControllerStateLoaded = 2,
  KavrelNativeAdControllerStateDestroyed = 3,
};

// The base of the two native controllers: the shared load pipeline for a list of ads without any showing
// state, the "native_timeout", and the ad data objects handed to the publisher.
//
// States: IDLE -load-> LOADING -> LOADED (final for loading: one batch per controller) or back to IDLE on
// a failure; DESTROYED from any state, final. Render, show and click reports change no state.
//
// A success wraps every delivered ad into an ad data object with a renderer of its own (the subclass's
// `wrapAd`), keeps them, and queues `onAdLoaded`; from then on the controller relays what the ad data
// objects report. Destroy destroys every ad data object it made, also those the publisher still holds.
//
// Threads: `load`, `destroy`, `setListener` and the reads on any thread; the wrapping runs on the main
// queue and every publisher callback is queued to it. The list of ad data objects and the listener live
// under the machine's lock; no call out is made with it held.
class KavrelBaseNativeAdController : public KavrelAdLoadController {
 public:
  using AdDataList = std::vector<std::shared_ptr<KavrelBaseNativeAdData>>;

  void load();
  bool isLoading() const;
  int64_t adCount() const { return adCount_; }
  // Request, load, ad and slot ids and the ecpm of the first loaded ad.
  std::shared_ptr<const KavrelAdMeta> adMeta() const;
  // The ad data objects handed out (empty before a success and after destroy).
  AdDataList loadedNativeAds() const;
  void destroy();

  // The slot's or top-level "request_timeout", else "native_timeout" (5000 when missing); a
  // "native_timeout" of 0 or less means no controller time-out.
  int64_t loadTimeoutMs() const override;

 protected:
  KavrelBaseNativeAdController(std::string slotId, int64_t adCount);

  // One ad data object with its renderer and this controller as render callback.
  virtual std::shared_ptr<KavrelBaseNativeAdData> wrapAd(
      const std::shared_ptr<const KavrelAdResponseData>& ad) = 0;
  // The publisher's `onAdLoaded` with the wrapped objects (queued; see `postToListener`).
  virtual void deliverLoaded(const AdDataList& ads) = 0;
  // Drops the typed listener (inside the destroy step, under the lock).
  virtual void clearListenerLocked() = 0;

  void notifyLoaded(const KavrelAdLoadMachine::AdList& ads) override;
  std::optional<std::string> formatTimeoutKey() const override { return std::string("native_timeout"); }
  std::string destroyedWhileLoadingMessage() const override {
    return "Native ad controller destroyed while loading";
  }
  void loadStepLocked(KavrelAdLoadStep step) override;

  // Undoes the frequency record of the load that made `adData` after its render or show failed.
  void recoverFrequencyForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                 const std::shared_ptr<const KavrelError>& error);
  // Stamps now as the last ad show time for later requests.
  static void recordAdShow();
  // Destroys every ad data object handed out and forgets them.
  void clearLoadedNativeAds();

 private:
  const int64_t adCount_;
  AdDataList loadedAds_;  // under the machine's lock
};

// The listener half of a native controller for one listener protocol (`Listener`) and ad data class
// (`AdData`): the listener held weakly under the lock, and every publisher callback queued to the main
// queue under "<listener protocol>.<method>", reading the listener when it runs.
template <typename Listener, typename AdData>
class KavrelTypedNativeAdController : public KavrelBaseNativeAdController {
 public:
  // Held weakly; ignored once destroyed.
  void setListener(const std::shared_ptr<Listener>& listener) {
    machine().withLock([&](KavrelAdLoadMachine::Fields& f) {
      if (f.state != KavrelNativeAdControllerStateDestroyed) listener_ = listener;
    });
  }

 protected:
  using KavrelBaseNativeAdController::KavrelBaseNativeAdController;

  // "KavrelNativeTemplateAdListener" or "KavrelNativeSelfRenderAdListener".
  virtual const char* listenerProtocolName() const = 0;

  void postToListener(const char* method, std::function<void(Listener&)> call) {
    postPublisherCallback(std::string(listenerProtocolName()) + "." + method,
                          [call = std::move(call)](KavrelAdLoadController& self) {
                            auto& me = static_cast<KavrelTypedNativeAdController&>(self);
                            auto listener = me.machine().withLock(
                                [&](const KavrelAdLoadMachine::Fields&) { return me.listener_.lock(); });
                            if (listener) call(*listener);
                          });
  }
  void deliverLoaded(const AdDataList& ads) override {
    std::vector<std::shared_ptr<AdData>> typed;
    for (const auto& ad : ads) typed.push_back(std::static_pointer_cast<AdData>(ad));
    postToListener("onAdLoaded", [typed](Listener& l) { l.onAdLoaded(typed); });
  }
  void notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) override {
    postToListener("onAdLoadFailed", [error](Listener& l) { l.onAdLoadFailed(error); });
  }
  void clearListenerLocked() override { listener_.reset(); }

 private:
  std::weak_ptr<Listener> listener_;  // under the machine's lock
};
