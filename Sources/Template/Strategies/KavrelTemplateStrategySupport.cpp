/*
 * Builds the shared pieces that the template strategies assemble their ad views from: a fixed
 * colour palette, the choice of bounds and orientation name for a template, and small makers for
 * labels, image views, badges, buttons and an install card. Every maker except
 * KavrelTemplateRootView hands back a view already switched to Auto Layout. The makers create and
 * style views but do not attach them to a parent or activate anything. KavrelCompactInstallCard is
 * the exception: it adds its own subviews, appends its inner constraints to the caller's
 * KavrelConstraintList and records the views in the caller's KavrelTemplateComponents. Each view
 * gets an accessibility identifier so callers can find it again.
 */
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Sources/Core/Types/KavrelOrientation.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelComplianceInfoView.h"
#include "Sources/Template/KavrelTemplateComponents.h"
#include "Sources/Template/KavrelTemplateStrategy.h"

namespace ui = kavrel::platform::ui;

namespace {
// Converts 0–255 channel values to the 0–1 fractions that Color::rgba takes; for example, 250
// becomes 250 / 255 ≈ 0.980. Floating division keeps the fraction, where integer division would
// give 0.
ui::Color rgb(int r, int g, int b) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }
}  // namespace

namespace KavrelTemplatePalette {
ui::Color cardWhite() { return rgb(250, 250, 248); }
ui::Color primaryText() { return rgb(31, 41, 51); }
ui::Color secondaryText() { return rgb(92, 103, 115); }
ui::Color placeholderGrey() { return rgb(242, 244, 246); }
ui::Color hairline() { return rgb(217, 222, 227); }
// Unlike the other palette entries, this one is given directly as fractions rather than going
// through rgb.
ui::Color accentBlue() { return ui::Color::rgba(0.08, 0.35, 0.85); }
// A white level of 0 is black, so this is black at alpha 0.45, a translucent dark backing.
ui::Color pillBlack() { return ui::Color::colorWithWhite(0, 0.45); }
}  // namespace KavrelTemplatePalette

// Each candidate is used only when its bounds are non-empty, so a view that has not been sized
// yet, with zero width or height, does not give the template a zero-size frame. The main screen is
// the last resort and is always returned when neither view qualifies.
ui::Rect KavrelTemplateContextBounds(const KavrelTemplateContext& context) {
  if (context.view && !context.view->bounds().isEmpty()) return context.view->bounds();
  if (context.viewController) {
    auto view = context.viewController->view();
    if (view && !view->bounds().isEmpty()) return view->bounds();
  }
  return ui::Screen::mainScreen()->bounds();
}

// The comparison is exact, so an empty string, an unknown value or a differently cased "Landscape"
// all become portrait. Callers therefore only ever see one of two names.
std::string KavrelTemplateOrientationName(const std::string& orientation) {
  return orientation == KavrelOrientationLandscape ? KavrelOrientationLandscape : KavrelOrientationPortrait;
}

// The root is not passed through KavrelConstrained, so it keeps its autoresizing behaviour and is
// sized by `bounds`. Clipping keeps any child that extends past the root from drawing outside it.
std::shared_ptr<ui::View> KavrelTemplateRootView(const ui::Rect& bounds, const std::string& identifier) {
  auto root = ui::View::create(bounds);
  root->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  root->setClipsToBounds(true);
  root->setAccessibilityIdentifier(identifier);
  return root;
}

// A bare view with no colour or size of its own; its placement comes entirely from constraints the
// caller adds.
std::shared_ptr<ui::View> KavrelPlainView(const std::string& identifier) {
  auto view = KavrelConstrained(ui::View::create());
  view->setAccessibilityIdentifier(identifier);
  return view;
}

// Appends four equalities with no offset, so `view` exactly covers `other` once they are
// activated. Under Auto Layout, the two views must share an ancestor before these constraints can
// be activated.
void KavrelPinEdges(KavrelConstraintList& out, const std::shared_ptr<ui::View>& view,
                    const std::shared_ptr<ui::View>& other) {
  out.push_back(view->leadingAnchor().constraintEqualToAnchor(other->leadingAnchor()));
  out.push_back(view->trailingAnchor().constraintEqualToAnchor(other->trailingAnchor()));
  out.push_back(view->topAnchor().constraintEqualToAnchor(other->topAnchor()));
  out.push_back(view->bottomAnchor().constraintEqualToAnchor(other->bottomAnchor()));
}

// A null view is ignored, so callers can pass optional components without checking them first.
void KavrelSetHidden(const std::shared_ptr<ui::View>& view, bool hidden) {
  if (view) view->setHidden(hidden);
}

// The layer radius alone rounds only the background. Clipping is what makes subviews and image
// content follow the rounded corners too.
void KavrelRoundCorners(const std::shared_ptr<ui::View>& view, double radius) {
  view->layer()->setCornerRadius(radius);
  view->setClipsToBounds(true);
}

std::shared_ptr<ui::Label> KavrelBannerLabel(const std::string& identifier, const ui::Font& font,
                                             const ui::Color& color, int lines) {
  auto label = KavrelConstrained(ui::Label::create());
  label->setAccessibilityIdentifier(identifier);
  label->setFont(font);
  label->setTextColor(color);
  label->setNumberOfLines(lines);
  label->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
  return label;
}

