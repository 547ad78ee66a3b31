/*
 * Builds and binds the interstitial template in four shapes: portrait or landscape, each either as
 * a fullscreen sheet or as a card centred over a dimmed root. The card shape is used when the
 * display context asks for half-screen or dialog mode. inflateWithContext picks the shape and
 * sizes the card, then hands one components record and one constraint list to a portrait or
 * landscape builder, which fills the media area, the app panel and the bottom bar. All constraints
 * are activated once after the builder runs, and the media image view travels separately as an
 * extra view of the result. bindInflateResult sets visibility from whether the ad has a non-blank
 * video URL and from the configuration flags; a missing configuration shows everything.
 */
#include "Sources/Template/Strategies/KavrelInterstitialTemplateStrategy.h"

#include <KavrelAdSDK/KavrelAdType.h>
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelInterstitialDisplayContext.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {

// The layout is chosen by orientation alone. Each value also names the root view and is stored in
// the result.
constexpr const char* kPortraitLayout = "20010";
constexpr const char* kLandscapeLayout = "20110";
// The media image is found again by this identifier. The value written in mediaArea and the one
// searched in mediaImageFromMediaArea must therefore stay the same constant.
constexpr const char* kMediaImageId = "kavrel_iv_media_image";

// Returns null whenever the context's view controller is absent or is not an interstitial display
// context; every caller then falls back to defaults.
std::shared_ptr<const KavrelInterstitialDisplayContext> displayContext(const KavrelTemplateContext& context) {
  return std::dynamic_pointer_cast<const KavrelInterstitialDisplayContext>(context.viewController);
}

// Only the half-screen and dialog modes give the card form. No display context, or any other mode,
// means fullscreen.
bool usesCardForm(const KavrelTemplateContext& context) {
  auto display = displayContext(context);
  if (!display) return false;
  const std::string mode = display->displayMode();
  return mode == KavrelInterstitialDisplayModeHalfScreen || mode == KavrelInterstitialDisplayModeDialog;
}

// Not-a-number fails the comparison and yields the lower bound.
double KavrelInterstitialContextRatio(const KavrelTemplateContext& context, bool width) {
  // Clamps the display context's ratio into [0.5, 1] for width or [0.3, 1] for height; without a
  // display context the defaults are 0.9 and 0.65. For example, a width ratio of 1.2 becomes 1.0
  // and 0.4 becomes 0.5, while a height ratio of 0.2 becomes 0.3.
  auto display = displayContext(context);
  if (!display) return width ? 0.9 : 0.65;
  double value = width ? display->widthRatio() : display->heightRatio();
  if (value > 1.0) value = 1.0;
  const double lowerBound = width ? 0.5 : 0.3;
  return value > lowerBound ? value : lowerBound;
}

// Shared setup for every image view here: aspect fill with clipping, so larger images are cropped
// to the view, and touches enabled.
std::shared_ptr<ui::ImageView> KavrelInterstitialImageView(const std::string& identifier,
                                                           const ui::Color& background) {
  auto view = KavrelConstrained(ui::ImageView::create());
  view->setAccessibilityIdentifier(identifier);
  view->setContentMode(ui::ContentMode::ScaleAspectFill);
  view->setClipsToBounds(true);
  view->setUserInteractionEnabled(true);
  view->setBackgroundColor(background);
  return view;
}

// Filled call-to-action pill with 20-point corners and 18 points of horizontal content inset
// around a fixed title.
std::shared_ptr<ui::Button> KavrelInterstitialCtaButton() {
  auto button = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  button->setAccessibilityIdentifier("kavrel_tv_cta");
  button->setBackgroundColor(KavrelTemplatePalette::accentBlue());
  KavrelRoundCorners(button, 20);
  button->setContentEdgeInsets({0, 18, 0, 18});
  button->setTitle("了解更多");
  button->titleLabel()->setFont(ui::Font::systemFont(15, ui::FontWeight::Semibold));
  button->setTitleColor(ui::Color::whiteColor());
  return button;
}

// Close control on a 48%-black backdrop. Both mediaArea and the landscape builder constrain it to
// 32×32.
std::shared_ptr<ui::Button> KavrelInterstitialCloseButton() {
  auto button = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  button->setAccessibilityIdentifier("kavrel_iv_close");
  button->setAccessibilityLabel("关闭");
  button->setBackgroundColor(ui::Color::colorWithWhite(0, 0.48));
  KavrelRoundCorners(button, 17);
  button->setTintColor(ui::Color::whiteColor());
  button->setImage(ui::Image::systemImageNamed("xmark", 15, ui::FontWeight::Semibold));
  return button;
}

// Builds the bar into `card` and returns it; the caller places the bar itself. Compact (the card form)
// measures from the card's edges, otherwise from its safe area.
std::shared_ptr<ui::View> KavrelInterstitialBottomBar(KavrelTemplateComponents& components,
                                                      const std::shared_ptr<ui::View>& card, bool compact,
                                                      KavrelConstraintList& out) {
  // Only the bar's contents get constraints here. Every caller gives the bar card-wide edges and a
  // bottom pin, with a height of 15 when compact and 36 otherwise.
  auto bar = KavrelPlainView("kavrel_interstitial_bottom_bar");
  bar->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  card->addSubview(bar);
  auto info = KavrelPlainView("kavrel_interstitial_ad_info_container");
  auto label = KavrelConstrained(ui::Label::create());
  label->setAccessibilityIdentifier("kavrel_interstitial_ad_label");
  label->setText("广告");
  label->setTextColor(KavrelTemplatePalette::primaryText());
  label->setFont(ui::Font::systemFont(7, ui::FontWeight::Medium));
  auto icon =
      KavrelInterstitialImageView("kavrel_interstitial_ad_icon", KavrelTemplatePalette::placeholderGrey());
  icon->layer()->setCornerRadius(0);
  auto complianceContainer = KavrelPlainView("kavrel_interstitial_compliance_container");
  auto compliance = KavrelRewardComplianceInfoView();
  compliance->setUsesDarkTextStyle(true);
  auto badge = KavrelRewardAdChoiceView();
  // The badge is hidden, without its ad label, and pinned to a 1-point-high slot 5 in from the
  // card's safe-area leading edge, so it takes almost no room in the row.
  badge->setShowAdLabel(false);
  badge->setHidden(true);

  bar->addSubview(info);
  info->addSubview(label);
  info->addSubview(icon);
  bar->addSubview(complianceContainer);
  complianceContainer->addSubview(compliance);
  bar->addSubview(badge);

  // Compact rows are 11 points high and run to the card's own edges. Full rows are 36 high and sit
  // 25 inside the safe area on both sides.
  const double inset = compact ? 0 : 25;
  const double rowHeight = compact ? 11 : 36;
  const auto& leading = compact ? card->leadingAnchor() : card->safeAreaLayoutGuide()->leadingAnchor();
  const auto& trailing = compact ? card->trailingAnchor() : card->safeAreaLayoutGuide()->trailingAnchor();
  // The info container's trailing edge equals the icon's, so its width is label + 4 + 11. It must
  // end at least 4 (compact) or 8 before the compliance container, which is 64 to 130 wide. For
  // example, in a full bar on a 390-point card with no safe-area insets, the compliance container
  // spans at most 235 to 365 and the ad row starts at 25.
  out.insert(
      out.end(),
      {
          info->leadingAnchor().constraintEqualToAnchor(leading, inset),
          info->centerYAnchor().constraintEqualToAnchor(bar->centerYAnchor()),
          info->heightAnchor().constraintEqualToConstant(rowHeight),
          info->trailingAnchor().constraintLessThanOrEqualToAnchor(complianceContainer->leadingAnchor(),
                                                                   compact ? -4 : -8),
          info->trailingAnchor().constraintEqualToAnchor(icon->trailingAnchor()),
          label->leadingAnchor().constraintEqualToAnchor(info->leadingAnchor()),
          label->centerYAnchor().constraintEqualToAnchor(info->centerYAnchor()),
          icon->leadingAnchor().constraintEqualToAnchor(label->trailingAnchor(), 4),
          icon->centerYAnchor().constraintEqualToAnchor(info->centerYAnchor()),
          icon->widthAnchor().constraintEqualToConstant(11),
          icon->heightAnchor().constraintEqualToConstant(11),
          complianceContainer->trailingAnchor().constraintEqualToAnchor(trailing, -inset),
          complianceContainer->centerYAnchor().constraintEqualToAnchor(bar->centerYAnchor()),
          complianceContainer->heightAnchor().constraintEqualToConstant(rowHeight),
          complianceContainer->widthAnchor().constraintLessThanOrEqualToConstant(130),
          complianceContainer->widthAnchor().constraintGreaterThanOrEqualToConstant(64),
          compliance->leadingAnchor().constraintEqualToAnchor(complianceContainer->leadingAnchor()),
          compliance->trailingAnchor().constraintEqualToAnchor(complianceContainer->trailingAnchor()),
          compliance->centerYAnchor().constraintEqualToAnchor(complianceContainer->centerYAnchor()),
          compliance->heightAnchor().constraintEqualToConstant(compact ? 11 : 32),
          badge->leadingAnchor().constraintEqualToAnchor(card->safeAreaLayoutGuide()->leadingAnchor(), 5),
          badge->centerYAnchor().constraintEqualToAnchor(bar->centerYAnchor()),
          badge->widthAnchor().constraintGreaterThanOrEqualToConstant(1),
          badge->heightAnchor().constraintEqualToConstant(1),
      });
  // Besides the interstitial* fields, the bar fills the shared adChoiceView and complianceInfoView
  // slots; nothing else in this file sets those two.
  components.interstitialBottomBar = bar;
  components.interstitialAdInfoContainer = info;
  components.interstitialComplianceContainer = complianceContainer;
  components.interstitialAdIcon = icon;
  components.interstitialAdLabel = label;
  components.adChoiceView = badge;
  components.complianceInfoView = compliance;
  return bar;
}

// Opaque white backdrop used by the card-form portrait panel and by the landscape panel.
std::shared_ptr<ui::View> whitePanel() {
  auto panel = KavrelConstrained(ui::View::create());
  panel->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  return panel;
}

std::shared_ptr<ui::ImageView> appIcon() {
  auto icon = KavrelInterstitialImageView("kavrel_iv_app_icon", KavrelTemplatePalette::placeholderGrey());
  // Rounded app icon with 10-point corners, on the grey placeholder background.
  icon->layer()->setCornerRadius(10);
  return icon;
}

ui::Font regular(double size) { return ui::Font::systemFont(size); }
ui::Font semibold(double size) { return ui::Font::systemFont(size, ui::FontWeight::Semibold); }

}  // namespace

