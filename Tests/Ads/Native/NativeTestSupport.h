/*
 * Builds native-ad fixtures and recorders for the native renderer suites. nativeAd turns an AdSpec
 * into a response model whose tracking URLs end in the ad id, and countFired later matches these
 * against the URLs the track engine reports. FakeNativeStrategy inflates a fixed layout, and a
 * test can make it throw on demand; bindInflateResult unhides its video area only for video
 * material. The three recording callbacks append one string per reported event to their Log, so a
 * test can compare the whole ordered sequence at once. The one exception is video progress, which
 * only bumps a counter.
 */
#pragma once

#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/Native/KavrelNativeAdRendererCallbacks.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Model/KavrelAdResponseBaseInfo.h"
#include "Sources/Model/KavrelAdResponseConfig.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAdResponseMaterial.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategy.h"

// Ads, a stand-in native template and recorders for the native suites.
namespace kavrel::test::native {

namespace ui = kavrel::platform::ui;
using Log = std::vector<std::string>;

// Set as the material's videoUrl only when AdSpec::video is true, so image specs carry no video
// URL at all.
inline constexpr const char* kVideoUrl = "https://media.kavrel.example/native.mp4";

// Defaults describe an image ad with id native-1. adId also seeds the request id, the landing URL
// and both tracking URLs, so ads built from different ids fire URLs that can be told apart.
struct AdSpec {
  std::string adId = "native-1";
  std::string title = "标题";
  bool video = false;
  int64_t videoDurationMs = 0;
  // Left empty, nativeAd attaches no config object at all, rather than a config with a zero
  // duration.
  std::optional<int64_t> viewabilityMs;
  std::optional<std::string> templateNumber;
};

// A browser-click ad with an impression and a click tracking URL.
inline std::shared_ptr<const KavrelAdResponseData> nativeAd(const AdSpec& spec = {}) {
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = spec.adId;
  base.requestId = "req-" + spec.adId;
  base.adType = 5;
  base.ecpm = 88;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  // The creative type follows spec.video alone; the video URL below is added under the same
  // condition, so type and material always agree.
  material.creativeType = spec.video ? 3 : 2;
  material.title = spec.title;
  material.imageUrl = "https://media.kavrel.example/native.jpg";
  if (spec.video) material.videoUrl = std::string(kVideoUrl);
  // Copied even when zero (the default), so a non-video ad still reports a duration field of 0.
  material.videoDurationMs = spec.videoDurationMs;
  fields.material = KavrelAdResponseMaterial::create(material);
  KavrelAdResponseClickInfo::Fields click;
  click.clickType = "browser";
  click.clickUrl = "https://landing.kavrel.example/" + spec.adId;
  fields.clickInfo = KavrelAdResponseClickInfo::create(click);
  // A config is built only for a given viewability time; otherwise fields.config stays unset.
  if (spec.viewabilityMs) {
    KavrelAdResponseConfig::Fields config;
    config.viewabilityMinDurationMs = spec.viewabilityMs;
    fields.config = KavrelAdResponseConfig::create(config);
  }
  // Template info is always present; its number may be empty, and the second argument is always
  // absent.
  fields.templateInfo = KavrelAdResponseTemplateInfo::create(spec.templateNumber, std::nullopt);
  // Exactly one impression URL (…/imp/<adId>) and one click URL (…/click/<adId>); the five
  // remaining tracking lists are empty.
  fields.adTracking = KavrelAdTracking::trackingWithImpressionURLs(
      {"https://t.kavrel.example/imp/" + spec.adId}, {"https://t.kavrel.example/click/" + spec.adId}, {}, {},
      {}, {}, {});
  return KavrelAdResponseData::create(fields);
}

// Counts "imp" and "click" URLs as the track engine fires them.
inline size_t countFired(const Log& urls, const std::string& kind) {
  size_t n = 0;
  // This is a substring test on "/kind/". Example: for urls {…/imp/native-1, …/click/native-1,
  // …/click/native-1}, a kind of "click" gives 2 and "imp" gives 1.
  for (const auto& url : urls) n += url.find("/" + kind + "/") != std::string::npos ? 1 : 0;
  return n;
}

// A small native layout: a 320 x 250 card with a call-to-action button and a video area (the real
// layouts are the strategy's own business); can be told to throw while inflating.
struct FakeNativeStrategy : KavrelTemplateStrategy {
  // The checks run in order: throwOnInflate, then inflateThrows, then the empty-context test. A
  // throwing setup therefore fires even for an empty context, and only a non-throwing one returns
  // nullptr on empty.
  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(const KavrelTemplateContext& context,
                                                                        const std::string&,
                                                                        const std::string& number) override {
    if (throwOnInflate) throw KavrelException("NSRangeException", "layout broke");
    if (inflateThrows) inflateThrows();
    if (context.isEmpty()) return nullptr;
    // The 320 x 250 root serves as both the returned view and the adCard component.
    auto root = ui::View::create({0, 0, 320, 250});
    auto components = std::make_shared<KavrelTemplateComponents>();
    components->adCard = root;
    // With withCta false, ctaButton stays null and the card has no button subview.
    if (withCta) {
      components->ctaButton = ui::Button::create({200, 200, 100, 34});
      root->addSubview(components->ctaButton);
    }
    // The video area is added hidden; only bindInflateResult reveals it, and only for video
    // material.
    components->videoPlayer = ui::View::create({0, 0, 320, 150});
    components->videoPlayer->setHidden(true);
    root->addSubview(components->videoPlayer);
    // The result carries "40020" only when that number was asked for; any other number, including
    // an empty one, comes back as "40010".
    return KavrelTemplateInflateResult::create(root, components, number == "40020" ? number : "40010");
  }
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>& result,
                         const std::shared_ptr<const KavrelAdDataReading>& adData,
                         const std::shared_ptr<const KavrelTemplateConfig>&) override {
    // A null result or null ad data, or a material type other than "video", leaves the video area
    // hidden.
    if (result && adData && adData->materialType() == "video")
      result->components()->videoPlayer->setHidden(false);
  }
  std::string adType() const override { return "native"; }
  bool supportsVideo() const override { return true; }
  bool supportsCountdown() const override { return false; }

