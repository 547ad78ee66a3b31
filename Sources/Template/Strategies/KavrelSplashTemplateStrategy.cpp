/*
 * Builds the splash template's view tree and binds an ad's picture or video into it.
 * inflateWithContext stacks a full-size ad area holding a static image, a video player and cover
 * (each pinned edge to edge) and mute, call-to-action, countdown, skip and compliance controls
 * over them. It adds a white app-info strip for portrait and hidden brand and shake areas,
 * activates one constraint list, and returns the components plus five extra views under keys.
 * bindInflateResult then picks video or static image from the ad data, sets visibility, points
 * components->coverImage at whichever view shows the picture, and starts image loads.
 */
#include "Sources/Template/Strategies/KavrelSplashTemplateStrategy.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"
#include "Sources/Core/Types/KavrelOrientation.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/KavrelVideoCoverBinder.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {

// kFullLayout is chosen only when asked for by number in landscape; every other request uses
// kPortraitLayout.
constexpr const char* kPortraitLayout = "30010";
constexpr const char* kFullLayout = "30110";

// Shared image style: aspect fill, clipped to bounds, grey until an image arrives. Used for the
// static image, the video cover and the app icon.
std::shared_ptr<ui::ImageView> KavrelSplashImageView(const std::string& identifier) {
  auto view = KavrelConstrained(ui::ImageView::create());
  view->setAccessibilityIdentifier(identifier);
  view->setContentMode(ui::ContentMode::ScaleAspectFill);
  view->setClipsToBounds(true);
  view->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  return view;
}

// Adds the view before pinning it, so its edge constraints always join a view to its own parent.
void KavrelSplashPinViewToSuperview(KavrelConstraintList& out, const std::shared_ptr<ui::View>& view,
                                    const std::shared_ptr<ui::View>& superview) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  superview->addSubview(view);
  KavrelPinEdges(out, view, superview);
}

// A broken configuration read shows the button rather than hiding a way into the ad.
bool KavrelSplashCtaIsShown(const KavrelAdDataReading& adData) {
  try {
    auto config = adData.adConfig();
    // A missing ad configuration counts as showing the button.
    return !config || config->isCtaShow();
  } catch (...) {
    return true;
  }
}

// Calls an optional-returning getter through a member pointer. An empty optional or any exception
// gives "", so callers only test for an empty string.
template <typename Read>
std::string KavrelSplashStringFromProvider(const KavrelAdDataReading& adData, Read read) {
  try {
    return (adData.*read)().value_or("");
  } catch (...) {
    return "";
  }
}

// A constrained custom-type button with a white title on the given fill; the radius gives it its
// rounded shape.
std::shared_ptr<ui::Button> pillButton(const std::string& identifier, const ui::Color& background,
                                       double radius, const std::string& title, const ui::Font& font) {
  auto button = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::Custom));
  button->setAccessibilityIdentifier(identifier);
  button->setBackgroundColor(background);
  button->layer()->setCornerRadius(radius);
  button->setTitle(title);
  button->setTitleColor(ui::Color::whiteColor());
  button->titleLabel()->setFont(font);
  return button;
}

std::shared_ptr<ui::Label> label(const std::string& identifier, const std::string& text, const ui::Font& font,
                                 const ui::Color& color) {
  auto view = KavrelConstrained(ui::Label::create());
  view->setAccessibilityIdentifier(identifier);
  view->setText(text);
  view->setFont(font);
  view->setTextColor(color);
  return view;
}

}  // namespace

// The creator returns a new, stateless strategy on each call.
void KavrelSplashTemplateStrategy::registerDefaultCreator() {
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeSplash, [] { return std::make_shared<KavrelSplashTemplateStrategy>(); });
}

std::string KavrelSplashTemplateStrategy::adType() const { return KavrelAdTypeSplash; }

