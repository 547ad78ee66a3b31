/*
 * Drives one template from creation to teardown. `create` validates the inputs and derives the
 * full id. The ad type selects a strategy. `inflate` asks that strategy for a root view and named
 * components, then wraps the root in a KavrelTemplate. `bindData` lets the strategy bind first and
 * then fills the named components from the ad data, gated by the config flags. Each `bindAdData`
 * overload also stores its format's callback and wires it. The required order is create, inflate,
 * bind, then destroy. The context is held weakly, and destroy drops callbacks, animators and
 * inflate state.
 */
#include "Sources/Template/KavrelTemplateEngine.h"

#include <algorithm>
#include <vector>

#include "Platform/Dispatch/TaskHandle.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelAppIconBinder.h"
#include "Sources/Template/KavrelCtaAttentionAnimator.h"
#include "Sources/Template/KavrelCtaTextFormatter.h"
#include "Sources/Template/KavrelTemplate.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/KavrelVideoCoverBinder.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "TemplateEngine";

// Strips whitespace and newlines from both ends. Every blank-text test below uses this helper.
std::string trimmed(std::string_view text) {
  return kavrel::platform::foundation::trimWhitespaceAndNewlines(text);
}

// Maps an absent field to an empty string, so callers only need to check for an empty result.
std::string orEmpty(const std::optional<std::string>& text) { return text.value_or(std::string()); }

// A blank URL leaves what the strategy put into the view.
void bindImageURL(const std::string& URLString, const std::shared_ptr<ui::View>& view) {
  // The URL is trimmed before use, so a value of spaces counts as blank.
  const std::string url = trimmed(URLString);
  auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view);
  if (url.empty() || !imageView) return;
  KavrelVideoCoverBinder::loadURLStringIntoImageView(url, imageView);
}

// The banner shows its image where other layouts show the advertiser's icon.
std::string bannerImageURL(const KavrelTemplateEngine::AdData& adData) {
  // For example, if imageUrl holds only spaces, it trims to empty and the icon URL is returned
  // instead. Any other image URL is returned trimmed.
  const std::string image =
      trimmed(orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::imageUrl)));
  return image.empty() ? orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::iconUrl)) : image;
}

}  // namespace

std::string KavrelTemplateEngine::normalizedOrientationForAdType(const std::string& adType,
                                                                 const std::string& orientation) {
  // These three types always use portrait. For example, ("interstitial", "landscape", "2") yields
  // the id "interstitial_portrait_2". Other types keep the orientation they were given.
  if (adType == "reward_video" || adType == "interstitial" || adType == "endcard") return "portrait";
  return orientation;
}

std::string KavrelTemplateEngine::fullTemplateIdForAdType(const std::string& adType,
                                                          const std::string& orientation,
                                                          const std::string& templateNumber) {
  // For example, ("splash", "portrait", "30010") gives "splash_portrait_30010".
  return adType + "_" + orientation + "_" + templateNumber;
}

std::shared_ptr<KavrelTemplateEngine> KavrelTemplateEngine::create(const KavrelTemplateContext& context,
                                                                   const std::string& adType,
                                                                   const std::string& orientation,
                                                                   const std::string& templateNumber) {
  // All four inputs are required. Failing this check throws before any engine exists.
  if (context.isEmpty() || adType.empty() || orientation.empty() || templateNumber.empty()) {
    throw KavrelException("NSInvalidArgumentException",
                          "context, adType, orientation and templateNumber cannot be nil or empty");
  }
  return std::make_shared<KavrelTemplateEngine>(context, adType, orientation, templateNumber);
}

// `adType_` must be initialised before `orientation_` and `fullTemplateId_`, because both are
// computed from it.
KavrelTemplateEngine::KavrelTemplateEngine(const KavrelTemplateContext& context, std::string adType,
                                           std::string orientation, std::string templateNumber)
    : contextView_(context.view),
      contextViewController_(context.viewController),
      contextObject_(context.object),
      adType_(std::move(adType)),
      orientation_(normalizedOrientationForAdType(adType_, orientation)),
      templateNumber_(std::move(templateNumber)),
      fullTemplateId_(fullTemplateIdForAdType(adType_, orientation_, templateNumber_)),
      strategy_(KavrelTemplateStrategyFactory::strategyForAdType(adType_)) {
  // `strategy_` may be null for an ad type the factory does not know. Construction still succeeds,
  // and `inflate` throws later.
  KavrelLog::dFormat(kTag,
                     "TemplateEngine create: adType=%@, orientation=%@, templateNumber=%@, templateId=%@, "
                     "hasStrategy=%@",
                     adType_, orientation_, templateNumber_, fullTemplateId_, strategy_ ? "YES" : "NO");
}