// The factory's creator for the interstitial ad type builds a fresh strategy on every call.
void KavrelInterstitialTemplateStrategy::registerDefaultCreator() {
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeInterstitial, [] { return std::make_shared<KavrelInterstitialTemplateStrategy>(); });
}

std::string KavrelInterstitialTemplateStrategy::adType() const { return KavrelAdTypeInterstitial; }

std::shared_ptr<const KavrelTemplateInflateResult> KavrelInterstitialTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string&) {
  // An empty context or orientation returns null. The requested template number is ignored; the
  // layout follows the orientation name, and anything other than "landscape" gets the portrait
  // layout.
  if (context.isEmpty() || orientation.empty()) return nullptr;
  const std::string orientationName = KavrelTemplateOrientationName(orientation);
  const std::string layout = orientationName == "landscape" ? kLandscapeLayout : kPortraitLayout;
  // Card form and both ratios are computed up front. The ratios only matter in card form, since
  // fullscreen pins the card to the root.
  const bool cardForm = usesCardForm(context);
  const double widthRatio = KavrelInterstitialContextRatio(context, true);
  const double heightRatio = KavrelInterstitialContextRatio(context, false);

  auto root = KavrelTemplateRootView(
      KavrelTemplateContextBounds(context),
      foundation::stringWithFormat("kavrel_interstitial_%@_%@", orientationName, layout));
  // Card form dims the area around the card with 50% black, while fullscreen keeps the root clear.
  // The root is non-opaque either way, so whatever lies behind shows through.
  root->setBackgroundColor(cardForm ? ui::Color::colorWithWhite(0, 0.5) : ui::Color::clearColor());
  root->setOpaque(false);

  auto card = KavrelPlainView("kavrel_interstitial_card");
  card->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  KavrelRoundCorners(card, cardForm ? 10 : 0);
  root->addSubview(card);
  KavrelConstraintList c;
  // Card form centres the card and scales it from the root. For example, a 390×844 root with a
  // width ratio of 0.8 and a height ratio of 0.2 gives a 312-point-wide card whose height is
  // clamped up to 0.3 × 844 = 253.2 points.
  if (cardForm) {
    c.insert(c.end(), {
                          card->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
                          card->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
                          card->widthAnchor().constraintEqualToAnchor(root->widthAnchor(), widthRatio, 0),
                          card->heightAnchor().constraintEqualToAnchor(root->heightAnchor(), heightRatio, 0),
                      });
  } else {
    KavrelPinEdges(c, card, root);
  }

  // adCard is set before building; the builders add the media, panel and bar fields to this same
  // record.
  auto components = std::make_shared<KavrelTemplateComponents>();
  components->adCard = card;
  // Each builder receives isFullscreen as the inverse of card form. It returns the media image
  // view found by identifier, which may be null.
  auto mediaImage = layout == kLandscapeLayout ? buildLandscape20110(card, *components, !cardForm, c)
                                               : buildPortrait20010(card, *components, !cardForm, c);
  // A single activation happens after the card and all its contents are in the tree; constraints
  // appended to c afterwards would not take effect.
  ui::LayoutConstraint::activateConstraints(c);

  KavrelTemplateInflateResult::ExtraViews extras;
  // The media image has no field in the components record, so it is passed as an extra keyed view,
  // and only when found. bind reads it back by the same key.
  if (mediaImage) extras[KavrelTemplateExtraInterstitialMediaImage] = mediaImage;
  return KavrelTemplateInflateResult::create(root, components, layout, std::move(extras));
}