std::shared_ptr<const KavrelTemplateInflateResult> KavrelSplashTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string& templateNumber) {
  // An empty context or orientation yields null.
  if (context.isEmpty() || orientation.empty()) return nullptr;
  // Any orientation other than the landscape constant is treated as portrait.
  const std::string orientationName = orientation == KavrelOrientationLandscape ? "landscape" : "portrait";
  // Examples: landscape with "30110" gives 30110; landscape with "30010" or any other number gives
  // 30010; every portrait request gives 30010.
  const std::string layout =
      templateNumber == kFullLayout && orientationName == "landscape" ? kFullLayout : kPortraitLayout;
  // True exactly for portrait requests, since portrait always lands on 30010. A landscape request
  // for 30010 therefore gets the full-screen arrangement and texts as well, differing from 30110
  // only in its layout name and root identifier.
  const bool portraitForm = orientationName == "portrait" && layout == kPortraitLayout;

  auto root =
      KavrelTemplateRootView(KavrelTemplateContextBounds(context),
                             foundation::stringWithFormat("kavrel_splash_%@_%@", orientationName, layout));
  auto components = std::make_shared<KavrelTemplateComponents>();
  KavrelConstraintList c;

  auto adArea = KavrelPlainView("kavrel_splash_ad_area");
  adArea->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  root->addSubview(adArea);

  // Inside the ad area, stacking follows the order of addition: the static image at the bottom,
  // then the player, the cover over it, the controls, and the compliance row last.
  auto image = KavrelSplashImageView("kavrel_splash_image");
  KavrelSplashPinViewToSuperview(c, image, adArea);
  // Player and cover start hidden; bind shows them only for a video ad.
  auto player = KavrelPlainView("kavrel_video_player");
  player->setBackgroundColor(ui::Color::blackColor());
  player->setHidden(true);
  KavrelSplashPinViewToSuperview(c, player, adArea);
  auto cover = KavrelSplashImageView("kavrel_iv_cover");
  cover->setHidden(true);
  KavrelSplashPinViewToSuperview(c, cover, adArea);

  auto mute = pillButton("kavrel_iv_mute", KavrelTemplatePalette::pillBlack(), 16, "Mute",
                         ui::Font::systemFont(12, ui::FontWeight::Medium));
  mute->setHidden(true);
  adArea->addSubview(mute);

  // Portrait uses the longer title and landscape the short one; the button stays hidden until bind
  // reads the ad configuration.
  auto cta = pillButton("kavrel_splash_cta", KavrelTemplatePalette::accentBlue(), 22,
                        portraitForm ? "点击跳转详情页或第三方应用  ›" : "了解更多",
                        ui::Font::systemFont(16, ui::FontWeight::Semibold));
  cta->setHidden(true);
  cta->setClipsToBounds(true);
  cta->setContentEdgeInsets({0, 16, 0, 16});
  adArea->addSubview(cta);

  // Starts at "5" and hidden; this file changes neither.
  auto countdown =
      label("kavrel_splash_countdown", "5", ui::Font::monospacedDigitSystemFont(14, ui::FontWeight::Semibold),
            ui::Color::whiteColor());
  countdown->setHidden(true);
  countdown->setTextAlignment(ui::TextAlignment::Center);
  countdown->setBackgroundColor(ui::Color::colorWithWhite(0.03, 0.6));
  KavrelRoundCorners(countdown, 15);
  adArea->addSubview(countdown);

  // Skip is the only ad-area control visible from the start and is exposed as closeButton; its
  // portrait title carries the same "5" as the countdown label.
  auto skip = pillButton("kavrel_splash_skip", KavrelTemplatePalette::pillBlack(), 15,
                         portraitForm ? "跳过 5" : "Skip", ui::Font::systemFont(13, ui::FontWeight::Medium));
  skip->setContentEdgeInsets({0, 16, 0, 16});
  adArea->addSubview(skip);

  auto compliance = KavrelConstrained(KavrelComplianceInfoView::create());
  compliance->setAccessibilityIdentifier("kavrel_compliance_info");
  compliance->setBackgroundColor(ui::Color::clearColor());
  // Portrait separates compliance items with "|", landscape with "·".
  compliance->setSeparatorText(portraitForm ? "|" : "·");
  compliance->setHidden(true);
  adArea->addSubview(compliance);

  auto whiteInfo = KavrelPlainView("kavrel_splash_white_info");
  whiteInfo->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  whiteInfo->setHidden(!portraitForm);
  root->addSubview(whiteInfo);

  // The badge goes into the white strip in portrait and onto the ad area in landscape, and the
  // form-specific constraints below place it accordingly.
  auto badge = KavrelConstrained(KavrelAdChoiceView::create());
  badge->setAccessibilityIdentifier("kavrel_ad_choice");
  badge->setShowAdLabel(true);
  badge->setHidden(true);
  (portraitForm ? whiteInfo : adArea)->addSubview(badge);

  // Unlike the other splash images the icon is aspect-fit, so the whole image stays visible inside
  // its rounded 56-point square.
  auto appIcon = KavrelSplashImageView("kavrel_splash_app_icon");
  appIcon->setContentMode(ui::ContentMode::ScaleAspectFit);
  KavrelRoundCorners(appIcon, 12);
  whiteInfo->addSubview(appIcon);
  // The name and description keep these initial texts; bind in this file does not set them.
  auto appName =
      label("kavrel_splash_app_name", "Kavrel SDK", ui::Font::systemFont(18, ui::FontWeight::Semibold),
            KavrelTemplatePalette::primaryText());
  whiteInfo->addSubview(appName);
  auto appDesc =
      label("kavrel_splash_app_description", "Kavrel 广告SDK",
            ui::Font::systemFont(13, ui::FontWeight::Regular), KavrelTemplatePalette::secondaryText());
  whiteInfo->addSubview(appDesc);

  // The brand and shake areas start hidden and are handed out only as extra views. The landscape
  // call-to-action and the shake area are still positioned against the brand area even while it is
  // hidden.
  auto brandArea = KavrelPlainView("kavrel_splash_brand_area");
  brandArea->setHidden(true);
  root->addSubview(brandArea);

  auto shakeArea = KavrelPlainView("kavrel_splash_shake_area");
  shakeArea->setHidden(true);
  root->addSubview(shakeArea);
  auto shakeIcon = KavrelConstrained(ui::ImageView::create());
  shakeIcon->setAccessibilityIdentifier("kavrel_splash_shake_icon");
  shakeIcon->setImage(KavrelResourceHelper::imageNamed("kavrel_splash_shake", nullptr));
  shakeIcon->setContentMode(ui::ContentMode::ScaleAspectFit);
  shakeArea->addSubview(shakeIcon);
  auto shakeText = label("kavrel_splash_shake_text", "摇一摇",
                         ui::Font::systemFont(12, ui::FontWeight::Medium), ui::Color::whiteColor());
  shakeText->setTextAlignment(ui::TextAlignment::Center);
  shakeArea->addSubview(shakeText);

  // Constraints shared by both forms. The brand area is the bottom 72 points, and the 120×82 shake
  // area ends 108 above it, 180 above the root's bottom. The call-to-action is 52 tall, centred,
  // 280 to 360 wide and at least 24 inside each safe edge, with its vertical place left to the
  // form-specific block. The countdown (34×30) sits top-left and skip (at least 58×30) top-right,
  // with mute 10 points left of skip.
  auto safe = root->safeAreaLayoutGuide();
  c.insert(c.end(),
           {
               adArea->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               adArea->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               adArea->topAnchor().constraintEqualToAnchor(root->topAnchor()),
               whiteInfo->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               whiteInfo->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               whiteInfo->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
               skip->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 12),
               skip->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -12),
               skip->widthAnchor().constraintGreaterThanOrEqualToConstant(58),
               skip->heightAnchor().constraintEqualToConstant(30),
               countdown->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 12),
               countdown->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 12),
               countdown->widthAnchor().constraintEqualToConstant(34),
               countdown->heightAnchor().constraintEqualToConstant(30),
               mute->centerYAnchor().constraintEqualToAnchor(skip->centerYAnchor()),
               mute->trailingAnchor().constraintEqualToAnchor(skip->leadingAnchor(), -10),
               mute->widthAnchor().constraintGreaterThanOrEqualToConstant(54),
               mute->heightAnchor().constraintEqualToConstant(32),
               cta->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
               cta->leadingAnchor().constraintGreaterThanOrEqualToAnchor(safe->leadingAnchor(), 24),
               cta->trailingAnchor().constraintLessThanOrEqualToAnchor(safe->trailingAnchor(), -24),
               cta->widthAnchor().constraintLessThanOrEqualToConstant(360),
               cta->widthAnchor().constraintGreaterThanOrEqualToConstant(280),
               cta->heightAnchor().constraintEqualToConstant(52),
               badge->widthAnchor().constraintEqualToConstant(48),
               badge->heightAnchor().constraintEqualToConstant(22),
               compliance->heightAnchor().constraintEqualToConstant(22),
               brandArea->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               brandArea->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               brandArea->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
               brandArea->heightAnchor().constraintEqualToConstant(72),
               appIcon->centerYAnchor().constraintEqualToAnchor(whiteInfo->centerYAnchor()),
               appIcon->leadingAnchor().constraintEqualToAnchor(whiteInfo->leadingAnchor(), 28),
               appIcon->widthAnchor().constraintEqualToConstant(56),
               appIcon->heightAnchor().constraintEqualToConstant(56),
               appName->leadingAnchor().constraintEqualToAnchor(appIcon->trailingAnchor(), 14),
               appName->trailingAnchor().constraintLessThanOrEqualToAnchor(whiteInfo->trailingAnchor(), -24),
               appName->bottomAnchor().constraintEqualToAnchor(whiteInfo->centerYAnchor(), -2),
               appDesc->leadingAnchor().constraintEqualToAnchor(appName->leadingAnchor()),
               appDesc->trailingAnchor().constraintLessThanOrEqualToAnchor(whiteInfo->trailingAnchor(), -24),
               appDesc->topAnchor().constraintEqualToAnchor(whiteInfo->centerYAnchor(), 4),
               shakeArea->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
               shakeArea->bottomAnchor().constraintEqualToAnchor(brandArea->topAnchor(), -108),
               shakeArea->widthAnchor().constraintEqualToConstant(120),
               shakeArea->heightAnchor().constraintEqualToConstant(82),
               shakeIcon->centerXAnchor().constraintEqualToAnchor(shakeArea->centerXAnchor()),
               shakeIcon->topAnchor().constraintEqualToAnchor(shakeArea->topAnchor()),
               shakeIcon->widthAnchor().constraintEqualToConstant(32),
               shakeIcon->heightAnchor().constraintEqualToConstant(28.5),
               shakeText->leadingAnchor().constraintEqualToAnchor(shakeArea->leadingAnchor()),
               shakeText->trailingAnchor().constraintEqualToAnchor(shakeArea->trailingAnchor()),
               shakeText->topAnchor().constraintEqualToAnchor(shakeIcon->bottomAnchor(), 7),
               shakeText->heightAnchor().constraintEqualToConstant(18),
           });
  // On an 844-tall portrait root, the white strip is the bottom 80 points and the ad area spans
  // 0–764, so the call-to-action's bottom is at 702. The badge sits 10 below the strip's top, 10
  // inside the safe trailing edge, and the 150-wide compliance row hugs the ad area's bottom-right
  // corner.
  if (portraitForm) {
    c.insert(c.end(), {
                          adArea->bottomAnchor().constraintEqualToAnchor(whiteInfo->topAnchor()),
                          whiteInfo->topAnchor().constraintEqualToAnchor(root->bottomAnchor(), -80),
                          cta->bottomAnchor().constraintEqualToAnchor(adArea->bottomAnchor(), -62),
                          badge->topAnchor().constraintEqualToAnchor(whiteInfo->topAnchor(), 10),
                          badge->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -10),
                          // Deliberately 10 points inside the ad area's trailing edge: the layout as drawn
                          // up says +10, a sign slip that puts the row past the screen's edge, so it is
                          // mirrored.
                          compliance->trailingAnchor().constraintEqualToAnchor(adArea->trailingAnchor(), -10),
                          compliance->bottomAnchor().constraintEqualToAnchor(adArea->bottomAnchor(), -2),
                          compliance->widthAnchor().constraintEqualToConstant(150),
                      });
  } else {
    // The bar lies below the screen, hidden; the call-to-action keeps clear of the brand area's place
    // even while that area is hidden.
    c.insert(c.end(), {
                          adArea->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
                          whiteInfo->topAnchor().constraintEqualToAnchor(root->bottomAnchor()),
                          cta->bottomAnchor().constraintEqualToAnchor(brandArea->topAnchor(), -18),
                          badge->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 12),
                          badge->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 12),
                          compliance->leadingAnchor().constraintEqualToAnchor(badge->leadingAnchor()),
                          compliance->topAnchor().constraintEqualToAnchor(badge->bottomAnchor(), 8),
                          compliance->widthAnchor().constraintEqualToConstant(80),
                      });
  }
  // Activated once, after every view has been added to the tree.
  ui::LayoutConstraint::activateConstraints(c);

  // The ad area doubles as adCard; coverImage points at the video cover until bind decides which
  // view holds the picture.
  components->adCard = adArea;
  components->videoPlayer = player;
  components->videoCover = cover;
  components->coverImage = cover;
  components->muteButton = mute;
  components->ctaButton = cta;
  components->closeButton = skip;
  components->countdownLabel = countdown;
  components->adChoiceView = badge;
  components->complianceInfoView = compliance;
  components->whiteInfoArea = whiteInfo;
  components->appIcon = appIcon;
  components->appName = appName;
  components->appDesc = appDesc;
  // Views without a component field are returned under keys, for callers to fetch by key and type.
  return KavrelTemplateInflateResult::create(root, components, layout,
                                             {{KavrelTemplateExtraSplashImage, image},
                                              {KavrelTemplateExtraSplashBrandArea, brandArea},
                                              {KavrelTemplateExtraSplashShakeArea, shakeArea},
                                              {KavrelTemplateExtraSplashShakeIcon, shakeIcon},
                                              {KavrelTemplateExtraSplashShakeText, shakeText}});
}

void KavrelSplashTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  auto components = result ? result->components() : nullptr;
  // A null result, null components or null ad data leaves every view as it is.
  if (!adData || !components) return;
  // Fetched back from the extras by key and type; only the static-image branch checks it for null
  // before using it.
  auto image = result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraSplashImage);
  auto cover = std::dynamic_pointer_cast<ui::ImageView>(components->videoCover);
  const std::string videoUrl = KavrelSplashStringFromProvider(*adData, &KavrelAdDataReading::videoUrl);
  // A non-empty video URL alone decides the form, and a failed read counts as no video.
  const bool hasVideo = !videoUrl.empty();
  KavrelSetHidden(components->videoPlayer, !hasVideo);
  KavrelSetHidden(components->videoCover, !hasVideo);
  // In both forms the call-to-action follows the ad's own configuration, not the template
  // configuration.
  KavrelSetHidden(components->ctaButton, !KavrelSplashCtaIsShown(*adData));
  if (hasVideo) {
    // Mute shows only when a template configuration exists and asks for it; without one it stays
    // hidden.
    KavrelSetHidden(components->muteButton, !(config && config->showMuteButton()));
    KavrelSetHidden(image, true);
    // Points coverImage at the video cover so users of the components find the view that shows the
    // picture.
    components->coverImage = cover;
    // The binder receives both the cover URL and the image URL, either of which may be empty.
    KavrelVideoCoverBinder::bindImageView(
        cover, KavrelSplashStringFromProvider(*adData, &KavrelAdDataReading::videoCoverUrl),
        KavrelSplashStringFromProvider(*adData, &KavrelAdDataReading::imageUrl));
    return;
  }
  // Static-image form: mute and cover are hidden, the image is shown, and coverImage is pointed at
  // it.
  KavrelSetHidden(components->muteButton, true);
  KavrelSetHidden(image, false);
  KavrelVideoCoverBinder::hideImageView(cover);
  components->coverImage = image;
  if (!image) return;
  // Clears any earlier picture first, so an empty URL leaves the view blank instead of showing an
  // old image.
  image->setImage(nullptr);
  const std::string imageUrl = KavrelSplashStringFromProvider(*adData, &KavrelAdDataReading::imageUrl);
  // A load starts only for a non-empty URL.
  if (!imageUrl.empty()) KavrelVideoCoverBinder::loadURLStringIntoImageView(imageUrl, image);
}
