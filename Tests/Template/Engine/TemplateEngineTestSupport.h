/*
 * Test doubles for the template engine: ScriptedAd answers with whatever its public fields hold,
 * PlainViewsStrategy inflates a fixed grid of plain views that fills every component slot and
 * extra image key and counts its inflate and bind calls, and RecordingCallbacks turns each
 * callback of every ad format into one text line. A test sets fields on the ad and the strategy's
 * flag before driving the engine, then reads the counters and drains the log with take().
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateCallbacks.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategy.h"
#include "Template/TemplateTestSupport.h"

namespace kavrel::test {

// Ad data with settable fields; the rest answer their absent value.
class ScriptedAd : public FakeAdData {
 public:
  using FakeAdData::FakeAdData;
  // Each accessor returns its field unchanged: until a test assigns them, the optionals stay
  // empty, the shared pointers null and durationMs 0.
  std::optional<std::string> title() const override { return titleText; }
  std::optional<std::string> adDescription() const override { return descriptionText; }
  std::optional<std::string> source() const override { return sourceText; }
  std::string ctaText() const override { return cta; }
  std::optional<std::string> imageUrl() const override { return image; }
  std::optional<std::string> iconUrl() const override { return icon; }
  std::optional<std::string> videoUrl() const override { return video; }
  std::optional<std::string> videoCoverUrl() const override { return videoCover; }
  std::vector<std::string> imageList() const override { return images; }
  int64_t videoDuration() const override { return durationMs; }
  std::shared_ptr<const KavrelAppInfo> appInfo() const override { return info; }
  std::shared_ptr<const KavrelAdConfig> adConfig() const override { return config; }

  // Public, so a test scripts an ad by assigning these directly after construction.
  std::optional<std::string> titleText, descriptionText, sourceText, image, icon, video, videoCover;
  std::string cta;
  std::vector<std::string> images;
  int64_t durationMs = 0;
  std::shared_ptr<const KavrelAppInfo> info;
  std::shared_ptr<const KavrelAdConfig> config;
};

// A strategy whose layout is plain views under every component name and extra key the engine reads, so
// binding and wiring can be checked for ad types whose own strategies are built elsewhere.
class PlainViewsStrategy : public KavrelTemplateStrategy {
 public:
  // The given type is what adType() reports, so this one strategy can stand in for any ad type.
  explicit PlainViewsStrategy(std::string type) : type_(std::move(type)) {}
  std::shared_ptr<const KavrelTemplateInflateResult> inflateWithContext(const KavrelTemplateContext&,
                                                                        const std::string&,
                                                                        const std::string& number) override {
    // Counted before the early return, so inflateCount also includes inflations answered without
    // components.
    ++inflateCount;
    // With the flag set, the result carries a bare root view and null components.
    if (answerWithoutComponents)
      return KavrelTemplateInflateResult::create(platform::ui::View::create(), nullptr, number);
    namespace ui = platform::ui;
    auto root = ui::View::create(ui::Rect(0, 0, 390, 844));
    auto c = std::make_shared<KavrelTemplateComponents>();
    int placed = 0;
    // Each call takes the next slot of a 9-wide grid with a 42-point pitch and 40-point views:
    // slot 0 is at (0,0), slot 9 at (0,42), slot 20 at (84,84); the 2-point gaps mean no two views
    // overlap.
    auto add = [&](auto view) {  // side by side, so a tap finds each one
      view->setFrame(ui::Rect(placed % 9 * 42, placed / 9 * 42, 40, 40));
      ++placed;
      root->addSubview(view);
      return view;
    };
    // Sixteen components plus five extras fill slots 0 to 20, three rows at most, all inside the
    // 390 x 844 root.
    c->appName = add(ui::Label::create());
    c->appDesc = add(ui::Label::create());
    c->titleText = add(ui::Label::create());
    c->appSource = add(ui::Label::create());
    c->appIcon = add(ui::ImageView::create());
    c->interstitialAdIcon = add(ui::ImageView::create());
    c->coverImage = add(ui::ImageView::create());
    c->videoCover = add(ui::ImageView::create());
    c->ctaButton = add(ui::Button::create());
    c->downloadButton = add(ui::Button::create());
    c->closeButton = add(ui::Button::create());
    c->muteButton = add(ui::Button::create());
    c->adCard = add(ui::View::create());
    c->adChoiceView = add(ui::View::create());
    c->videoPlayer = add(ui::View::create());
    c->complianceInfoView = add(KavrelComplianceInfoView::create());
    // Moved out of its grid slot to a full-width strip at y 400; slot 15 stays used, so the extras
    // still start at slot 16.
    c->complianceInfoView->setFrame(ui::Rect(0, 400, 390, 30));
    // Preset text that nothing in this class overwrites, since bindInflateResult here only counts.
    static_cast<ui::Label&>(*c->appName).setText("strategy title");
    KavrelTemplateInflateResult::ExtraViews extras;
    // One image view for each extra key, stored under that key in the result.
    for (const char* key :
         {KavrelTemplateExtraNativeImage1, KavrelTemplateExtraNativeImage2, KavrelTemplateExtraNativeImage3,
          KavrelTemplateExtraBannerImage, KavrelTemplateExtraInterstitialMediaImage}) {
      extras[key] = add(ui::ImageView::create());
    }
    return KavrelTemplateInflateResult::create(root, c, number, extras);
  }
  void bindInflateResult(const std::shared_ptr<const KavrelTemplateInflateResult>&,
                         const std::shared_ptr<const KavrelAdDataReading>&,
                         const std::shared_ptr<const KavrelTemplateConfig>&) override {
    // Binding records the call and writes nothing into the views.
    ++bindCount;
  }
  std::string adType() const override { return type_; }
  bool supportsVideo() const override { return true; }
  bool supportsCountdown() const override { return false; }

  // Set by tests; the two counters are read back to check how often the engine inflated and bound.
  bool answerWithoutComponents = false;
  int inflateCount = 0;
  int bindCount = 0;

 private:
  std::string type_;
};

// Records every callback of every format as one line each.
class RecordingCallbacks : public KavrelRewardVideoTemplateCallback,
                           public KavrelInterstitialTemplateCallback,
                           public KavrelEndCardTemplateCallback,
                           public KavrelBannerTemplateCallback,
                           public KavrelSplashTemplateCallback,
                           public KavrelNativeTemplateCallback {
 public:
  // Where several callback interfaces declare the same signature, this one override serves all of
  // them, so a line such as "close" does not say which format sent it.
  void onCloseClick() override { log.push_back("close"); }
  // Example: played 5000, remaining 10000, total 15000, not earned logs "skip 5000 10000 15000
  // not-earned".
  void onSkipClick(int64_t played, int64_t remaining, int64_t total, bool earned) override {
    log.push_back("skip " + std::to_string(played) + " " + std::to_string(remaining) + " " +
                  std::to_string(total) + (earned ? " earned" : " not-earned"));
  }
  void onMuteToggle(const std::shared_ptr<platform::ui::View>&) override { log.push_back("mute"); }
  void onDownloadClick() override { log.push_back("download"); }
  void onAdCardClick() override { log.push_back("card"); }
  void onAdLogoClick() override { log.push_back("logo"); }
  void onCountdownTick(int64_t remaining) override { log.push_back("tick " + std::to_string(remaining)); }
  void onRewardEarned() override { log.push_back("reward"); }
  void onAdChoiceClick() override { log.push_back("adchoice"); }
  void onComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>&, const std::string& type) override {
    log.push_back("compliance " + type);
  }
  void onCompliancePrivacyClick(const std::string& url) override { log.push_back("privacy " + url); }
  void onCompliancePermissionClick(const std::string& url) override { log.push_back("permission " + url); }
  void onCtaClick() override { log.push_back("cta"); }
  // The no-argument overload logs "splash-skip", keeping it apart from the four-argument skip
  // above.
  void onSkipClick() override { log.push_back("splash-skip"); }
  void onAdClick() override { log.push_back("ad"); }
  void onCountdownFinish() override { log.push_back("countdown-finish"); }
  // The overload taking app info logs "native-adchoice", apart from the no-argument "adchoice".
  void onAdChoiceClick(const std::shared_ptr<const KavrelAppInfo>&) override {
    log.push_back("native-adchoice");
  }

  // Returns the lines so far and leaves the log empty, so each check sees only callbacks made
  // since the last take.
  std::vector<std::string> take() { return std::exchange(log, {}); }
  std::vector<std::string> log;
};

}  // namespace kavrel::test