  bool throwOnInflate = false;
  // Called before the empty-context check; when unset (empty), it is skipped.
  std::function<void()> inflateThrows;  // throws whatever a test needs
  bool withCta = true;
};

// Writes the template renderer's reports.
struct RecordingTemplateCallback : KavrelNativeTemplateAdRendererCallback {
  void nativeTemplateAdRendererDidRenderAdView(const std::shared_ptr<KavrelNativeTemplateAdData>& ad,
                                               const std::shared_ptr<ui::View>&) override {
    // The token includes the ad id, e.g. "rendered native-1", so tests can see which ad rendered.
    log.push_back("rendered " + ad->adId());
  }
  void nativeTemplateAdRendererDidFailToRender(const std::shared_ptr<KavrelNativeTemplateAdData>&,
                                               const std::shared_ptr<const KavrelError>& e) override {
    // Failures record the error message, unlike the self-render recorder, which records the
    // numeric code.
    log.push_back("renderFail " + e->message());
  }
  void nativeTemplateAdRendererDidShowAd(const std::shared_ptr<KavrelNativeTemplateAdData>&) override {
    log.push_back("show");
  }
  void nativeTemplateAdRendererDidClickAd(const std::shared_ptr<KavrelNativeTemplateAdData>&) override {
    log.push_back("click");
  }
  void nativeTemplateAdRendererDidClickCreative(const std::shared_ptr<KavrelNativeTemplateAdData>&) override {
    log.push_back("creative");
  }
  Log log;
};

// Writes the self-render renderer's and ad data's reports.
struct RecordingSelfRenderCallback : KavrelNativeSelfRenderAdRendererCallback {
  void nativeSelfRenderAdRendererDidShowAd(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) override {
    log.push_back("show");
  }
  void nativeSelfRenderAdRendererDidFailToShowAd(const std::shared_ptr<KavrelNativeSelfRenderAdData>&,
                                                 const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("showFail " + std::to_string(e->code()));
  }
  void nativeSelfRenderAdRendererDidClickAd(const std::shared_ptr<KavrelNativeSelfRenderAdData>&) override {
    log.push_back("click");
  }
  void nativeSelfRenderAdRendererDidClickCreative(
      const std::shared_ptr<KavrelNativeSelfRenderAdData>&) override {
    log.push_back("creative");
  }
  Log log;
};

// Writes the video listener's calls.
struct RecordingVideoListener : KavrelNativeVideoListener {
  void onVideoLoad(const std::shared_ptr<KavrelBaseNativeAdData>&) override { log.push_back("load"); }
  void onVideoStart(const std::shared_ptr<KavrelBaseNativeAdData>&) override { log.push_back("start"); }
  void onVideoPause(const std::shared_ptr<KavrelBaseNativeAdData>&) override { log.push_back("pause"); }
  void onVideoResume(const std::shared_ptr<KavrelBaseNativeAdData>&) override { log.push_back("resume"); }
  void onVideoProgress(const std::shared_ptr<KavrelBaseNativeAdData>&, int64_t, int64_t) override {
    // Progress is only counted, so the log holds lifecycle events alone and stays deterministic
    // however many ticks arrive.
    ++progress;
  }
  void onVideoComplete(const std::shared_ptr<KavrelBaseNativeAdData>&) override { log.push_back("complete"); }
  void onVideoError(const std::shared_ptr<KavrelBaseNativeAdData>&,
                    const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("error " + std::to_string(e->code()));
  }
  Log log;
  int progress = 0;
};

}  // namespace kavrel::test::native