std::shared_ptr<ui::View> KavrelInterstitialTemplateStrategy::mediaArea(KavrelTemplateComponents& components,
                                                                        bool includeCloseButton,
                                                                        KavrelConstraintList& out) {
  // A black, clipped container stacks three full-size layers in add order, so later ones draw on
  // top: player, then cover, then media image. Cover, image and the mute control start hidden, and
  // bind decides which to show.
  auto media = KavrelConstrained(ui::View::create());
  media->setBackgroundColor(ui::Color::blackColor());
  media->setClipsToBounds(true);
  auto player = KavrelPlainView("kavrel_video_player");
  player->setBackgroundColor(ui::Color::blackColor());
  auto cover = KavrelInterstitialImageView("kavrel_iv_cover", ui::Color::blackColor());
  cover->setHidden(true);
  auto image = KavrelInterstitialImageView(kMediaImageId, ui::Color::blackColor());
  image->setHidden(true);
  auto mute = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  mute->setAccessibilityIdentifier("kavrel_iv_mute");
  mute->setBackgroundColor(KavrelTemplatePalette::pillBlack());
  KavrelRoundCorners(mute, 16);
  mute->setTitle("Mute");
  mute->titleLabel()->setFont(semibold(12));
  mute->setTitleColor(ui::Color::whiteColor());
  mute->setHidden(true);

  for (const std::shared_ptr<ui::View>& view : std::vector<std::shared_ptr<ui::View>>{player, cover, image}) {
    media->addSubview(view);
    KavrelPinEdges(out, view, media);
  }
  media->addSubview(mute);
  // Mute sits at the safe area's top-left and the optional close button at its top-right, both
  // inset 12 points.
  auto safe = media->safeAreaLayoutGuide();
  out.insert(out.end(), {
                            mute->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 12),
                            mute->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 12),
                            mute->widthAnchor().constraintEqualToConstant(54),
                            mute->heightAnchor().constraintEqualToConstant(32),
                        });
  components.videoPlayer = player;
  components.coverImage = cover;
  components.muteButton = mute;
  // The portrait builders pass true here. The landscape builder passes false and sets closeButton
  // itself from its own panel button.
  if (includeCloseButton) {
    auto close = KavrelInterstitialCloseButton();
    media->addSubview(close);
    out.insert(out.end(), {
                              close->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 12),
                              close->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -12),
                              close->widthAnchor().constraintEqualToConstant(32),
                              close->heightAnchor().constraintEqualToConstant(32),
                          });
    components.closeButton = close;
  }
  return media;
}

