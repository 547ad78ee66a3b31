/*
 * Builds the reward-video view tree and later sets which of its parts are visible.
 * inflateWithContext picks a layout from the orientation, makes the named root and an empty
 * component set, and hands both to one of two builders. Each builder is made from shared pieces
 * (media area, top toolbar, ad card). Each piece adds its own subviews, appends its constraints to
 * the builder's list and records its views in the components; the builder then adds the pieces to
 * the root, appends its own constraints and activates the whole list in one call.
 * bindInflateResult reads only the components, never the view tree, so any view it touches must be
 * registered during inflation.
 */
#include "Sources/Template/Strategies/KavrelRewardVideoTemplateStrategy.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {
// Both constants serve as the result's layout name and the root identifier's suffix;
// kLandscapeLayout is also what inflateWithContext compares against to pick the builder.
constexpr const char* kPortraitLayout = "10010";
constexpr const char* kLandscapeLayout = "10110";
}  // namespace

// The creator lambda makes a fresh strategy on each call; the strategy keeps no state between
// inflate and bind.
void KavrelRewardVideoTemplateStrategy::registerDefaultCreator() {
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeRewardVideo, [] { return std::make_shared<KavrelRewardVideoTemplateStrategy>(); });
}

// Returns the same key the creator is registered under, so the factory's key and the strategy's
// reported type agree.
std::string KavrelRewardVideoTemplateStrategy::adType() const { return KavrelAdTypeRewardVideo; }

// The template number is unnamed and ignored: the layout depends only on the orientation.
std::shared_ptr<const KavrelTemplateInflateResult> KavrelRewardVideoTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string&) {
  if (context.isEmpty() || orientation.empty()) return nullptr;
  const std::string orientationName = KavrelTemplateOrientationName(orientation);
  // Only the exact name "landscape" picks 10110; every other orientation name falls back to the
  // portrait layout.
  const std::string layout = orientationName == "landscape" ? kLandscapeLayout : kPortraitLayout;
  // The identifier joins orientation name and layout, e.g. "kavrel_reward_video_landscape_10110".
  auto root = KavrelTemplateRootView(
      KavrelTemplateContextBounds(context),
      foundation::stringWithFormat("kavrel_reward_video_%@_%@", orientationName, layout));
  // The builder fills this object through the reference it receives, and the same shared object
  // goes into the result.
  auto components = std::make_shared<KavrelTemplateComponents>();
  if (layout == kLandscapeLayout) {
    buildLandscape10110(root, *components);
  } else {
    buildPortrait10010(root, *components);
  }
  // The layout number travels in the result next to the root and the filled components.
  return KavrelTemplateInflateResult::create(root, components, layout);
}

