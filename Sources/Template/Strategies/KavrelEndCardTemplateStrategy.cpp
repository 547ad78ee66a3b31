/*
 * Builds and binds the end-card template. inflateWithContext creates a root view and lays out a
 * cover image, a close button, the compact install card, and a bottom bar holding the ad mark and
 * the compliance row. It returns these views with a shared components record. Constraints from
 * this file and from the install-card helper go into one list, which is activated after every view
 * is in the tree. Some fields of the record are filled afterwards as aliases of fields the install
 * card received. bindInflateResult later reads the same record and only changes visibility.
 */
#include "Sources/Template/Strategies/KavrelEndCardTemplateStrategy.h"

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
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {
// This value is used in two places, the root view's name and the result's layout field, so
// changing it changes both.
constexpr const char* kLayout = "90010";
}

// The registered lambda builds a fresh strategy each time the factory invokes it.
void KavrelEndCardTemplateStrategy::registerDefaultCreator() {
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeEndcard, [] { return std::make_shared<KavrelEndCardTemplateStrategy>(); });
}

std::string KavrelEndCardTemplateStrategy::adType() const { return KavrelAdTypeEndcard; }

std::shared_ptr<const KavrelTemplateInflateResult> KavrelEndCardTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string&) {
  // An empty context or an empty orientation yields no result. The unnamed third parameter, the
  // requested template number, is never read.
  if (context.isEmpty() || orientation.empty()) return nullptr;
  // The root's name joins the orientation name and the layout, as kavrel_endcard_<orientation
  // name>_90010. Its frame comes from the context's bounds.
  auto root = KavrelTemplateRootView(
      KavrelTemplateContextBounds(context),
      foundation::stringWithFormat("kavrel_endcard_%@_%@", KavrelTemplateOrientationName(orientation),
                                   kLayout));
  auto components = std::make_shared<KavrelTemplateComponents>();
  // This list collects every constraint of the template. The install-card call below is given this
  // same list before the single activation.
  KavrelConstraintList c;

  auto cover = KavrelConstrained(ui::ImageView::create());
  cover->setAccessibilityIdentifier("kavrel_iv_cover");
  cover->setContentMode(ui::ContentMode::ScaleAspectFill);
  cover->setClipsToBounds(true);
  cover->setUserInteractionEnabled(true);
  cover->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());

  auto close = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  close->setAccessibilityIdentifier("kavrel_iv_close");
  close->setBackgroundColor(KavrelTemplatePalette::pillBlack());
  // 16 is half of the 32-point width and height constrained below, so the corners meet as a
  // circle.
  KavrelRoundCorners(close, 16);
  close->setTintColor(ui::Color::whiteColor());
  close->setAccessibilityLabel("关闭");
  close->setImage(ui::Image::systemImageNamed("xmark", 14, ui::FontWeight::Semibold));

  auto badge = KavrelConstrained(KavrelAdChoiceView::create());
  badge->setAccessibilityIdentifier("kavrel_ad_choice_view");
  // The badge starts hidden and without its own ad label, and nothing in bind shows it again.
  badge->setShowAdLabel(false);
  badge->setHidden(true);

  // The helper receives the components record and the constraint list by reference. The
  // identifiers name its container, title, description and call-to-action views.
  auto card = KavrelCompactInstallCard(*components, c, "kavrel_endcard_app_info_container", "kavrel_tv_title",
                                       "kavrel_tv_desc", "kavrel_btn_cta");

  auto bottomBar = KavrelPlainView("kavrel_endcard_bottom_bar");
  bottomBar->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  auto adInfo = KavrelPlainView("kavrel_endcard_ad_info_container");
  auto adLabel = KavrelConstrained(ui::Label::create());
  adLabel->setAccessibilityIdentifier("kavrel_endcard_ad_label");
  adLabel->setText("广告");
  adLabel->setTextColor(KavrelTemplatePalette::primaryText());
  adLabel->setFont(ui::Font::systemFont(7, ui::FontWeight::Medium));
  auto adIcon = KavrelConstrained(ui::ImageView::create());
  adIcon->setAccessibilityIdentifier("kavrel_endcard_ad_icon");
  adIcon->setContentMode(ui::ContentMode::ScaleAspectFill);
  // A zero radius keeps the 11-point ad icon square.
  KavrelRoundCorners(adIcon, 0);
  adIcon->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  auto complianceContainer = KavrelPlainView("kavrel_endcard_compliance_container");
  auto compliance = KavrelConstrained(KavrelComplianceInfoView::create());
  compliance->setAccessibilityIdentifier("kavrel_compliance_info_view");
  compliance->setSeparatorText("|");
  compliance->setUsesDarkTextStyle(true);
  compliance->setHidden(true);

  root->addSubview(cover);
  root->addSubview(close);
  root->addSubview(badge);
  root->addSubview(card);
  root->addSubview(bottomBar);
  bottomBar->addSubview(adInfo);
  adInfo->addSubview(adLabel);
  adInfo->addSubview(adIcon);
  bottomBar->addSubview(complianceContainer);
  complianceContainer->addSubview(compliance);

  // The close button, the cover's top and both ends of the ad row are measured from the safe area.
  // The cover's sides, the bottom bar and the card use the root's edges.
  auto safe = root->safeAreaLayoutGuide();
  // Take an 800-point root with a zero safe-area top: the close button spans 16 to 48, the cover
  // spans 72 to 408 (0.42 × 800 = 336 tall), and the bottom bar spans 764 to 800. The card ends
  // 150 above the bar at 614, so its top is at most 484. The ad row's width is label + 4 + the
  // 11-point icon, and the row must end 8 before the compliance container, which is 64 to 130
  // wide.
  c.insert(c.end(),
           {
               close->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 16),
               close->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -16),
               close->widthAnchor().constraintEqualToConstant(32),
               close->heightAnchor().constraintEqualToConstant(32),
               cover->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 24),
               cover->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -24),
               cover->topAnchor().constraintEqualToAnchor(safe->topAnchor(), 72),
               cover->heightAnchor().constraintEqualToAnchor(root->heightAnchor(), 0.42, 0),
               bottomBar->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
               bottomBar->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
               bottomBar->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
               bottomBar->heightAnchor().constraintEqualToConstant(36),
               card->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 16),
               card->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -16),
               card->bottomAnchor().constraintEqualToAnchor(bottomBar->topAnchor(), -150),
               card->heightAnchor().constraintGreaterThanOrEqualToConstant(130),
               adInfo->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), 25),
               adInfo->centerYAnchor().constraintEqualToAnchor(bottomBar->centerYAnchor()),
               adInfo->heightAnchor().constraintEqualToConstant(36),
               adInfo->trailingAnchor().constraintLessThanOrEqualToAnchor(
                   complianceContainer->leadingAnchor(), -8),
               adInfo->trailingAnchor().constraintEqualToAnchor(adIcon->trailingAnchor()),
               adLabel->leadingAnchor().constraintEqualToAnchor(adInfo->leadingAnchor()),
               adLabel->centerYAnchor().constraintEqualToAnchor(adInfo->centerYAnchor()),
               adIcon->leadingAnchor().constraintEqualToAnchor(adLabel->trailingAnchor(), 4),
               adIcon->centerYAnchor().constraintEqualToAnchor(adInfo->centerYAnchor()),
               adIcon->widthAnchor().constraintEqualToConstant(11),
               adIcon->heightAnchor().constraintEqualToConstant(11),
               complianceContainer->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -25),
               complianceContainer->centerYAnchor().constraintEqualToAnchor(bottomBar->centerYAnchor()),
               complianceContainer->heightAnchor().constraintEqualToConstant(36),
               complianceContainer->widthAnchor().constraintLessThanOrEqualToConstant(130),
               complianceContainer->widthAnchor().constraintGreaterThanOrEqualToConstant(64),
               compliance->leadingAnchor().constraintEqualToAnchor(complianceContainer->leadingAnchor()),
               compliance->trailingAnchor().constraintEqualToAnchor(complianceContainer->trailingAnchor()),
               compliance->centerYAnchor().constraintEqualToAnchor(complianceContainer->centerYAnchor()),
               compliance->heightAnchor().constraintEqualToConstant(32),
           });
  // Activation comes once, after every addSubview above. Any constraints appended to c after this
  // point would stay inactive.
  ui::LayoutConstraint::activateConstraints(c);

  components->coverImage = cover;
  components->closeButton = close;
  components->adChoiceView = badge;
  components->complianceInfoView = compliance;
  // These lines read appName, appDesc and downloadButton. Nothing in this method sets those fields
  // except through the install-card call, so they alias the card's views. They must stay after
  // that call, and an empty field gives an empty alias.
  components->titleText = components->appName;
  components->descriptionText = components->appDesc;
  components->ctaButton = components->downloadButton;
  // The bottom bar and its ad-row views are stored in the reward* fields of the record.
  components->rewardBottomBar = bottomBar;
  components->rewardAdInfoContainer = adInfo;
  components->rewardComplianceContainer = complianceContainer;
  components->rewardAdIcon = adIcon;
  components->rewardAdLabel = adLabel;
  return KavrelTemplateInflateResult::create(root, components, kLayout);
}

void KavrelEndCardTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  // A null result gives null components, so the check below covers both.
  auto components = result ? result->components() : nullptr;
  // With no configuration, the views keep their inflated state: cover and close visible, badge and
  // compliance hidden. The ad data is only checked for presence.
  if (!config || !adData || !components) return;
  KavrelSetHidden(components->coverImage, !config->showCoverImage());
  KavrelSetHidden(components->closeButton, !config->showCloseButton());
}