std::shared_ptr<ui::ImageView> KavrelInterstitialTemplateStrategy::mediaImageFromMediaArea(
    const std::shared_ptr<View>& mediaArea) {
  // Checks direct subviews only, matching the identifier first and the type second. For an area
  // built by mediaArea this finds the image added there; otherwise it returns null.
  for (const auto& view : mediaArea->subviews()) {
    if (view->accessibilityIdentifier() != kMediaImageId) continue;
    if (auto image = std::dynamic_pointer_cast<ui::ImageView>(view)) return image;
  }
  return nullptr;
}

std::shared_ptr<ui::ImageView> KavrelInterstitialTemplateStrategy::buildPortrait20010(
    const std::shared_ptr<View>& card, KavrelTemplateComponents& components, bool isFullscreen,
    KavrelConstraintList& out) {
  // Fullscreen goes to a separate builder; the code that follows builds the card form, stacked
  // vertically.
  if (isFullscreen) return buildFullscreenPortrait20010(card, components, out);
  auto media = mediaArea(components, true, out);
  card->addSubview(media);
  auto panel = whitePanel();
  card->addSubview(panel);
  auto bar = KavrelInterstitialBottomBar(components, card, true, out);
  auto icon = appIcon();
  auto name = KavrelBannerLabel("kavrel_tv_app_name", semibold(14), KavrelTemplatePalette::primaryText(), 1);
  auto source =
      KavrelBannerLabel("kavrel_tv_app_source", regular(12), KavrelTemplatePalette::secondaryText(), 1);
  auto description =
      KavrelBannerLabel("kavrel_tv_app_desc", regular(13), KavrelTemplatePalette::secondaryText(), 1);
  auto cta = KavrelInterstitialCtaButton();
  for (const std::shared_ptr<ui::View>& view :
       std::vector<std::shared_ptr<ui::View>>{icon, name, source, description, cta}) {
    panel->addSubview(view);
  }
  // From the top: media at 65% of the card height, then the panel between the media and the
  // 15-point bar. For example, a 548.6-point card (0.65 of an 844-point root) gives media 356.6,
  // bar 15 and panel 177. In the panel, the 36-point icon starts 12 down, and the name, source and
  // description follow the icon's top with 1-point gaps. The 34-point call-to-action starts 16
  // below the icon and ends at 98.
  out.insert(out.end(),
             {
                 media->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                 media->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                 media->topAnchor().constraintEqualToAnchor(card->topAnchor()),
                 media->heightAnchor().constraintEqualToAnchor(card->heightAnchor(), 0.65, 0),
                 panel->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                 panel->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                 panel->topAnchor().constraintEqualToAnchor(media->bottomAnchor()),
                 panel->bottomAnchor().constraintEqualToAnchor(bar->topAnchor()),
                 icon->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 18),
                 icon->topAnchor().constraintEqualToAnchor(panel->topAnchor(), 12),
                 icon->widthAnchor().constraintEqualToConstant(36),
                 icon->heightAnchor().constraintEqualToConstant(36),
                 name->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 12),
                 name->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -18),
                 name->topAnchor().constraintEqualToAnchor(icon->topAnchor()),
                 source->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                 source->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                 source->topAnchor().constraintEqualToAnchor(name->bottomAnchor(), 1),
                 description->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                 description->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -18),
                 description->topAnchor().constraintEqualToAnchor(source->bottomAnchor(), 1),
                 cta->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 18),
                 cta->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -18),
                 cta->topAnchor().constraintEqualToAnchor(icon->bottomAnchor(), 16),
                 cta->heightAnchor().constraintEqualToConstant(34),
                 bar->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                 bar->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                 bar->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor()),
                 bar->heightAnchor().constraintEqualToConstant(15),
             });
  components.appIcon = icon;
  components.appName = name;
  components.appSource = source;
  components.appDesc = description;
  components.ctaButton = cta;
  return mediaImageFromMediaArea(media);
}

