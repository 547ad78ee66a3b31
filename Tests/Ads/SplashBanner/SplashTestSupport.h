/*
 * Helpers for splash controller tests. TestSplashController builds the real controller on a slot
 * made from kSlotId and a given display, and sends its loads to a FakeLoader. SplashListener turns
 * each listener callback into a short string appended to a shared Log. A test drives the
 * controller and the loader, then compares the Log with the expected sequence of callback names.
 */
#pragma once

#include <KavrelAdSDK/KavrelSplashAdListener.h>
#include <KavrelAdSDK/KavrelSplashAdSlot.h>

#include <memory>
#include <string>
#include <vector>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Sources/Ads/SplashBanner/KavrelSplashAdController.h"
#include "Sources/Ads/SplashBanner/KavrelSplashDisplay.h"

namespace kavrel::test::controller {

// A splash controller whose loads go to a fake loader.
class TestSplashController : public WithFakeLoader<KavrelSplashAdController> {
 public:
  // Every instance gets a slot built from kSlotId alone; the loader pointer and the display pass
  // straight to WithFakeLoader.
  TestSplashController(FakeLoader* loader, std::shared_ptr<KavrelSplashDisplay> display)
      : WithFakeLoader(loader, KavrelSplashAdSlot::builder()->withSlotId(kSlotId)->build(),
                       std::move(display)) {}
};

// Writes every listener call to a log.
struct SplashListener : KavrelSplashAdListener {
  explicit SplashListener(Log* log) : log(log) {}
  void onAdLoaded() override { log->push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    // Failure callbacks log the error code after a colon, so code 7 gives "loadFailed:7"; e is
    // read without a check, so callers must pass a non-null error.
    log->push_back("loadFailed:" + std::to_string(e->code()));
  }
  void onAdShow() override { log->push_back("show"); }
  void onAdShowFailed(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("showFailed:" + std::to_string(e->code()));
  }
  void onAdClicked() override { log->push_back("clicked"); }
  void onAdSkipped() override { log->push_back("skipped"); }
  void onAdClosed() override { log->push_back("closed"); }
  // The countdown value goes into the entry, for example "countdown:3", so each tick shows as its
  // own line in the Log.
  void onAdCountdown(int64_t s) override { log->push_back("countdown:" + std::to_string(s)); }
  void onRenderSuccess() override { log->push_back("rendered"); }
  void onRenderFail(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("renderFail:" + std::to_string(e->code()));
  }
  // Not owned: the Log must outlive the listener, since every callback writes through this
  // pointer.
  Log* log;
};

}  // namespace kavrel::test::controller