void KavrelRewardVideoTemplateStrategy::buildPortrait10010(const std::shared_ptr<View>& root,
                                                           KavrelTemplateComponents& components) {
  // Every constraint collects here, including those the helper pieces append, and all are
  // activated together only after every view is in the hierarchy; activating earlier would join
  // views that share no ancestor yet.
  KavrelConstraintList c;
  // Portrait fits the cover inside the media area (aspect fit), letterboxing on black, whereas
  // landscape fills and crops.
  auto media = rewardMediaArea(components, c, ui::ContentMode::ScaleAspectFit);
  // Made at alpha 0.46 and then given a clear background, so here it draws nothing, yet it still
  // covers the top 104 points without taking touches.
  auto scrim = rewardScrim(0.46);
  scrim->setBackgroundColor(ui::Color::clearColor());
  auto toolbar = rewardTopToolbar(components, c);

  // The bottom bar is a 25-point strip pinned to the root's bottom edge; the media area ends at
  // its top.
  auto bottomBar = KavrelPlainView("kavrel_reward_bottom_bar");
  bottomBar->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  auto adInfo = KavrelPlainView("kavrel_reward_ad_info_container");
  auto adLabel = KavrelConstrained(ui::Label::create());
  adLabel->setAccessibilityIdentifier("kavrel_iv_ad_label");
  adLabel->setText("广告");
  adLabel->setTextColor(KavrelTemplatePalette::primaryText());
  // A fixed 7-point font keeps the label beside the 11-point icon inside the 21-point ad-info row.
  adLabel->setFont(ui::Font::systemFont(7, ui::FontWeight::Medium));
  auto adIcon = KavrelRewardImageView("kavrel_iv_ad_icon", ui::ContentMode::ScaleAspectFill);
  adIcon->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  adIcon->layer()->setCornerRadius(0);
  auto complianceContainer = KavrelPlainView("kavrel_reward_compliance_container");
  auto compliance = KavrelRewardComplianceInfoView();
  // Dark text because the compliance row sits on the white bottom bar.
  compliance->setUsesDarkTextStyle(true);
  // The compact card is built and constrained, then hidden; bind can hide it but never shows it,
  // so in this layout it stays hidden.
  auto card = rewardAdCard(false, components, c);
  card->setHidden(true);
  // The badge is added to the root, not the bottom bar, and placed over the compliance container's
  // trailing end; it starts hidden and bind never changes it.
  auto badge = KavrelRewardAdChoiceView();
  badge->setHidden(true);

  // Order of addition sets stacking: media at the bottom, the scrim and toolbar above it, then the
  // bottom bar, with the card and badge on top.
  root->addSubview(media);
  root->addSubview(scrim);
  root->addSubview(toolbar);
  root->addSubview(bottomBar);
  bottomBar->addSubview(adInfo);
  adInfo->addSubview(adLabel);
  adInfo->addSubview(adIcon);
  bottomBar->addSubview(complianceContainer);
  complianceContainer->addSubview(compliance);
  root->addSubview(card);
  root->addSubview(badge);

  // The safe-area guide keeps the media's top 60 points below the unsafe area and indents the
  // bottom row's contents 35 points from each safe side.
  auto safe = root->safeAreaLayoutGuide();
  // Worked example on a 390×844 root: the bottom bar spans y 819–844 and the card's bottom sits at
  // 809, with height at least 130 and 16-point side margins. The ad-info row and the 130-wide
  // compliance container are 21 tall and end 2 points above the bar's bottom. The ad-info row's
  // width follows the icon's trailing edge and is capped 5 points before the compliance container.
  c.insert(c.end(),
           {
               media->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               media->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               media->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 60),
               media->bottomAnchor().constraintEqualToAnchor(bottomBar->topAnchor()),
               scrim->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               scrim->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               scrim->topAnchor().constraintEqualToAnchor(root->topAnchor()),
               scrim->heightAnchor().constraintEqualToConstant(104),
               card->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 16),
               card->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -16),
               card->bottomAnchor().constraintEqualToAnchor(bottomBar->topAnchor(), -10),
               card->heightAnchor().constraintGreaterThanOrEqualToConstant(130),
               bottomBar->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               bottomBar->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               bottomBar->topAnchor().constraintEqualToAnchor(root->bottomAnchor(), -25),
               bottomBar->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
               adInfo->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 35),
               adInfo->bottomAnchor().constraintEqualToAnchor(bottomBar->bottomAnchor(), -2),
               adInfo->heightAnchor().constraintEqualToConstant(21),
               adInfo->trailingAnchor().constraintLessThanOrEqualToAnchor(
                   complianceContainer->leadingAnchor(), -5),
               adInfo->trailingAnchor().constraintEqualToAnchor(adIcon->trailingAnchor()),
               adLabel->leadingAnchor().constraintEqualToAnchor(adInfo->leadingAnchor()),
               adLabel->centerYAnchor().constraintEqualToAnchor(adInfo->centerYAnchor()),
               adIcon->leadingAnchor().constraintEqualToAnchor(adLabel->trailingAnchor(), 4),
               adIcon->centerYAnchor().constraintEqualToAnchor(adInfo->centerYAnchor()),
               adIcon->widthAnchor().constraintEqualToConstant(11),
               adIcon->heightAnchor().constraintEqualToConstant(11),
               complianceContainer->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -35),
               complianceContainer->bottomAnchor().constraintEqualToAnchor(bottomBar->bottomAnchor(), -2),
               complianceContainer->heightAnchor().constraintEqualToConstant(21),
               complianceContainer->widthAnchor().constraintEqualToConstant(130),
               badge->trailingAnchor().constraintEqualToAnchor(complianceContainer->trailingAnchor()),
               badge->centerYAnchor().constraintEqualToAnchor(complianceContainer->centerYAnchor()),
               badge->widthAnchor().constraintEqualToConstant(42),
               badge->heightAnchor().constraintEqualToConstant(22),
               compliance->trailingAnchor().constraintEqualToAnchor(complianceContainer->trailingAnchor()),
               compliance->centerYAnchor().constraintEqualToAnchor(complianceContainer->centerYAnchor()),
               compliance->widthAnchor().constraintEqualToConstant(130),
               compliance->heightAnchor().constraintEqualToConstant(22),
           });
  // Toolbar constraints go into the same list so they are activated with the rest.
  addToolbarConstraints(root, toolbar, c);
  ui::LayoutConstraint::activateConstraints(c);

  // Only portrait fills the bottom-bar fields; in landscape they stay empty.
  components.adChoiceView = badge;
  components.complianceInfoView = compliance;
  components.rewardBottomBar = bottomBar;
  components.rewardAdInfoContainer = adInfo;
  components.rewardComplianceContainer = complianceContainer;
  components.rewardAdIcon = adIcon;
  components.rewardAdLabel = adLabel;
}

