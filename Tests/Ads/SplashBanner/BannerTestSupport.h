/*
 * Sets up banner controller tests around a fake loader. The BannerHarness constructor installs
 * test hooks for monitor events, fired URLs and view visibility, marks the SDK initialized and
 * registers the built-in templates. It then wires a TestBannerController to the FakeLoader behind
 * the public KavrelBannerAd with a recording listener, and makes a window with the host view
 * controller key and visible. Tests answer entries of loader.requests with makeBannerAd results,
 * then run or advance env so queued work and timers fire. The listener, URL reporter and track
 * handler write into log, urls and events, which take, hits and count read back.
 */
#pragma once

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelBannerAd.h>
#include <KavrelAdSDK/KavrelBannerAdListener.h>
#include <KavrelAdSDK/KavrelBannerAdSlot.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Sources/Ads/SplashBanner/KavrelBannerAdController.h"
#include "Sources/Ads/SplashBanner/KavrelBannerAdInternal.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Template/Strategies/KavrelBuiltInTemplateStrategies.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Sources/Tracking/KavrelTrackEngine.h"

// A banner whose loads (first and refreshes) go to a fake loader, wrapped in its public object, a
// recording listener, and a window with a host view controller to mount it in.
namespace kavrel::test::banner {

using controller::FakeLoader;
using controller::Log;

// The loader is passed as a pointer. In BannerHarness the loader member is declared before the
// controller, so it is destroyed after it.
class TestBannerController : public controller::WithFakeLoader<KavrelBannerAdController> {
 public:
  TestBannerController(std::shared_ptr<const KavrelBannerAdSlot> slot, FakeLoader* loader)
      : WithFakeLoader(loader, std::move(slot)) {}
};

struct BannerListener : KavrelBannerAdListener {
  // The log is not owned; in the harness it points at BannerHarness::log.
  explicit BannerListener(Log* log) : log(log) {}
  void onAdLoaded(const std::shared_ptr<KavrelBannerAd>& ad) override { push("loaded", ad); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("loadFailed:" + std::to_string(e->code()));
  }
  void onAdShow(const std::shared_ptr<KavrelBannerAd>& ad) override { push("show", ad); }
  void onAdClicked(const std::shared_ptr<KavrelBannerAd>& ad) override { push("clicked", ad); }
  void onAdClosed(const std::shared_ptr<KavrelBannerAd>& ad) override { push("closed", ad); }
  void onAdDestroyed(const std::shared_ptr<KavrelBannerAd>& ad) override { push("destroyed", ad); }
  void onAdRefreshed(const std::shared_ptr<KavrelBannerAd>& ad) override { push("refreshed", ad); }
  void onAdRefreshFailed(const std::shared_ptr<const KavrelError>& e) override {
    log->push_back("refreshFailed:" + std::to_string(e->code()));
  }
  void push(const char* what, const std::shared_ptr<KavrelBannerAd>& ad) {
    // A callback with a null ad is logged with a suffix, e.g. "loaded(no ad)", so tests can tell
    // it apart from a normal one.
    log->push_back(ad ? what : std::string(what) + "(no ad)");
  }
  Log* log;
};

struct AdSpec {
  std::string adId = "ad-1";
  int64_t creativeType = 3;  // code-built unless a test asks for another renderer
  std::optional<bool> serverAutoRefresh;
  std::optional<int64_t> serverIntervalSec;
  int64_t expireMs = 0;
  std::optional<std::string> htmlUrl;
  std::optional<std::string> htmlSnippet;
  std::string clickUrl = "https://click.kavrel.example/c";
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> source;
  std::optional<std::string> cta;
  std::optional<std::string> templateNumber;
};

// Starts from the defaults and applies one edit. Example: adSpec([](AdSpec& s){ s.adId = "ad-2";
// }) yields ad-2 with every other field at its default.
inline AdSpec adSpec(const std::function<void(AdSpec&)>& change) {
  AdSpec spec;
  change(spec);
  return spec;
}

// These are the same URL forms makeBannerAd puts into tracking, so hits(impressionURL(id)) counts
// the impressions fired for that ad exactly.
inline std::string impressionURL(const std::string& adId) { return "https://t.kavrel.example/imp/" + adId; }
inline std::string clickURL(const std::string& adId) { return "https://t.kavrel.example/click/" + adId; }

inline std::shared_ptr<const KavrelAdResponseData> makeBannerAd(const AdSpec& spec = {}) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = spec.adId;
  base.requestId = "req-" + spec.adId;
  base.adType = 2;
  // expireMs defaults to 0 and is copied unchanged into the base info.
  base.expireTime = spec.expireMs;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = spec.creativeType;
  // The model derives a banner's creative type from what the material carries.
  if (spec.creativeType == 3) material.videoUrl = "https://media.kavrel.example/v.mp4";
  // Types 1 and 2 get an image URL and type 3 a video URL; any other type gets neither.
  if (spec.creativeType == 1 || spec.creativeType == 2)
    material.imageUrl = "https://media.kavrel.example/i.png";
  material.htmlUrl = spec.htmlUrl;
  material.htmlSnippet = spec.htmlSnippet;
  material.title = spec.title;
  material.adDescription = spec.description;
  material.source = spec.source;
  fields.material = KavrelAdResponseMaterial::create(material);
  KavrelAdResponseConfig::Fields config;
  // A config is always attached here, with absent fields wherever the spec leaves the server
  // values unset.
  config.autoRefreshEnabled = spec.serverAutoRefresh;
  config.refreshIntervalSec = spec.serverIntervalSec;
  fields.config = KavrelAdResponseConfig::create(config);
  KavrelAdResponseClickInfo::Fields click;
  click.clickType = "browser";
  click.clickUrl = spec.clickUrl;
  fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  // Both CTA info and template info are attached only when the spec sets them.
  if (spec.cta) fields.ctaInfo = KavrelAdResponseCtaInfo::create(spec.cta);
  if (spec.templateNumber)
    fields.templateInfo = KavrelAdResponseTemplateInfo::create(spec.templateNumber, {});
  fields.adTracking = KavrelAdTracking::trackingWithImpressionURLs({impressionURL(spec.adId)},
                                                                   {clickURL(spec.adId)}, {}, {}, {}, {}, {});
  // The receive time is stamped from the dispatch clock at the moment of this call, not when a
  // request is answered.
  fields.responseReceivedAtMs = kavrel::platform::dispatch::clock().nowMs();
  return KavrelAdResponseData::create(fields);
}