KavrelTemplateContext KavrelTemplateEngine::context() const {
  // Rebuilt from weak references on each call, so a view, controller or object that has gone away
  // comes back null.
  return {contextView_.lock(), contextViewController_.lock(), contextObject_.lock()};
}

std::shared_ptr<KavrelTemplate> KavrelTemplateEngine::inflate() {
  // With no strategy there is nothing to inflate, so this throws instead of returning null.
  if (!strategy_) {
    throw KavrelException("NSInternalInconsistencyException", "No strategy available for adType: " + adType_);
  }
  KavrelLog::dFormat(kTag,
                     "Template inflate start: templateId=%@, adType=%@, orientation=%@, templateNumber=%@",
                     fullTemplateId_, adType_, orientation_, templateNumber_);
  auto result = strategy_->inflateWithContext(context(), orientation_, templateNumber_);
  const char* failure = nullptr;
  // A null result or a result without a root counts as one failure. A root without components
  // counts as another. Each failure gets its own log format.
  if (!result || !result->rootView()) {
    failure = "inflate: strategy returned null result, adType=%@, templateNumber=%@";
  } else if (!result->components()) {
    failure = "inflate: strategy returned null components, adType=%@, templateNumber=%@";
  }
  if (failure != nullptr) {
    // A failed inflate drops the earlier inflate result and components. `bindData` then refuses to
    // run, even if an older template object is still held.
    clearInflateState();
    KavrelLog::eFormat(kTag, failure, adType_, templateNumber_);
    return nullptr;
  }
  inflateResult_ = result;
  components_ = result->components();
  // The full id names the wrapper, and the strategy's root becomes its content view.
  templateObject_ = KavrelTemplate::templateWithTemplateId(fullTemplateId_, result->rootView());
  KavrelLog::iFormat(kTag, "Template inflate success: templateId=%@", fullTemplateId_);
  return templateObject_;
}

std::shared_ptr<KavrelTemplateEngine::View> KavrelTemplateEngine::rootView() const {
  // Null until a successful inflate, and again after destroy.
  return templateObject_ ? templateObject_->rootView() : nullptr;
}

std::shared_ptr<KavrelTemplateEngine::View> KavrelTemplateEngine::extraViewForKey(
    const std::string& key) const {
  // Extra views come only from the stored inflate result, so this is null before inflate and after
  // a failed one.
  return inflateResult_ ? inflateResult_->extraViewForKey(key) : nullptr;
}

void KavrelTemplateEngine::clearInflateState() {
  inflateResult_ = nullptr;
  components_ = nullptr;
  resetRewardState();
}

void KavrelTemplateEngine::destroy() {
  // Set first, so that work still queued can see the engine is gone.
  destroyed_ = true;
  cancelPendingCtaReveal();
  if (components_) {
    // The animators are detached while `components_` still holds the buttons. This is why the
    // inflate state is cleared last.
    KavrelCtaAttentionAnimator::detachFromView(components_->downloadButton);
    KavrelCtaAttentionAnimator::detachFromView(components_->ctaButton);
  }
  if (templateObject_) templateObject_->destroy();
  templateObject_ = nullptr;
  // Dropping every stored callback means no further taps are reported.
  rewardVideoCallback_.reset();
  interstitialCallback_.reset();
  endCardCallback_.reset();
  splashCallback_.reset();
  bannerCallback_.reset();
  nativeTemplateCallback_.reset();
  splashAdChoiceAppInfo_ = nullptr;
  nativeAdChoiceAppInfo_ = nullptr;
  clearInflateState();
  KavrelLog::d(kTag, "TemplateEngine destroyed");
}

