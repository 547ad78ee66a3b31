#pragma once

#include <KavrelAdSDK/KavrelAdListener.h>

#include <cstdint>

// What the library tells a publisher about a splash ad: the base listener's calls plus the countdown.
// The splash sends onAdLoaded, onAdLoadFailed, onAdShow, onAdShowFailed, onAdClicked, onAdSkipped,
// onAdClosed, onAdCountdown, onRenderSuccess and onRenderFail; never onTimeout or the video calls.
//
// A splash ends itself when it closes (countdown or video end, skip, click): the click, skip and close of
// that moment still arrive, nothing after them. No onAdCountdown with 0 arrives, since the close follows
// it at once. Same threading and holding rules as KavrelAdListener.
class KavrelSplashAdListener : public KavrelAdListener {
 public:
  virtual void onTimeout() {}
  // Whole seconds left before the splash closes by itself.
  virtual void onAdCountdown(int64_t /*remainingSeconds*/) {}
};