// The environment, a banner with the fake loader, the URLs fired, the listener log and a mounted host.
struct BannerHarness {
  // The hooks are installed before the controller and ad are created, so they are in place from
  // the first call. A null slot gets a default one with kSlotId.
  explicit BannerHarness(std::shared_ptr<const KavrelBannerAdSlot> slot = nullptr) {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          events.push_back({key, params});
        });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    KavrelTrackEngine::setURLReporterForTesting(
        [this](const std::string& url, std::shared_ptr<KavrelTrackCallback>) { urls.push_back(url); });
    KavrelExposureDetector::setVisibilityEvaluatorForTesting(
        [this](const std::shared_ptr<kavrel::platform::ui::View>& view, double) {
          // A view counts as visible only when the flag is set, the view is non-null and it is in
          // a window. Removing it from its superview therefore hides it even with visible true.
          return visible && view && view->window();
        });
    KavrelBuiltInTemplateStrategies::registerAll();
    if (!slot) slot = KavrelBannerAdSlot::builder()->withSlotId(controller::kSlotId)->build();
    controller = std::make_shared<TestBannerController>(slot, &loader);
    ad = KavrelBannerAdInternal::createWithController(controller);
    ad->setListener(listener);
    window = kavrel::platform::ui::Window::create();
    window->setRootViewController(host);
    window->makeKeyAndVisible();
  }
  // Only the URL reporter and the visibility evaluator are cleared here.
  ~BannerHarness() {
    KavrelTrackEngine::setURLReporterForTesting({});
    KavrelExposureDetector::setVisibilityEvaluatorForTesting({});
  }

  // Loads, answers the first request with `spec` and runs the queue.
  void loadWith(const AdSpec& spec = {}) {
    ad->load();
    // Answers the newest request, so it needs load to have produced at least one request.
    loader.requests.back().success({makeBannerAd(spec)});
    env.runUntilIdle();
  }
  void mount() {
    host->view()->addSubview(ad->bannerView());
    env.runUntilIdle();
  }
  // Loaded, mounted and exposed (1 s visible, checked every 200 ms), the log cleared.
  void showWith(const AdSpec& spec = {}) {
    // This requires a fresh harness: loadWith answers whatever request is last.
    loadWith(spec);
    mount();
    env.advanceBy(1200);
    // The log is emptied so later checks see only events after exposure.
    take();
  }
  Log take() {
    env.runUntilIdle();
    // Runs the queue first so pending callbacks land in the log, then returns the log and leaves
    // it empty.
    return std::exchange(log, {});
  }
  // Exact string match on the full URL, not a substring.
  size_t hits(const std::string& url) const { return std::count(urls.begin(), urls.end(), url); }
  size_t count(const std::string& key) const {
    size_t n = 0;
    // Matches on the event key only; params are ignored.
    for (const auto& event : events) n += event.first == key ? 1 : 0;
    return n;
  }
  // Returns an empty string when the ad meta carries no ad id.
  std::string adId() const { return ad->getAdMeta()->adId().value_or(""); }

  TestEnvironment env;
  FakeLoader loader;
  Log log;
  std::vector<std::string> urls;
  std::vector<std::pair<std::string, nlohmann::json>> events;
  bool visible = true;
  std::shared_ptr<BannerListener> listener = std::make_shared<BannerListener>(&log);
  std::shared_ptr<TestBannerController> controller;
  std::shared_ptr<KavrelBannerAd> ad;
  // The host exists from construction; the window is made in the constructor and shows this
  // controller's view.
  std::shared_ptr<kavrel::platform::ui::ViewController> host = kavrel::platform::ui::ViewController::create();
  std::shared_ptr<kavrel::platform::ui::Window> window;
};

}  // namespace kavrel::test::banner