void KavrelRewardVideoTemplateStrategy::buildLandscape10110(const std::shared_ptr<View>& root,
                                                            KavrelTemplateComponents& components) {
  KavrelConstraintList c;
  // Landscape fills the media area with the cover (aspect fill), cropping rather than
  // letterboxing.
  auto media = rewardMediaArea(components, c, ui::ContentMode::ScaleAspectFill);
  // The centred card fills the right 40 % of the root and, unlike portrait's card, is left
  // visible.
  auto card = rewardAdCard(true, components, c);
  auto toolbar = rewardTopToolbar(components, c);
  auto badge = KavrelRewardAdChoiceView();
  // Here the badge hides its own ad label; it sits in the card's bottom-left corner, with the
  // compliance row in the bottom-right.
  badge->setShowAdLabel(false);
  auto compliance = KavrelRewardComplianceInfoView();
  compliance->setUsesDarkTextStyle(true);

  root->addSubview(media);
  root->addSubview(card);
  root->addSubview(toolbar);
  card->addSubview(badge);
  card->addSubview(compliance);

  // Media takes 0.6 of the root's width with no offset, and the card takes the rest: on an
  // 844-wide root that is 506.4 and 337.6 points. Badge and compliance are inset 8 points from the
  // card's bottom and from their own side, with minimum widths of 42 and 88.
  c.insert(c.end(), {
                        media->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
                        media->topAnchor().constraintEqualToAnchor(root->topAnchor()),
                        media->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
                        media->widthAnchor().constraintEqualToAnchor(root->widthAnchor(), 0.6, 0),
                        card->leadingAnchor().constraintEqualToAnchor(media->trailingAnchor()),
                        card->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
                        card->topAnchor().constraintEqualToAnchor(root->topAnchor()),
                        card->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
                        badge->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 8),
                        badge->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor(), -8),
                        badge->widthAnchor().constraintGreaterThanOrEqualToConstant(42),
                        badge->heightAnchor().constraintEqualToConstant(22),
                        compliance->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -8),
                        compliance->bottomAnchor().constraintEqualToAnchor(card->bottomAnchor(), -8),
                        compliance->widthAnchor().constraintGreaterThanOrEqualToConstant(88),
                        compliance->heightAnchor().constraintEqualToConstant(22),
                    });
  addToolbarConstraints(root, toolbar, c);
  ui::LayoutConstraint::activateConstraints(c);

  components.adChoiceView = badge;
  components.complianceInfoView = compliance;
}

// Shared by both layouts: the toolbar is 44 points tall, 8 below the safe area's top and 12 inside
// each safe side.
void KavrelRewardVideoTemplateStrategy::addToolbarConstraints(const std::shared_ptr<View>& root,
                                                              const std::shared_ptr<View>& toolbar,
                                                              KavrelConstraintList& out) {
  auto safe = root->safeAreaLayoutGuide();
  out.insert(out.end(), {
                            toolbar->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 12),
                            toolbar->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -12),
                            toolbar->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 8),
                            toolbar->heightAnchor().constraintEqualToConstant(44),
                        });
}

// Builds a black, clipped container with the player and, above it, the cover, both pinned to all
// four edges. Their constraints go into the caller's list, and the container itself must still be
// added and constrained by the caller.
std::shared_ptr<ui::View> KavrelRewardVideoTemplateStrategy::rewardMediaArea(
    KavrelTemplateComponents& components, KavrelConstraintList& out, ui::ContentMode coverMode) {
  auto media = KavrelConstrained(ui::View::create());
  media->setBackgroundColor(ui::Color::blackColor());
  media->setClipsToBounds(true);
  auto player = KavrelPlainView("kavrel_video_player");
  player->setBackgroundColor(ui::Color::whiteColor());
  auto cover = KavrelRewardImageView("kavrel_iv_video_cover", coverMode);
  media->addSubview(player);
  media->addSubview(cover);
  KavrelPinEdges(out, player, media);
  KavrelPinEdges(out, cover, media);
  // Bind reaches the player and the cover only through these two fields.
  components.videoPlayer = player;
  components.videoCover = cover;
  return media;
}