void KavrelTemplateEngine::bindText(const std::string& text, const std::shared_ptr<View>& view) {
  // Blank text or a null view leaves the strategy's content in place. Labels get the text and
  // buttons get their normal-state title. Any other view type is ignored.
  const std::string value = trimmed(text);
  if (value.empty() || !view) return;
  if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) {
    label->setText(value);
  } else if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) {
    button->setTitle(value, ui::ControlStateNormal);
  }
}

bool KavrelTemplateEngine::isPortraitSplash() const {
  // Only this one splash layout gets the fixed texts in `bindComponents`.
  return adType_ == "splash" && orientation_ == "portrait" && templateNumber_ == "30010";
}

bool KavrelTemplateEngine::bindData(const AdData& adData, const Config& config) {
  // Requires a successful `inflate`. Without one, nothing is bound and false is returned.
  if (!templateObject_ || !inflateResult_) {
    KavrelLog::e(kTag, "bind: template is null, call inflate first");
    return false;
  }
  if (!adData || !config) {
    KavrelLog::e(kTag, "bind: invalid parameters");
    return false;
  }
  // The strategy binds first. Any non-blank text the engine writes next replaces the strategy's on
  // the same view.
  strategy_->bindInflateResult(inflateResult_, adData, config);
  if (components_) bindComponents(adData, config);
  return true;
}

void KavrelTemplateEngine::bindComponents(const AdData& adData, const Config& config) {
  auto& c = *components_;
  const std::string title = orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::title));
  const std::string description =
      orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::adDescription));
  const std::string source = orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::source));
  const std::string ctaText = KavrelAdDataReader::read(adData, &KavrelAdDataReading::ctaText);
  const std::string imageURL = orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::imageUrl));
  const std::string iconURL = orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::iconUrl));
  const bool portraitSplash = isPortraitSplash();

  // The portrait splash binds the icon whatever `showAppIcon` says, and uses fixed name,
  // description and call-to-action text.
  if (portraitSplash) {
    KavrelAppIconBinder::bindImageView(std::dynamic_pointer_cast<ui::ImageView>(c.appIcon), iconURL, 12);
    bindText("Kavrel SDK", c.appName);
    bindText("Kavrel 广告SDK", c.appDesc);
    bindText("点击跳转详情页或第三方应用  ›", c.ctaButton);
  } else if (adType_ == "native" && trimmed(iconURL).empty()) {
    // The logo in place of a missing icon would pass for the advertiser's; the strategy decides whether
    // the icon shows at all.
    KavrelAppIconBinder::clearImageView(std::dynamic_pointer_cast<ui::ImageView>(c.appIcon));
  } else if (config->showAppIcon()) {
    // The banner puts its main image in the icon slot, falling back to the icon URL, and passes 8
    // instead of 12.
    const bool banner = adType_ == "banner";
    KavrelAppIconBinder::bindImageView(std::dynamic_pointer_cast<ui::ImageView>(c.appIcon),
                                       banner ? bannerImageURL(adData) : iconURL, banner ? 8 : 12);
  }

  // The bottom bar always shows the library's own icon; a load still in flight for it is dropped.
  std::shared_ptr<View> barIcon;
  // For the splash this replaces the icon bound just above. Unbinding pending loads stops the
  // earlier load from overwriting the library's own icon when it finishes.
  if (adType_ == "reward_video" || adType_ == "endcard") barIcon = c.rewardAdIcon;
  if (adType_ == "interstitial") barIcon = c.interstitialAdIcon;
  if (adType_ == "splash") barIcon = c.appIcon;
  if (auto icon = std::dynamic_pointer_cast<ui::ImageView>(barIcon)) {
    KavrelUnbindImageViewFromPendingLoads(icon);
    icon->setImage(KavrelResourceHelper::imageNamed("kavrel_default_app_icon", nullptr));
    icon->setContentMode(ui::ContentMode::ScaleAspectFit);
    icon->setHidden(false);
  }

  // Skipped for the portrait splash, so its fixed name and description stay.
  if (!portraitSplash) {
    if (config->showAppName()) {
      bindText(title, c.appName);
      bindText(title, c.titleText);
    }
    if (config->showAppDesc()) {
      bindText(description, c.appDesc);
      bindText(description, c.descriptionText);
    }
  }
  // The source text is bound without checking any config flag.
  bindText(source, c.appSource);

  // Formatted once and shared by both buttons.
  const std::string cta = KavrelCtaTextFormatter::withoutArrow(ctaText);
  if (config->showDownloadButton()) bindText(cta, c.downloadButton);
  // The portrait splash keeps the fixed call-to-action text it got above.
  if (!portraitSplash && config->showCtaButton()) bindText(cta, c.ctaButton);

  // One flag controls both the cover image and the video cover.
  if (config->showCoverImage()) {
    bindCoverLikeImageView(c.coverImage, adData, imageURL);
    bindCoverLikeImageView(c.videoCover, adData, imageURL);
  }
  // These extra image views are bound whatever `showCoverImage` says.
  bindImageURL(imageURL, extraViewForKey(KavrelTemplateExtraInterstitialMediaImage));
  bindImageURL(bannerImageURL(adData), extraViewForKey(KavrelTemplateExtraBannerImage));

  // The native image views show the URLs that have text, in order, as the strategy lays them out.
  std::vector<std::string> nativeImages = KavrelAdDataReader::read(adData, &KavrelAdDataReading::imageList);
  // For example, a list of ["", "a", " ", "b", "c", "d"] becomes ["a", "b", "c", "d"]. Its first
  // three go to the three native image views, and "d" is not shown. With no usable entries, the
  // main image URL is used.
  std::erase_if(nativeImages, [](const std::string& url) { return trimmed(url).empty(); });
  if (nativeImages.empty() && !trimmed(imageURL).empty()) nativeImages.push_back(imageURL);
  static constexpr const char* kNativeKeys[] = {
      KavrelTemplateExtraNativeImage1, KavrelTemplateExtraNativeImage2, KavrelTemplateExtraNativeImage3};
  for (size_t i = 0; i < std::min<size_t>(nativeImages.size(), 3); ++i) {
    bindImageURL(nativeImages[i], extraViewForKey(kNativeKeys[i]));
  }
}

