// A publisher's program written against the publisher's header and the platform layer alone (the host's
// system, as UIKit is an app's). It implements every listener protocol and privacy answer, reads every
// field a native ad hands out, loads each format once and hears each refuse to load before the library is
// initialised, and finds the library's two images in the resource bundle copied beside it. Any type a
// public header hands out without defining it fails the build; a missing image or callback fails the run.
// Prints "KavrelAdSDK <version>" and nothing else on success; the reasons for a failure go to stderr.
#include <KavrelAdSDK/KavrelAdSDK.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

namespace {

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;

using Error = std::shared_ptr<const KavrelError>;

// What the callbacks told; the run checks it.
struct Heard {
  // A set compares which formats failed and with which code, regardless of the order the callbacks
  // arrive in. A repeated failure of the same format with the same code collapses into one entry.
  std::set<std::string> loadFailures;  // "<format> <code>"
  // Text from every other callback, in arrival order.
  std::vector<std::string> other;
};
// A single global shared by all the listeners and by main.
Heard heard;

void note(const std::string& what) { heard.other.push_back(what); }
void loadFailed(const std::string& format, const Error& error) {
  // A null error records code 0, for example "banner 0". That entry cannot match the expected set,
  // so the run fails.
  heard.loadFailures.insert(format + " " + std::to_string(error ? error->code() : 0));
}

// Every field of a native ad, as a publisher lays it out.
std::string describe(const KavrelBaseNativeAdData& ad) {
  // Calls every accessor, so any returned type that a public header only declares breaks the
  // build.
  std::string text = ad.description() + " " + ad.adId() + ad.title() + ad.adDescription() + ad.imageUrl() +
                     ad.iconUrl() + ad.ctaText() + ad.clickUrl() + ad.source() + ad.materialType() +
                     ad.videoUrl() + ad.interactionType() + ad.videoCoverUrl();
  // The ecpm figure is appended only when the ad carries one.
  if (const std::optional<int64_t> ecpm = ad.ecpm()) text += " ecpm=" + std::to_string(*ecpm);
  for (const std::string& url : ad.imageList()) text += " " + url;
  text += " video=" + std::to_string(ad.videoWidth()) + "x" + std::to_string(ad.videoHeight());
  text += ad.isExpired() ? " expired" : "";
  // Null images are skipped, and a missing url or mime type adds empty text.
  auto addImage = [&text](const std::shared_ptr<const KavrelImage>& image) {
    if (!image) return;
    text += " " + image->url().value_or("") + " " + std::to_string(image->width()) + "x" +
            std::to_string(image->height()) + " " + image->mimeType().value_or("") + " " +
            image->description();
  };
  addImage(ad.image());
  addImage(ad.icon());
  for (const auto& image : ad.images()) addImage(image);
  text += " at " + std::to_string(ad.videoCurrentPositionMs()) + "/" + std::to_string(ad.videoDurationMs());
  return text;
}

// --- the publisher's listeners, one per protocol ----------------------------------------------------

class VideoListener final : public KavrelNativeVideoListener {
 public:
  using Ad = std::shared_ptr<KavrelBaseNativeAdData>;
  // Every video callback notes the event together with the ad id.
  void onVideoLoad(const Ad& ad) override { note("video load " + ad->adId()); }
  void onVideoStart(const Ad& ad) override { note("video start " + ad->adId()); }
  void onVideoPause(const Ad& ad) override { note("video pause " + ad->adId()); }
  void onVideoResume(const Ad& ad) override { note("video resume " + ad->adId()); }
  void onVideoProgress(const Ad& ad, int64_t currentMs, int64_t durationMs) override {
    note("video " + std::to_string(currentMs) + "/" + std::to_string(durationMs) + " " + ad->adId());
  }
  void onVideoComplete(const Ad& ad) override { note("video complete " + ad->adId()); }
  void onVideoError(const Ad& ad, const Error& error) override { note(ad->adId() + error->description()); }
};

// Overrides nothing and is still instantiated later. This compiles only if every method of
// KavrelDownloadListener has a default body.
class DownloadListener final : public KavrelDownloadListener {};

// The calls every full-screen and splash listener shares.
template <typename Base>
class AdListener : public Base {
 public:
  // format_ prefixes every note and every load-failure key, so it must match the names in main's
  // expected set, for example "reward 20001".
  explicit AdListener(std::string format) : format_(std::move(format)) {}
  void onAdLoaded() override { note(format_ + " loaded"); }
  // Load failures go to the set that main waits on; every other call goes to the free-form notes.
  void onAdLoadFailed(const Error& error) override { loadFailed(format_, error); }
  void onAdShow() override { note(format_ + " show"); }
  void onAdShowFailed(const Error& error) override { note(format_ + error->message()); }
  void onAdClicked() override { note(format_ + " clicked"); }
  void onAdClosed() override { note(format_ + " closed"); }
  void onAdSkipped() override { note(format_ + " skipped"); }
  void onVideoPlayStart() override { note(format_ + " video start"); }
  void onVideoPlayComplete() override { note(format_ + " video complete"); }
  void onVideoPlayError(const Error& error) override { note(format_ + error->message()); }
  void onRenderSuccess() override { note(format_ + " rendered"); }
  void onRenderFail(const Error& error) override { note(format_ + error->message()); }