// A view that passes touches through, filled with black at the given alpha; callers may override
// the colour afterwards.
std::shared_ptr<ui::View> KavrelRewardVideoTemplateStrategy::rewardScrim(double alpha) {
  auto scrim = KavrelConstrained(ui::View::create());
  scrim->setBackgroundColor(ui::Color::colorWithWhite(0, alpha));
  scrim->setUserInteractionEnabled(false);
  return scrim;
}

std::shared_ptr<ui::View> KavrelRewardVideoTemplateStrategy::rewardTopToolbar(
    KavrelTemplateComponents& components, KavrelConstraintList& out) {
  auto toolbar = KavrelPlainView("kavrel_top_toolbar");
  const auto pill = KavrelTemplatePalette::pillBlack();
  const auto semibold12 = ui::Font::systemFont(12, ui::FontWeight::Semibold);

  auto mute = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  mute->setAccessibilityIdentifier("kavrel_iv_mute");
  mute->setBackgroundColor(pill);
  KavrelRoundCorners(mute, 16);
  mute->setTintColor(ui::Color::whiteColor());
  mute->setImage(ui::Image::systemImageNamed("speaker.wave.2.fill"));
  mute->imageView()->setContentMode(ui::ContentMode::ScaleAspectFit);

  auto status = KavrelBannerLabel("kavrel_tv_reward_status", semibold12, ui::Color::whiteColor(), 1);
  status->setBackgroundColor(pill);
  KavrelRoundCorners(status, 16);
  status->setTextAlignment(ui::TextAlignment::Center);
  // Starts hidden, and bind hides it again on every call.
  status->setHidden(true);

  auto skip = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  skip->setAccessibilityIdentifier("kavrel_iv_skip");
  skip->setBackgroundColor(pill);
  KavrelRoundCorners(skip, 16);
  skip->setTitle("跳过");
  skip->titleLabel()->setFont(semibold12);
  skip->setTitleColor(ui::Color::whiteColor());
  skip->setContentEdgeInsets({0, 12, 0, 12});

  auto tip = KavrelBannerLabel("kavrel_tv_reward_tip", ui::Font::systemFont(13, ui::FontWeight::Semibold),
                               ui::Color::whiteColor(), 1);
  tip->setFont(semibold12);
  tip->setTextAlignment(ui::TextAlignment::Center);
  tip->setText("15秒后领取奖励");
  // With its width fixed at 150, long tip text shrinks to 82 % of the font size (about 9.8 points
  // from 12) before it truncates.
  tip->setAdjustsFontSizeToFitWidth(true);
  tip->setMinimumScaleFactor(0.82);
  tip->setNumberOfLines(1);
  tip->setBackgroundColor(pill);
  KavrelRoundCorners(tip, 16);

  toolbar->addSubview(mute);
  toolbar->addSubview(status);
  toolbar->addSubview(skip);
  toolbar->addSubview(tip);
  // Mute is 32 square at the leading edge and skip is at least 52 wide at the trailing edge; the
  // 150-wide tip ends 8 before skip and must start at least 8 after mute. The row therefore needs
  // at least 32+8+150+8+52 = 250 points of width.
  out.insert(out.end(),
             {
                 mute->leadingAnchor().constraintEqualToAnchor(toolbar->leadingAnchor()),
                 mute->centerYAnchor().constraintEqualToAnchor(toolbar->centerYAnchor()),
                 mute->widthAnchor().constraintEqualToConstant(32),
                 mute->heightAnchor().constraintEqualToConstant(32),
                 skip->trailingAnchor().constraintEqualToAnchor(toolbar->trailingAnchor()),
                 skip->centerYAnchor().constraintEqualToAnchor(toolbar->centerYAnchor()),
                 skip->widthAnchor().constraintGreaterThanOrEqualToConstant(52),
                 skip->heightAnchor().constraintEqualToConstant(32),
                 tip->leadingAnchor().constraintGreaterThanOrEqualToAnchor(mute->trailingAnchor(), 8),
                 tip->trailingAnchor().constraintEqualToAnchor(skip->leadingAnchor(), -8),
                 tip->centerYAnchor().constraintEqualToAnchor(toolbar->centerYAnchor()),
                 tip->widthAnchor().constraintEqualToConstant(150),
                 tip->heightAnchor().constraintEqualToConstant(32),
             });
  components.topToolbar = toolbar;
  components.muteButton = mute;
  components.rewardTip = tip;
  components.rewardStatus = status;
  components.rewardSkipButton = skip;
  // The skip button is registered twice, as rewardSkipButton and closeButton, so bind's
  // close-button flag reaches it through either field.
  components.closeButton = skip;
  return toolbar;
}

