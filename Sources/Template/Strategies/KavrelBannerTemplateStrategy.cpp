/*
 * Builds the banner view tree in code and binds it per ad. Inflate stacks a full-size image view
 * and a content card over the same root bounds. It lays out icon, title, description and
 * call-to-action on the card, puts a close button on the root above both, and activates all
 * constraints in one batch. It returns the components record with the image and the card as extra
 * views. Bind picks the image or the card from the material type and applies the configured
 * close-button visibility.
 */
#include "Sources/Template/Strategies/KavrelBannerTemplateStrategy.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {
// This is the only layout built. It names the root view and is returned as the built number; the
// requested number is ignored.
constexpr const char* kLayout = "50010";
}

void KavrelBannerTemplateStrategy::registerDefaultCreator() {
  // Each factory lookup without a registration gets a new strategy object from this creator.
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeBanner, [] { return std::make_shared<KavrelBannerTemplateStrategy>(); });
}

std::string KavrelBannerTemplateStrategy::adType() const { return KavrelAdTypeBanner; }

std::shared_ptr<const KavrelTemplateInflateResult> KavrelBannerTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string&) {
  // The inputs are checked before any view is made, so a failed inflate creates nothing.
  if (context.isEmpty() || orientation.empty()) return nullptr;
  // The root takes the context's bounds and an identifier built from the orientation name and the
  // layout number.
  auto root =
      KavrelTemplateRootView(KavrelTemplateContextBounds(context),
                             foundation::stringWithFormat(
                                 "kavrel_banner_%@_%@", KavrelTemplateOrientationName(orientation), kLayout));

  auto image = KavrelConstrained(ui::ImageView::create());
  image->setAccessibilityIdentifier("kavrel_banner_image");
  image->setContentMode(ui::ContentMode::ScaleAspectFill);
  image->setClipsToBounds(true);
  image->setUserInteractionEnabled(true);
  image->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());

  auto content = KavrelPlainView("kavrel_banner_content");
  content->setBackgroundColor(KavrelTemplatePalette::cardWhite());

  auto icon = KavrelConstrained(ui::ImageView::create());
  icon->setAccessibilityIdentifier("kavrel_banner_app_icon");
  icon->setContentMode(ui::ContentMode::ScaleAspectFill);
  KavrelRoundCorners(icon, 8);
  icon->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());

  auto title = KavrelBannerLabel("kavrel_banner_title", ui::Font::systemFont(14, ui::FontWeight::Semibold),
                                 KavrelTemplatePalette::primaryText(), 1);
  auto description = KavrelBannerLabel("kavrel_banner_description", ui::Font::systemFont(12),
                                       KavrelTemplatePalette::secondaryText(), 2);

  auto cta = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  cta->setAccessibilityIdentifier("kavrel_banner_cta");
  cta->setBackgroundColor(KavrelTemplatePalette::accentBlue());
  KavrelRoundCorners(cta, 13);
  cta->setContentEdgeInsets({0, 12, 0, 12});
  cta->titleLabel()->setFont(ui::Font::systemFont(12, ui::FontWeight::Semibold));
  cta->setTitleColor(ui::Color::whiteColor());

  auto close = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  close->setAccessibilityIdentifier("kavrel_banner_close");
  close->setBackgroundColor(ui::Color::colorWithWhite(0, 0.35));
  KavrelRoundCorners(close, 11);
  close->setTitle("x");
  close->titleLabel()->setFont(ui::Font::systemFont(13, ui::FontWeight::Semibold));
  close->setTitleColor(ui::Color::whiteColor());

  auto adChoice = KavrelPlainView("kavrel_ad_choice_view");
  adChoice->setBackgroundColor(ui::Color::colorWithWhite(0, 0.18));
  // The ad-choice badge and the compliance view start hidden, and nothing in this strategy shows
  // them.
  adChoice->setHidden(true);

  auto compliance = KavrelConstrained(KavrelComplianceInfoView::create());
  compliance->setAccessibilityIdentifier("kavrel_banner_compliance_info_view");
  compliance->setBackgroundColor(ui::Color::colorWithWhite(0, 0.35));
  compliance->setHidden(true);

  // Order sets stacking. The card is added after the image so it draws over it. The close button
  // is the last child of the root, so it stays above both variants.
  root->addSubview(image);
  root->addSubview(content);
  content->addSubview(icon);
  content->addSubview(title);
  content->addSubview(description);
  content->addSubview(cta);
  root->addSubview(close);
  content->addSubview(adChoice);
  content->addSubview(compliance);

  KavrelConstraintList c;
  // The image and the card both fill the root; after bind only one of them is visible.
  KavrelPinEdges(c, image, root);
  KavrelPinEdges(c, content, root);
  // The icon is 56 by 56 at the card's left, centred vertically. The close button is 22 by 22, six
  // points in from the root's top right. The CTA's trailing edge sits 36 points from the root's
  // right edge (6 + 22 + 8). Title and description run between icon and CTA. The badge and
  // compliance view line up with the icon's bottom.
  c.insert(c.end(), {
                        icon->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor(), 8),
                        icon->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
                        icon->widthAnchor().constraintEqualToConstant(56),
                        icon->heightAnchor().constraintEqualToConstant(56),
                        close->topAnchor().constraintEqualToAnchor(root->topAnchor(), 6),
                        close->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -6),
                        close->widthAnchor().constraintEqualToConstant(22),
                        close->heightAnchor().constraintEqualToConstant(22),
                        cta->trailingAnchor().constraintEqualToAnchor(close->leadingAnchor(), -8),
                        cta->centerYAnchor().constraintEqualToAnchor(content->centerYAnchor()),
                        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(58),
                        cta->heightAnchor().constraintEqualToConstant(26),
                        title->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 8),
                        title->trailingAnchor().constraintLessThanOrEqualToAnchor(cta->leadingAnchor(), -8),
                        title->topAnchor().constraintEqualToAnchor(icon->topAnchor(), 2),
                        description->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        description->trailingAnchor().constraintEqualToAnchor(title->trailingAnchor()),
                        description->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 3),
                        adChoice->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        adChoice->bottomAnchor().constraintEqualToAnchor(icon->bottomAnchor()),
                        adChoice->widthAnchor().constraintEqualToConstant(46),
                        adChoice->heightAnchor().constraintEqualToConstant(18),
                        compliance->leadingAnchor().constraintEqualToAnchor(adChoice->trailingAnchor(), 6),
                        compliance->centerYAnchor().constraintEqualToAnchor(adChoice->centerYAnchor()),
                        compliance->widthAnchor().constraintEqualToConstant(70),
                        compliance->heightAnchor().constraintEqualToConstant(18),
                    });
  // Activation comes only after every view is added, because the anchors relate views in different
  // subtrees of the root.
  ui::LayoutConstraint::activateConstraints(c);
  // Inflate leaves the content variant showing; bind decides which variant is visible.
  image->setHidden(true);

  auto components = std::make_shared<KavrelTemplateComponents>();
  components->coverImage = image;
  components->appIcon = icon;
  components->titleText = title;
  components->descriptionText = description;
  components->ctaButton = cta;
  components->closeButton = close;
  components->adChoiceView = adChoice;
  components->complianceInfoView = compliance;
  // The extra views give bind both variant containers. The image is also the cover image
  // component, so one view is reachable two ways.
  return KavrelTemplateInflateResult::create(
      root, components, kLayout,
      {{KavrelTemplateExtraBannerImage, image}, {KavrelTemplateExtraBannerContent, content}});
}

void KavrelBannerTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  // A null result is tolerated, because the components are read only through a present result.
  auto components = result ? result->components() : nullptr;
  if (!config || !adData || !components) return;
  auto image = result->extraViewForKey<ui::ImageView>(KavrelTemplateExtraBannerImage);
  auto content = result->extraViewForKey(KavrelTemplateExtraBannerContent);
  // Only the exact string "image" selects the image variant. Any other value, such as "video",
  // shows the card.
  const bool imageBanner = KavrelAdDataReader::read(adData, &KavrelAdDataReading::materialType) == "image";
  // The two flags are complementary, so exactly one variant is shown.
  KavrelSetHidden(image, !imageBanner);
  KavrelSetHidden(content, imageBanner);
  // Close visibility depends only on the configuration, whichever variant shows.
  KavrelSetHidden(components->closeButton, !config->showCloseButton());
}