 protected:
  const std::string format_;
};

class RewardListener final : public AdListener<KavrelRewardVideoAdListener> {
 public:
  RewardListener() : AdListener("reward") {}
  void onRewardVerify(const std::shared_ptr<const KavrelRewardVerifyResult>& result) override {
    // Notes the reward item's name and amount, the transaction id, "+" or "-" for verified, and
    // the size of extra.
    const auto& item = result->rewardItem();
    note(item->name() + std::to_string(item->amount()) + result->transId() +
         (result->verified() ? "+" : "-") + std::to_string(result->extra().size()) + result->description() +
         item->description());
  }
};

class InterstitialListener final : public AdListener<KavrelInterstitialAdListener> {
 public:
  InterstitialListener() : AdListener("interstitial") {}
};

class SplashListener final : public AdListener<KavrelSplashAdListener> {
 public:
  SplashListener() : AdListener("splash") {}
  void onTimeout() override { note("splash timeout"); }
  // Notes the remaining whole seconds, for example "splash 3".
  void onAdCountdown(int64_t remainingSeconds) override {
    note("splash " + std::to_string(remainingSeconds));
  }
};

class BannerListener final : public KavrelBannerAdListener {
 public:
  using Ad = std::shared_ptr<KavrelBannerAd>;
  void onAdLoaded(const Ad& ad) override {
    // The banner's view goes into the publisher's layout.
    if (auto view = ad->bannerView()) ui::View::create()->addSubview(view);
    note("banner loaded " + ad->slotId() + (ad->isReady() ? " ready" : "") + (ad->isShowing() ? " on" : ""));
  }
  void onAdLoadFailed(const Error& error) override { loadFailed("banner", error); }
  void onAdShow(const Ad& ad) override { note("banner show " + ad->slotId()); }
  void onAdClicked(const Ad& ad) override { note("banner clicked " + ad->slotId()); }
  void onAdClosed(const Ad& ad) override { note("banner closed " + ad->slotId()); }
  void onAdDestroyed(const Ad& ad) override { note("banner destroyed " + ad->slotId()); }
  void onAdRefreshed(const Ad& ad) override {
    // Pauses and then resumes refreshing on each refresh, which calls both controls.
    ad->pauseRefresh();
    ad->resumeRefresh();
  }
  void onAdRefreshFailed(const Error& error) override { note("banner " + error->message()); }
};

class NativeTemplateListener final : public KavrelNativeTemplateAdListener {
 public:
  using Ad = std::shared_ptr<KavrelNativeTemplateAdData>;
  // For each loaded ad, notes its fields, attaches listeners and asks for rendering with "40010".
  // The result of rendering arrives in onNativeRenderSuccess or onNativeRenderFail.
  void onAdLoaded(const std::vector<Ad>& ads) override {
    for (const auto& ad : ads) {
      note(describe(*ad) + " template " + ad->templateId().value_or("none"));
      ad->setVideoListener(std::make_shared<VideoListener>());
      ad->setDownloadListener(std::make_shared<DownloadListener>());
      ad->renderWithTemplateId("40010");
    }
  }
  void onAdLoadFailed(const Error& error) override { loadFailed("native template", error); }
  void onNativeRenderSuccess(const Ad& ad) override {
    // The ad's view is added only when the ad reports itself rendered.
    if (ad->isRendered()) ui::View::create()->addSubview(ad->adView());
  }
  void onNativeRenderFail(const Ad& ad, const Error& error) override { note(ad->adId() + error->message()); }
  void onAdShow(const Ad& ad) override {
    // When shown, the ad's video is muted and played; a click pauses it and a close destroys the
    // ad.
    ad->setVideoMuted(true);
    ad->playVideo();
  }
  void onAdShowFailed(const Ad& ad, const Error& error) override { note(ad->adId() + error->message()); }
  void onAdClicked(const Ad& ad) override { ad->pauseVideo(); }
  void onAdClosed(const Ad& ad) override { ad->destroy(); }
  void onAdCreativeClicked(const Ad& ad) override { note("creative " + ad->adId()); }
};

class NativeSelfRenderListener final : public KavrelNativeSelfRenderAdListener {
 public:
  using Ad = std::shared_ptr<KavrelNativeSelfRenderAdData>;
  void onAdLoaded(const std::vector<Ad>& ads) override {
    for (const auto& ad : ads) {
      note(describe(*ad));
      // The publisher's own views, or the library's default one.
      auto own = ui::View::create();
      auto button = ui::View::create();
      own->addSubview(button);
      // registerView receives the container, a list holding the button, and an empty list.
      ad->registerView(own, {button}, {});
      ad->bindVideoInView(ui::View::create());
      // Sets a listener only when the ad has none yet.
      if (!ad->videoListener()) ad->setVideoListener(std::make_shared<VideoListener>());
      if (!ad->downloadListener()) ad->setDownloadListener(std::make_shared<DownloadListener>());
      // Falls back to the library's default view when the ad has no title.
      if (ad->title().empty()) ui::View::create()->addSubview(ad->renderDefaultView());
    }
  }
  void onAdLoadFailed(const Error& error) override { loadFailed("native self-render", error); }
  void onAdShow(const Ad& ad) override { note("self-render show " + ad->adId()); }
  void onAdShowFailed(const Ad& ad, const Error& error) override { note(ad->adId() + error->message()); }
  void onAdClicked(const Ad& ad) override { note("self-render clicked " + ad->adId()); }
  void onAdClosed(const Ad& ad) override { ad->destroy(); }
  void onAdCreativeClicked(const Ad& ad) override {
    note("creative " + ad->adId() + std::to_string(ad->isDestroyed()));
  }
};

class InitCallback final : public KavrelInitCallback {
 public:
  void onSuccess() override { note("started"); }
  void onFailed(const Error& error) override { note(error->description()); }
};

class BuyerIdCallback final : public KavrelBuyerIdCallback {
 public:
  void onSuccess(const std::string& buyerId) override { note(buyerId); }
  void onFailed(const Error& error) override { note(error->description()); }
};

class PrivacyProvider final : public KavrelPrivacyProvider {
 public:
  // Answers every privacy question, allowing only IDFV collection. Every identifier is empty,
  // while location returns a value even though collecting it is refused.
  std::optional<bool> canCollectIdfv() override { return true; }
  std::optional<std::string> idfv() override { return std::nullopt; }
  std::optional<bool> canCollectIdfa() override { return false; }
  std::optional<std::string> idfa() override { return std::nullopt; }
  std::optional<bool> canCollectCaid() override { return false; }
  std::optional<std::string> caid() override { return std::nullopt; }
  std::optional<std::string> caidVersion() override { return std::nullopt; }
  std::optional<bool> canCollectLocation() override { return false; }
  std::optional<KavrelLocation> location() override { return KavrelLocation(0, 0); }
  std::optional<bool> canCollectCarrierInfo() override { return false; }
  std::optional<bool> canCollectSensorData() override { return false; }
};

int fail(const std::string& why) {
  // Writes the reason to stderr with a "consumer:" prefix and returns 1, so main can return the
  // call's result directly.
  std::fprintf(stderr, "consumer: %s\n", why.c_str());
  return 1;
}

// The library's images, from the resource bundle the build copied beside the program.
bool checkImages() {
  // Looks for KavrelAdSDK.bundle in the main bundle and checks its identifier. Each named image
  // must then load with a positive width and height.
  const auto main = foundation::Bundle::mainBundle();
  const auto path = main->pathForResource("KavrelAdSDK", "bundle");
  if (!path) {
    fail("no KavrelAdSDK.bundle beside the program in " + main->bundlePath().string());
    return false;
  }
  const auto bundle = foundation::Bundle::bundleWithPath(*path);
  if (!bundle || bundle->bundleIdentifier() != "com.kavrel.sdk.resources") {
    fail(path->string() + " is not the library's resource bundle");
    return false;
  }
  // The loop keeps going after a miss, so every missing image is reported before the function
  // returns false.
  bool found = true;
  for (const char* name : {"kavrel_default_app_icon", "kavrel_splash_shake"}) {
    const auto image = ui::Image::imageNamed(name, *path);
    if (!image || image->size().width <= 0 || image->size().height <= 0) {
      fail(std::string("the image ") + name + " is missing from " + path->string());
      found = false;
    }
  }
  return found;
}

}  // namespace