void KavrelTemplateEngine::bindCoverLikeImageView(const std::shared_ptr<View>& view, const AdData& adData,
                                                  const std::string& imageURL) {
  auto imageView = std::dynamic_pointer_cast<ui::ImageView>(view);
  if (!imageView) return;
  // An untrimmed non-empty video URL alone is enough to select video mode.
  const bool videoMode = KavrelAdDataReader::read(adData, &KavrelAdDataReading::materialType) == "video" ||
                         !orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::videoUrl)).empty();
  if (!videoMode) {
    bindImageURL(imageURL, imageView);
    return;
  }
  // In video mode, the end card falls back to the main image when no video cover exists. Every
  // other type falls back to the icon.
  const std::string fallback = adType_ == "endcard"
                                   ? imageURL
                                   : orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::iconUrl));
  KavrelVideoCoverBinder::bindImageView(
      imageView, orEmpty(KavrelAdDataReader::read(adData, &KavrelAdDataReading::videoCoverUrl)), fallback);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config) {
  // Binds without storing or wiring any callback, and the bind result is discarded.
  bindData(adData, config);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelRewardVideoTemplateCallback>& callback) {
  // The callback is stored only after a successful bind, so a failed bind keeps the previous one.
  // Passing null clears the stored callback and wires nothing.
  if (!bindData(adData, config)) return;
  rewardVideoCallback_ = callback;
  if (callback && components_) wireRewardVideo(adData, config);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelInterstitialTemplateCallback>& callback) {
  if (!bindData(adData, config)) return;
  interstitialCallback_ = callback;
  if (callback && components_) wireInterstitial(adData);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelEndCardTemplateCallback>& callback) {
  if (!bindData(adData, config)) return;
  endCardCallback_ = callback;
  if (callback && components_) wireEndCard(adData);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelSplashTemplateCallback>& callback) {
  if (!bindData(adData, config)) return;
  splashCallback_ = callback;
  if (callback && components_) wireSplash(adData);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelBannerTemplateCallback>& callback) {
  if (!bindData(adData, config)) return;
  bannerCallback_ = callback;
  if (callback && components_) wireBanner(adData);
}

void KavrelTemplateEngine::bindAdData(const AdData& adData, const Config& config,
                                      const std::shared_ptr<KavrelNativeTemplateCallback>& callback) {
  if (!bindData(adData, config)) return;
  nativeTemplateCallback_ = callback;
  if (callback && components_) wireNative(adData);
}