std::shared_ptr<ui::ImageView> KavrelInterstitialTemplateStrategy::buildFullscreenPortrait20010(
    const std::shared_ptr<View>& card, KavrelTemplateComponents& components, KavrelConstraintList& out) {
  // Here the media fills the whole card, and the panel and bar are added after it, so both draw
  // over the media.
  auto media = mediaArea(components, true, out);
  card->addSubview(media);
  auto panel = KavrelConstrained(ui::View::create());
  panel->setBackgroundColor(KavrelTemplatePalette::cardWhite().withAlphaComponent(0.96));
  KavrelRoundCorners(panel, 12);
  panel->layer()->setBorderWidth(1);
  panel->layer()->setBorderColor(KavrelTemplatePalette::hairline());
  card->addSubview(panel);
  auto bar = KavrelInterstitialBottomBar(components, card, false, out);
  auto icon = appIcon();
  auto name = KavrelBannerLabel("kavrel_tv_app_name", semibold(15), KavrelTemplatePalette::primaryText(), 1);
  auto description =
      KavrelBannerLabel("kavrel_tv_app_desc", regular(12), KavrelTemplatePalette::secondaryText(), 2);
  // The source label is created hidden with clear text, so appSource still refers to a view even
  // though this layout shows no source line.
  auto source = KavrelBannerLabel("kavrel_tv_app_source", regular(12), ui::Color::clearColor(), 1);
  source->setHidden(true);
  auto cta = KavrelInterstitialCtaButton();
  for (const std::shared_ptr<ui::View>& view :
       std::vector<std::shared_ptr<ui::View>>{icon, name, description, source, cta}) {
    panel->addSubview(view);
  }
  // From the bottom up: a 36-point bar, then a translucent panel 126 points high, 10 above the bar
  // and 12 in from each side. Inside the panel, the 44-point icon spans 14 to 58 and the 42-point
  // call-to-action spans 70 to 112. The two-line description must therefore end by 62, 8 above the
  // call-to-action.
  KavrelPinEdges(out, media, card);
  out.insert(out.end(),
             {
                 bar->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                 bar->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                 bar->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor()),
                 bar->heightAnchor().constraintEqualToConstant(36),
                 panel->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 12),
                 panel->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -12),
                 panel->bottomAnchor().constraintEqualToAnchor(bar->topAnchor(), -10),
                 panel->heightAnchor().constraintEqualToConstant(126),
                 icon->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 14),
                 icon->topAnchor().constraintEqualToAnchor(panel->topAnchor(), 14),
                 icon->widthAnchor().constraintEqualToConstant(44),
                 icon->heightAnchor().constraintEqualToConstant(44),
                 name->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 10),
                 name->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -14),
                 name->topAnchor().constraintEqualToAnchor(icon->topAnchor()),
                 description->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                 description->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                 description->topAnchor().constraintEqualToAnchor(name->bottomAnchor(), 2),
                 description->bottomAnchor().constraintLessThanOrEqualToAnchor(cta->topAnchor(), -8),
                 cta->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 14),
                 cta->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -14),
                 cta->bottomAnchor().constraintEqualToAnchor(panel->bottomAnchor(), -14),
                 cta->heightAnchor().constraintEqualToConstant(42),
             });
  components.appIcon = icon;
  components.appName = name;
  components.appSource = source;
  components.appDesc = description;
  components.ctaButton = cta;
  return mediaImageFromMediaArea(media);
}