int main() {
  // Runs in a fixed order: build the configuration, check the version, images and SKAdNetwork,
  // silence the logger, load every format, then check, start the library and destroy.
  auto config = KavrelSdkConfig::builderWithAppId("consumer-app", "consumer-key")
                    ->withPrivacyProvider(std::make_shared<PrivacyProvider>())
                    ->withUserInfo(KavrelUserInfo::builder()->withUserId("u1")->addInterest("games")->build())
                    ->build();
  if (!config || config->appId() != "consumer-app") return fail("the configuration was not built");
  const std::string version = KavrelSdk::sharedInstance()->version();
  if (version.empty()) return fail("the library reports no version");
  if (!checkImages()) return 1;
  // An empty list of identifiers must count as declared.
  if (!KavrelSKAdNetwork::containsRequiredNetworkIdentifiers({}, foundation::Bundle::mainBundle()))
    return fail("an empty identifier list is not declared");
  // Swallows the library's log output, so stdout holds only the version line on success.
  KavrelLogger::setOutputHandler([](int64_t, const std::string&, const std::string&) {});

  // Each format once, before the library is initialised: every load is refused with 20001, on the main
  // queue, through the listener the publisher set.
  auto reward = std::make_shared<RewardListener>();
  auto interstitial = std::make_shared<InterstitialListener>();
  auto splash = std::make_shared<SplashListener>();
  auto banner = std::make_shared<BannerListener>();
  auto nativeTemplate = std::make_shared<NativeTemplateListener>();
  auto selfRender = std::make_shared<NativeSelfRenderListener>();

  // Each ad gets its listener before load, so the refusal reaches the publisher's listener.
  KavrelRewardVideoAd rewardAd(KavrelRewardVideoAdSlot::builder()->withSlotId("reward_slot")->build());
  rewardAd.setListener(reward);
  rewardAd.load();
  KavrelInterstitialAd interstitialAd(KavrelInterstitialAdSlot::builder()
                                          ->withSlotId("interstitial_slot")
                                          ->withDisplayMode(KavrelInterstitialDisplayModeDialog)
                                          ->build());
  interstitialAd.setListener(interstitial);
  interstitialAd.load();
  KavrelSplashAd splashAd(KavrelSplashAdSlot::builder()
                              ->withSlotId("splash_slot")
                              ->withExpressViewAcceptedWidth(390, 844)
                              ->build());
  splashAd.setListener(splash);
  splashAd.load();
  auto bannerAd = KavrelBannerAd::create(KavrelBannerAdSlot::builder()->withSlotId("banner_slot")->build());
  bannerAd->setListener(banner);
  bannerAd->load();
  KavrelNativeTemplateAd templateAd(
      KavrelNativeTemplateAdSlot::builder()->withSlotId("native_slot")->withAdCount(2)->build());
  templateAd.setListener(nativeTemplate);
  templateAd.load();
  KavrelNativeSelfRenderAd selfRenderAd(
      KavrelNativeSelfRenderAdSlot::builder()->withSlotId("self_render_slot")->build());
  selfRenderAd.setListener(selfRender);
  selfRenderAd.load();

  const std::set<std::string> expected = {"reward 20001",          "interstitial 20001",
                                          "splash 20001",          "banner 20001",
                                          "native template 20001", "native self-render 20001"};
  // Pumps the main queue until all six refusals have been heard. The check after it reports the
  // entries heard if the set still differs.
  dispatch::MainQueue::shared().runUntil([&] { return heard.loadFailures == expected; });
  if (heard.loadFailures != expected) {
    std::string got;
    for (const auto& failure : heard.loadFailures) got += " [" + failure + "]";
    return fail("the load failures heard were" + got);
  }
  // What a publisher does with an ad that loaded; after a failed load there is nothing to show.
  if (rewardAd.isReady() || interstitialAd.isShowing() || splashAd.isReady() || templateAd.isLoading())
    return fail("an ad that failed to load reports itself ready");
  if (auto meta = rewardAd.getAdMeta(); meta && meta->adId()) note(meta->description());
  // These show calls are guarded by readiness, so they do not run after refused loads, yet each
  // one still has to compile.
  if (interstitialAd.isReady()) interstitialAd.showFromViewController(ui::ViewController::create());
  if (rewardAd.isReady()) rewardAd.showFromViewController(ui::ViewController::create());
  if (splashAd.isReady()) splashAd.showInContainer(ui::View::create(), ui::View::create());
  // Starts the library and asks for the buyer id only after the refused loads. runUntilIdle
  // delivers both callbacks.
  KavrelSdk::sharedInstance()->startWithCallback(std::make_shared<InitCallback>());
  KavrelSdk::sharedInstance()->buyerIdWithCallback(std::make_shared<BuyerIdCallback>());
  dispatch::MainQueue::shared().runUntilIdle();
  // Each ad is destroyed before the success line is printed.
  rewardAd.destroy();
  interstitialAd.destroy();
  splashAd.destroy();
  bannerAd->destroy();
  templateAd.destroy();
  selfRenderAd.destroy();

  // On success, prints only the library's name and version.
  std::printf("KavrelAdSDK %s\n", version.c_str());
  return 0;
}