// The black background shows wherever the content mode leaves part of the view uncovered, for
// example the bars around an aspect-fit image.
std::shared_ptr<ui::ImageView> KavrelRewardImageView(const std::string& identifier, ui::ContentMode mode) {
  auto view = KavrelConstrained(ui::ImageView::create());
  view->setAccessibilityIdentifier(identifier);
  view->setContentMode(mode);
  view->setClipsToBounds(true);
  view->setBackgroundColor(ui::Color::blackColor());
  return view;
}

std::shared_ptr<KavrelAdChoiceView> KavrelRewardAdChoiceView() {
  auto view = KavrelConstrained(KavrelAdChoiceView::create());
  view->setAccessibilityIdentifier("kavrel_ad_choice_view");
  return view;
}

// The row starts hidden; nothing here shows it.
std::shared_ptr<KavrelComplianceInfoView> KavrelRewardComplianceInfoView() {
  auto view = KavrelConstrained(KavrelComplianceInfoView::create());
  view->setAccessibilityIdentifier("kavrel_compliance_info_view");
  view->setSeparatorText("|");
  view->setHidden(true);
  return view;
}

// The button gets no size constraints here. Its 20-point radius gives round ends at the 40-point
// height the install card sets, and the insets keep the title 18 points from each side.
std::shared_ptr<ui::Button> KavrelRewardDownloadButton() {
  auto button = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  button->setAccessibilityIdentifier("kavrel_btn_download");
  button->setBackgroundColor(KavrelTemplatePalette::accentBlue());
  KavrelRoundCorners(button, 20);
  button->setContentEdgeInsets({0, 18, 0, 18});
  button->setTitle("立即安装");
  button->titleLabel()->setFont(ui::Font::systemFont(15, ui::FontWeight::Semibold));
  button->setTitleColor(ui::Color::whiteColor());
  return button;
}

// Worked layout with card-relative offsets: the icon sits at 16,16 and is 52 by 52; the name
// starts at 16 + 52 + 10 = 78 and stops 16 from the right; the description starts 4 below the
// name. The button top is 16 + 52 + 18 = 86 and its bottom is 126. Because the button bottom must
// be at most card bottom − 16, the card must be at least 142 points tall. The card's own position
// and size are left to the caller.
std::shared_ptr<ui::View> KavrelCompactInstallCard(KavrelTemplateComponents& components,
                                                   KavrelConstraintList& out, const std::string& cardId,
                                                   const std::string& nameId,
                                                   const std::string& descriptionId,
                                                   const std::string& buttonId) {
  auto card = KavrelPlainView(cardId);
  card->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  KavrelRoundCorners(card, 10);

  // This replaces the black backing from KavrelRewardImageView with placeholder grey. Only the
  // layer radius is set here because clipping is already on.
  auto icon = KavrelRewardImageView("kavrel_iv_app_icon", ui::ContentMode::ScaleAspectFill);
  icon->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  icon->layer()->setCornerRadius(10);
  auto name = KavrelBannerLabel(nameId, ui::Font::systemFont(15, ui::FontWeight::Semibold),
                                KavrelTemplatePalette::primaryText(), 1);
  auto description =
      KavrelBannerLabel(descriptionId, ui::Font::systemFont(12), KavrelTemplatePalette::secondaryText(), 2);
  auto button = KavrelRewardDownloadButton();
  // The shared maker's identifier is overwritten with `buttonId`, so buttons on different cards
  // can be told apart.
  button->setAccessibilityIdentifier(buttonId);
  for (const std::shared_ptr<ui::View>& view :
       std::vector<std::shared_ptr<ui::View>>{icon, name, description, button}) {
    card->addSubview(view);
  }

  out.insert(out.end(),
             {
                 icon->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 16),
                 icon->topAnchor().constraintEqualToAnchor(card->topAnchor(), 16),
                 icon->widthAnchor().constraintEqualToConstant(52),
                 icon->heightAnchor().constraintEqualToConstant(52),
                 name->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 10),
                 name->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -16),
                 name->topAnchor().constraintEqualToAnchor(icon->topAnchor()),
                 description->leadingAnchor().constraintEqualToAnchor(name->leadingAnchor()),
                 description->trailingAnchor().constraintEqualToAnchor(name->trailingAnchor()),
                 description->topAnchor().constraintEqualToAnchor(name->bottomAnchor(), 4),
                 button->leadingAnchor().constraintEqualToAnchor(card->leadingAnchor(), 24),
                 button->trailingAnchor().constraintEqualToAnchor(card->trailingAnchor(), -24),
                 button->topAnchor().constraintEqualToAnchor(icon->bottomAnchor(), 18),
                 button->heightAnchor().constraintEqualToConstant(40),
                 button->bottomAnchor().constraintLessThanOrEqualToAnchor(card->bottomAnchor(), -16),
             });
  // The fields are assigned rather than merged, so a second call replaces the references from the
  // first card.
  components.adCard = card;
  components.appIcon = icon;
  components.appName = name;
  components.appDesc = description;
  components.downloadButton = button;
  return card;
}