std::shared_ptr<ui::ImageView> KavrelInterstitialTemplateStrategy::buildLandscape20110(
    const std::shared_ptr<View>& card, KavrelTemplateComponents& components, bool isFullscreen,
    KavrelConstraintList& out) {
  // No close button goes in the media area here; the landscape close button is placed in the panel
  // instead.
  auto media = mediaArea(components, false, out);
  card->addSubview(media);
  auto panel = whitePanel();
  card->addSubview(panel);
  // Card form passes compact as true and fullscreen as false, matching the bar height chosen
  // below.
  auto bar = KavrelInterstitialBottomBar(components, card, !isFullscreen, out);
  auto icon = appIcon();
  auto centred = [](std::shared_ptr<ui::Label> label) {
    label->setTextAlignment(ui::TextAlignment::Center);
    return label;
  };
  auto name =
      centred(KavrelBannerLabel("kavrel_tv_app_name", semibold(14), KavrelTemplatePalette::primaryText(), 1));
  auto source = centred(
      KavrelBannerLabel("kavrel_tv_app_source", regular(12), KavrelTemplatePalette::secondaryText(), 1));
  auto description = centred(
      KavrelBannerLabel("kavrel_tv_app_desc", regular(13), KavrelTemplatePalette::secondaryText(), 2));
  auto cta = KavrelInterstitialCtaButton();
  auto close = KavrelInterstitialCloseButton();
  for (const std::shared_ptr<ui::View>& view :
       std::vector<std::shared_ptr<ui::View>>{icon, name, source, description, cta, close}) {
    panel->addSubview(view);
  }
  // Media and panel sit side by side above the bar: the media takes 60% of the card width and the
  // panel the rest. For example, an 844-point-wide fullscreen card gives media 506.4 and panel
  // 337.6 points. The panel stacks the close button 16 from its top, the icon 20 below the close
  // button, then the name, source, description and a call-to-action at least 120 wide, all centred
  // horizontally.
  out.insert(out.end(), {
                            media->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                            media->topAnchor().constraintEqualToAnchor(card->topAnchor()),
                            media->bottomAnchor().constraintEqualToAnchor(bar->topAnchor()),
                            media->widthAnchor().constraintEqualToAnchor(card->widthAnchor(), 0.6, 0),
                            panel->leadingAnchor().constraintEqualToAnchor(media->trailingAnchor()),
                            panel->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                            panel->topAnchor().constraintEqualToAnchor(card->topAnchor()),
                            panel->bottomAnchor().constraintEqualToAnchor(bar->topAnchor()),
                            close->topAnchor().constraintEqualToAnchor(panel->topAnchor(), 16),
                            close->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -16),
                            close->widthAnchor().constraintEqualToConstant(32),
                            close->heightAnchor().constraintEqualToConstant(32),
                            icon->topAnchor().constraintEqualToAnchor(close->bottomAnchor(), 20),
                            icon->centerXAnchor().constraintEqualToAnchor(panel->centerXAnchor()),
                            icon->widthAnchor().constraintEqualToConstant(44),
                            icon->heightAnchor().constraintEqualToConstant(44),
                            name->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 18),
                            name->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -18),
                            name->topAnchor().constraintEqualToAnchor(icon->bottomAnchor(), 12),
                            source->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                            source->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                            source->topAnchor().constraintEqualToAnchor(name->bottomAnchor(), 3),
                            description->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                            description->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                            description->topAnchor().constraintEqualToAnchor(source->bottomAnchor(), 12),
                            cta->centerXAnchor().constraintEqualToAnchor(panel->centerXAnchor()),
                            cta->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 20),
                            cta->widthAnchor().constraintGreaterThanOrEqualToConstant(120),
                            cta->heightAnchor().constraintEqualToConstant(40),
                            bar->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor()),
                            bar->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor()),
                            bar->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor()),
                            bar->heightAnchor().constraintEqualToConstant(isFullscreen ? 36 : 15),
                        });
  components.appIcon = icon;
  components.appName = name;
  components.appSource = source;
  components.appDesc = description;
  components.ctaButton = cta;
  // Only this builder sets closeButton itself, because its mediaArea call passed false.
  components.closeButton = close;
  return mediaImageFromMediaArea(media);
}

void KavrelInterstitialTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  // A null result gives null components, so the check below also guards the later result-> call.
  auto components = result ? result->components() : nullptr;
  // Unlike the end card, a missing configuration does not stop binding; each flag below then
  // defaults to shown.
  if (!adData || !components) return;
  const auto videoUrl = KavrelAdDataReader::read(adData, &KavrelAdDataReading::videoUrl);
  // A URL made only of spaces or newlines trims to empty and counts as no video.
  const bool hasVideo = videoUrl && !foundation::trimWhitespaceAndNewlines(*videoUrl).empty();
  const bool muteButton = !config || config->showMuteButton();
  const bool closeButton = !config || config->showCloseButton();
  const bool coverImage = !config || config->showCoverImage();
  const bool appIconShown = !config || config->showAppIcon();
  const bool appName = !config || config->showAppName();
  const bool appDesc = !config || config->showAppDesc();
  const bool ctaButton = !config || config->showCtaButton();

  // There are two cases. With video: the player is shown, the cover is shown if allowed, the media
  // image is hidden, and mute is shown if allowed. Without video: player, cover and mute are
  // hidden, and the media image is shown if the cover flag allows it. The cover flag therefore
  // governs whichever still picture fills the media area.
  KavrelSetHidden(components->videoPlayer, !hasVideo);
  KavrelSetHidden(components->coverImage, !hasVideo || !coverImage);
  KavrelSetHidden(result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraInterstitialMediaImage),
                  hasVideo || !coverImage);
  KavrelSetHidden(components->muteButton, !(hasVideo && muteButton));
  KavrelSetHidden(components->closeButton, !closeButton);
  KavrelSetHidden(components->appIcon, !appIconShown);
  KavrelSetHidden(components->appName, !appName);
  KavrelSetHidden(components->appDesc, !appDesc);
  KavrelSetHidden(components->ctaButton, !ctaButton);
  // The reward tip and status views are always hidden here. The interstitial builders in this file
  // never set those fields.
  KavrelSetHidden(components->rewardTip, true);
  KavrelSetHidden(components->rewardStatus, true);
}