// false builds the compact install card through a shared helper with these identifiers; true
// builds the centred card used by landscape.
std::shared_ptr<ui::View> KavrelRewardVideoTemplateStrategy::rewardAdCard(
    bool centered, KavrelTemplateComponents& components, KavrelConstraintList& out) {
  if (!centered) {
    return KavrelCompactInstallCard(components, out, "kavrel_ad_card", "kavrel_tv_app_name",
                                    "kavrel_tv_app_desc", "kavrel_btn_download");
  }
  auto card = KavrelPlainView("kavrel_ad_card");
  card->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  KavrelRoundCorners(card, 0);
  auto icon = KavrelRewardImageView("kavrel_iv_app_icon", ui::ContentMode::ScaleAspectFill);
  icon->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  icon->layer()->setCornerRadius(12);
  auto name = KavrelBannerLabel("kavrel_tv_app_name", ui::Font::systemFont(15, ui::FontWeight::Semibold),
                                KavrelTemplatePalette::primaryText(), 2);
  name->setTextAlignment(ui::TextAlignment::Center);
  auto description = KavrelBannerLabel("kavrel_tv_app_desc", ui::Font::systemFont(12),
                                       KavrelTemplatePalette::secondaryText(), 4);
  description->setTextAlignment(ui::TextAlignment::Center);
  auto button = KavrelRewardDownloadButton();
  card->addSubview(icon);
  card->addSubview(name);
  card->addSubview(description);
  card->addSubview(button);
  // Vertical stack from the card's top: the icon is 76 down, 64 square and centred. The name is 16
  // below it with 22-point side insets, and the description 10 below that with the same insets.
  // The button is 22 below the description, centred, at least 132 wide and 40 tall. Nothing ties
  // the stack to the card's bottom.
  out.insert(out.end(), {
                            icon->topAnchor().constraintEqualToAnchor(card->topAnchor(), 76),
                            icon->centerXAnchor().constraintEqualToAnchor(card->centerXAnchor()),
                            icon->widthAnchor().constraintEqualToConstant(64),
                            icon->heightAnchor().constraintEqualToConstant(64),
                            name->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 22),
                            name->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -22),
                            name->topAnchor().constraintEqualToAnchor(icon->bottomAnchor(), 16),
                            description->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                            description->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                            description->topAnchor().constraintEqualToAnchor(name->bottomAnchor(), 10),
                            button->centerXAnchor().constraintEqualToAnchor(card->centerXAnchor()),
                            button->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 22),
                            button->widthAnchor().constraintGreaterThanOrEqualToConstant(132),
                            button->heightAnchor().constraintEqualToConstant(40),
                        });
  components.adCard = card;
  components.appIcon = icon;
  components.appName = name;
  components.appDesc = description;
  components.downloadButton = button;
  return card;
}

// Sets visibility only. A null result, null components or null ad data leaves every view as it is.
// Each flag comes from the configuration when one is given and is true otherwise.
void KavrelRewardVideoTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  auto components = result ? result->components() : nullptr;
  if (!adData || !components) return;
  const bool topToolbar = !config || config->showTopToolbar();
  const bool muteButton = !config || config->showMuteButton();
  const bool rewardTip = !config || config->showRewardTip();
  const bool closeButton = !config || config->showCloseButton();
  const bool appIcon = !config || config->showAppIcon();
  const bool appName = !config || config->showAppName();
  const bool appDesc = !config || config->showAppDesc();
  const bool downloadButton = !config || config->showDownloadButton();
  const bool coverImage = !config || config->showCoverImage();

  // The player is always shown; only the cover depends on a flag.
  KavrelSetHidden(components->videoPlayer, false);
  KavrelSetHidden(components->videoCover, !coverImage);
  KavrelSetHidden(components->topToolbar, !topToolbar);
  KavrelSetHidden(components->muteButton, !muteButton);
  KavrelSetHidden(components->rewardTip, !rewardTip);
  // Hidden on every bind, whatever the configuration says.
  KavrelSetHidden(components->rewardStatus, true);
  KavrelSetHidden(components->rewardSkipButton, !closeButton);
  if (components->closeButton != components->rewardStatus)
    KavrelSetHidden(components->closeButton, !closeButton);
  // The card can only be hidden here, never shown. Without a configuration, or when its flag
  // allows it, the card keeps the visibility it was built with: hidden in 10010, shown in 10110.
  if (config && !config->showAdCard()) KavrelSetHidden(components->adCard, true);
  KavrelSetHidden(components->appIcon, !appIcon);
  KavrelSetHidden(components->appName, !appName);
  KavrelSetHidden(components->appDesc, !appDesc);
  KavrelSetHidden(components->downloadButton, !downloadButton);
}
