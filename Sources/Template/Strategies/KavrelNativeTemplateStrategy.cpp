/*
 * Builds and binds the native ad templates 40010, 40020, 40030 and 40040. inflateWithContext picks
 * a layout from the requested number, makes a rounded root view and hands it to one builder, which
 * creates the subviews, records them in a shared KavrelTemplateComponents, collects its
 * constraints in one list and activates that list only after every view it made has a parent. Only
 * 40030 returns extra views: its three image slots, keyed by kImageKeys. bindInflateResult later
 * reads the layout number stored in the result and shows or hides the recorded views from the ad
 * data and the optional configuration, treating a missing configuration as all parts allowed.
 */
#include "Sources/Template/Strategies/KavrelNativeTemplateStrategy.h"

#include <KavrelAdSDK/KavrelAdType.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/StackView.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelAdChoiceView.h"
#include "Sources/Template/KavrelTemplateConfig.h"
#include "Sources/Template/KavrelTemplateInflateResult.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Template/Strategies/KavrelTemplateStrategySupport.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {

// Layout numbers this file knows; inflateWithContext maps any other requested number to
// kLayout40010.
constexpr const char* kLayout40010 = "40010";
constexpr const char* kLayout40020 = "40020";
constexpr const char* kLayout40030 = "40030";
constexpr const char* kLayout40040 = "40040";
// Keys for the three 40030 image slots in slot order; build40030 stores the views under them and
// applyImageVisibility40030 fetches them back by the same index.
constexpr const char* kImageKeys[] = {KavrelTemplateExtraNativeImage1, KavrelTemplateExtraNativeImage2,
                                      KavrelTemplateExtraNativeImage3};

using Views = std::vector<std::shared_ptr<ui::View>>;

// Adds in vector order, so a later view draws above the earlier ones; the builders list the
// ad-choice badge last, which puts it above the media and the panel.
void addSubviews(const std::shared_ptr<ui::View>& parent, const Views& views) {
  for (const auto& view : views) parent->addSubview(view);
}

// True only when something other than whitespace and newlines remains, so a string of spaces
// counts as no text; the optional overload is also false for nullopt.
bool hasText(std::string_view text) { return !foundation::trimWhitespaceAndNewlines(text).empty(); }
bool hasText(const std::optional<std::string>& text) { return text && hasText(std::string_view(*text)); }

// Every image slot starts as a grey, clipped, aspect-fill box, so an empty slot still shows its
// area; only the identifier differs between calls.
std::shared_ptr<ui::ImageView> nativeImageView(const std::string& identifier) {
  auto view = KavrelConstrained(ui::ImageView::create());
  view->setAccessibilityIdentifier(identifier);
  view->setContentMode(ui::ContentMode::ScaleAspectFill);
  view->setClipsToBounds(true);
  view->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  return view;
}

// Corner radius is half the given height, so with the matching height constraint each builder adds
// (34, 32 or 28) the button is a pill; height 34 gives radius 17. The height here shapes only the
// corners and adds no constraint.
std::shared_ptr<ui::Button> nativeCtaButton(double height, double fontSize) {
  auto button = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  button->setAccessibilityIdentifier("kavrel_native_cta_button");
  button->setBackgroundColor(KavrelTemplatePalette::accentBlue());
  KavrelRoundCorners(button, height * 0.5);
  button->setContentEdgeInsets({0, 14, 0, 14});
  button->setTitle("了解更多");
  button->titleLabel()->setFont(ui::Font::systemFont(fontSize, ui::FontWeight::Semibold));
  button->setTitleColor(ui::Color::whiteColor());
  return button;
}

// The badge starts hidden and without its label; bindInflateResult also hides it for every layout,
// and 40040 turns the label back on.
std::shared_ptr<KavrelAdChoiceView> nativeAdChoiceView() {
  auto badge = KavrelRewardAdChoiceView();
  badge->setShowAdLabel(false);
  badge->setHidden(true);
  return badge;
}

std::shared_ptr<ui::Label> titleLabel(double size) {
  return KavrelBannerLabel("kavrel_native_title", ui::Font::systemFont(size, ui::FontWeight::Semibold),
                           KavrelTemplatePalette::primaryText(), 1);
}
std::shared_ptr<ui::Label> descriptionLabel() {
  return KavrelBannerLabel("kavrel_native_description", ui::Font::systemFont(12),
                           KavrelTemplatePalette::secondaryText(), 2);
}
std::shared_ptr<ui::Label> sourceLabel() {
  return KavrelBannerLabel("kavrel_native_app_source", ui::Font::systemFont(11),
                           KavrelTemplatePalette::secondaryText(), 1);
}

// The badge of 40010, 40020 and 40030: bottom-leading, hanging 3 points over the root's edges.
void pinBadgeToRootCorner(KavrelConstraintList& c, const std::shared_ptr<ui::View>& badge,
                          const std::shared_ptr<ui::View>& root) {
  // Leading constant -3 puts the badge 3 points left of the root's leading edge, while bottom
  // constant -3 lifts it 3 points above the root's bottom; the size is a fixed 54 by 22. The
  // constraints are only appended and take effect when the caller activates the list.
  c.insert(c.end(), {
                        badge->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), -3),
                        badge->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -3),
                        badge->widthAnchor().constraintEqualToConstant(54),
                        badge->heightAnchor().constraintEqualToConstant(22),
                    });
}

// Grey area holding the optional cover, the video container and the mute pill; stores what it makes.
std::shared_ptr<ui::View> nativeMediaArea(bool withCover, KavrelTemplateComponents& components,
                                          KavrelConstraintList& c) {
  // Later subviews draw over earlier ones: the cover (when asked for), then the black video
  // container, then the mute button, both hidden until bind. Constraints are only appended to c;
  // the caller activates them.
  auto media = KavrelConstrained(ui::View::create());
  media->setBackgroundColor(KavrelTemplatePalette::placeholderGrey());
  media->setClipsToBounds(true);
  // Only 40030 passes false, since its image row takes the cover's place, so components.coverImage
  // is not set for that layout.
  if (withCover) {
    auto cover = nativeImageView("kavrel_native_cover_image");
    cover->setUserInteractionEnabled(true);
    media->addSubview(cover);
    KavrelPinEdges(c, cover, media);
    components.coverImage = cover;
  }
  // Fills the whole media area over the cover; bindInflateResult shows it only in video mode.
  auto video = KavrelPlainView("kavrel_native_video_player");
  video->setBackgroundColor(ui::Color::blackColor());
  video->setHidden(true);
  media->addSubview(video);
  KavrelPinEdges(c, video, media);

  auto mute = KavrelConstrained(ui::Button::buttonWithType(ui::ButtonType::System));
  mute->setAccessibilityIdentifier("kavrel_native_mute_button");
  mute->setHidden(true);
  mute->setBackgroundColor(KavrelTemplatePalette::pillBlack());
  // Radius 16 on a 32 by 32 button makes it a circle.
  KavrelRoundCorners(mute, 16);
  mute->setTitle("Mute");
  mute->titleLabel()->setFont(ui::Font::systemFont(11, ui::FontWeight::Medium));
  mute->setTitleColor(ui::Color::whiteColor());
  media->addSubview(mute);
  // Top-trailing corner, 8 points in from both edges.
  c.insert(c.end(), {
                        mute->topAnchor().constraintEqualToAnchor(media->topAnchor(), 8),
                        mute->trailingAnchor().constraintEqualToAnchor(media->trailingAnchor(), -8),
                        mute->widthAnchor().constraintEqualToConstant(32),
                        mute->heightAnchor().constraintEqualToConstant(32),
                    });
  components.videoPlayer = video;
  components.muteButton = mute;
  return media;
}

// 40010 and 40040: the media area over the top 54 % of the root, the information panel below it.
void pinMediaOverPanel(KavrelConstraintList& c, const std::shared_ptr<ui::View>& media,
                       const std::shared_ptr<ui::View>& panel, const std::shared_ptr<ui::View>& root) {
  // Media takes 0.54 of the root height and the panel the rest: a 300-point root gives media 162
  // and panel 138.
  c.insert(c.end(), {
                        media->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
                        media->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
                        media->topAnchor().constraintEqualToAnchor(root->topAnchor()),
                        media->heightAnchor().constraintEqualToAnchor(root->heightAnchor(), 0.54, 0),
                        panel->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
                        panel->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
                        panel->topAnchor().constraintEqualToAnchor(media->bottomAnchor()),
                        panel->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
                    });
}

// Records the views every layout has; the app icon and source are stored only by the builders that
// make them.
void storeTexts(KavrelTemplateComponents& components, const std::shared_ptr<ui::View>& title,
                const std::shared_ptr<ui::View>& description, const std::shared_ptr<ui::View>& cta,
                const std::shared_ptr<ui::View>& badge) {
  components.titleText = title;
  components.descriptionText = description;
  components.ctaButton = cta;
  components.adChoiceView = badge;
}

// Media over an info panel: a 40-point icon at the panel's top-left, title beside it, description
// and source stacked under the title, the CTA at the panel's bottom-right and the badge on the
// root.
void build40010(const std::shared_ptr<ui::View>& root, KavrelTemplateComponents& components) {
  KavrelConstraintList c;
  auto media = nativeMediaArea(true, components, c);
  auto panel = KavrelConstrained(ui::View::create());
  auto badge = nativeAdChoiceView();
  // Media, panel and badge go into the root before activation because their constraints refer to
  // the root; the badge is last so it sits above both.
  addSubviews(root, {media, panel, badge});
  auto icon = nativeImageView("kavrel_native_app_icon");
  icon->layer()->setCornerRadius(10);
  auto title = titleLabel(15);
  auto source = sourceLabel();
  auto description = descriptionLabel();
  auto cta = nativeCtaButton(34, 13);
  addSubviews(panel, {icon, title, source, description, cta});

  pinMediaOverPanel(c, media, panel, root);
  c.insert(c.end(), {
                        icon->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 12),
                        icon->topAnchor().constraintEqualToAnchor(panel->topAnchor(), 12),
                        icon->widthAnchor().constraintEqualToConstant(40),
                        icon->heightAnchor().constraintEqualToConstant(40),
                        title->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 10),
                        title->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -12),
                        title->topAnchor().constraintEqualToAnchor(icon->topAnchor()),
                        description->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        description->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -12),
                        description->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 3),
                        source->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        source->trailingAnchor().constraintEqualToAnchor(title->trailingAnchor()),
                        source->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 2),
                        cta->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -12),
                        cta->bottomAnchor().constraintEqualToAnchor(panel->bottomAnchor(), -12),
                        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(96),
                        cta->heightAnchor().constraintEqualToConstant(34),
                    });
  // Appended last, so the single activation also covers the media-area constraints that
  // nativeMediaArea put into c.
  pinBadgeToRootCorner(c, badge, root);
  ui::LayoutConstraint::activateConstraints(c);
  components.appIcon = icon;
  components.appSource = source;
  storeTexts(components, title, description, cta, badge);
}

// Horizontal card: media on the left and, on the right, a vertically centred column of centred
// title, description and CTA. No app icon or source label is made, so those components are not set
// here.
void build40020(const std::shared_ptr<ui::View>& root, KavrelTemplateComponents& components) {
  KavrelConstraintList c;
  auto media = nativeMediaArea(true, components, c);
  auto column = KavrelConstrained(ui::View::create());
  auto badge = nativeAdChoiceView();
  addSubviews(root, {media, column, badge});
  auto title = titleLabel(14);
  title->setTextAlignment(ui::TextAlignment::Center);
  auto description = descriptionLabel();
  description->setTextAlignment(ui::TextAlignment::Center);
  auto cta = nativeCtaButton(28, 12);
  addSubviews(column, {title, description, cta});

  // Media is 38 % of the root width inside a 12-point margin: a 320 by 100 root gives media about
  // 121.6 wide and 76 tall, and the column starts 10 points after it. The column may be no taller
  // than the root height minus 24.
  c.insert(c.end(), {
                        media->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 12),
                        media->topAnchor().constraintEqualToAnchor(root->topAnchor(), 12),
                        media->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -12),
                        media->widthAnchor().constraintEqualToAnchor(root->widthAnchor(), 0.38, 0),
                        column->leadingAnchor().constraintEqualToAnchor(media->trailingAnchor(), 10),
                        column->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -12),
                        column->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor()),
                        column->heightAnchor().constraintLessThanOrEqualToAnchor(root->heightAnchor(), -24),
                        title->leadingAnchor().constraintEqualToAnchor(column->leadingAnchor()),
                        title->trailingAnchor().constraintEqualToAnchor(column->trailingAnchor()),
                        title->topAnchor().constraintEqualToAnchor(column->topAnchor()),
                        description->leadingAnchor().constraintEqualToAnchor(column->leadingAnchor()),
                        description->trailingAnchor().constraintEqualToAnchor(column->trailingAnchor()),
                        description->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 5),
                        cta->centerXAnchor().constraintEqualToAnchor(column->centerXAnchor()),
                        cta->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 7),
                        cta->bottomAnchor().constraintEqualToAnchor(column->bottomAnchor()),
                        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(82),
                        cta->heightAnchor().constraintEqualToConstant(28),
                    });
  pinBadgeToRootCorner(c, badge, root);
  ui::LayoutConstraint::activateConstraints(c);
  storeTexts(components, title, description, cta, badge);
}

// Header row of icon, source and CTA, then title and description at full width, then the media
// area down to the bottom, overlaid by three equal image slots. Returns the slot views keyed by
// kImageKeys so bind can look them up again.
KavrelTemplateInflateResult::ExtraViews build40030(const std::shared_ptr<ui::View>& root,
                                                   KavrelTemplateComponents& components) {
  KavrelConstraintList c;
  auto header = KavrelConstrained(ui::View::create());
  auto title = titleLabel(14);
  auto description = descriptionLabel();
  // No cover here; bind hides the image row for video ads so the video container under it shows.
  auto media = nativeMediaArea(false, components, c);
  auto badge = nativeAdChoiceView();
  addSubviews(root, {header, title, description, media, badge});
  auto icon = nativeImageView("kavrel_native_app_icon");
  icon->layer()->setCornerRadius(9);
  auto source = sourceLabel();
  auto cta = nativeCtaButton(32, 12);
  addSubviews(header, {icon, source, cta});

  auto row = KavrelConstrained(ui::StackView::create());
  row->setAccessibilityIdentifier("kavrel_native_image_row");
  row->setAxis(ui::LayoutAxis::Horizontal);
  row->setDistribution(ui::StackViewDistribution::FillEqually);
  row->setSpacing(4);
  KavrelTemplateInflateResult::ExtraViews extras;
  // Identifiers count from 1 while keys and slots index from 0.
  for (int i = 0; i < 3; ++i) {
    auto image = nativeImageView(foundation::stringWithFormat("kavrel_native_image_%d", i + 1));
    row->addArrangedSubview(image);
    extras[kImageKeys[i]] = image;
  }
  media->addSubview(row);  // above the video container and the mute pill

  // The header is a fixed 36 points, the same as the icon. The source label's trailing edge only
  // has an upper bound 8 points before the CTA, so a short source stays next to the icon.
  c.insert(c.end(), {
                        header->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 12),
                        header->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -12),
                        header->topAnchor().constraintEqualToAnchor(root->topAnchor(), 12),
                        header->heightAnchor().constraintEqualToConstant(36),
                        icon->leadingAnchor().constraintEqualToAnchor(header->leadingAnchor()),
                        icon->centerYAnchor().constraintEqualToAnchor(header->centerYAnchor()),
                        icon->widthAnchor().constraintEqualToConstant(36),
                        icon->heightAnchor().constraintEqualToConstant(36),
                        cta->trailingAnchor().constraintEqualToAnchor(header->trailingAnchor()),
                        cta->centerYAnchor().constraintEqualToAnchor(header->centerYAnchor()),
                        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(86),
                        cta->heightAnchor().constraintEqualToConstant(32),
                        source->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 8),
                        source->trailingAnchor().constraintLessThanOrEqualToAnchor(cta->leadingAnchor(), -8),
                        source->centerYAnchor().constraintEqualToAnchor(header->centerYAnchor()),
                        title->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 12),
                        title->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -12),
                        title->topAnchor().constraintEqualToAnchor(header->bottomAnchor(), 9),
                        description->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        description->trailingAnchor().constraintEqualToAnchor(title->trailingAnchor()),
                        description->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 5),
                        media->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), 12),
                        media->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -12),
                        media->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 8),
                        media->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -12),
                    });
  // The row covers the whole media area, above the video container and the mute button.
  KavrelPinEdges(c, row, media);
  pinBadgeToRootCorner(c, badge, root);
  ui::LayoutConstraint::activateConstraints(c);
  components.appIcon = icon;
  components.appSource = source;
  storeTexts(components, title, description, cta, badge);
  return extras;
}

void build40040(const std::shared_ptr<ui::View>& root, KavrelTemplateComponents& components) {
  // The only layout with a 0.5-point hairline border; its media area and panel are white instead
  // of grey.
  root->layer()->setBorderWidth(0.5);
  root->layer()->setBorderColor(KavrelTemplatePalette::hairline());
  KavrelConstraintList c;
  auto media = nativeMediaArea(true, components, c);
  media->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  auto panel = KavrelConstrained(ui::View::create());
  panel->setBackgroundColor(KavrelTemplatePalette::cardWhite());
  addSubviews(root, {media, panel});
  auto icon = nativeImageView("kavrel_native_app_icon");
  icon->layer()->setCornerRadius(8);
  auto title = titleLabel(15);
  // The title may shrink to 12 points (0.8 of 15) to fit its width.
  title->setAdjustsFontSizeToFitWidth(true);
  title->setMinimumScaleFactor(0.8);
  auto source = sourceLabel();
  auto description = descriptionLabel();
  auto cta = nativeCtaButton(32, 12);
  addSubviews(panel, {icon, title, source, description, cta});
  // This badge lives in the media area rather than the root, so pinBadgeToRootCorner is not used:
  // 48 by 20 with radius 10 makes a pill on 48 % black, 8 points in from the media's bottom-left.
  auto badge = nativeAdChoiceView();
  badge->setShowAdLabel(true);
  badge->setBackgroundColor(ui::Color::colorWithWhite(0, 0.48));
  KavrelRoundCorners(badge, 10);
  // Added after nativeMediaArea's own views, so it draws above cover, video and mute.
  media->addSubview(badge);

  pinMediaOverPanel(c, media, panel, root);
  c.insert(c.end(), {
                        icon->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor(), 12),
                        icon->topAnchor().constraintEqualToAnchor(panel->topAnchor(), 10),
                        icon->widthAnchor().constraintEqualToConstant(36),
                        icon->heightAnchor().constraintEqualToConstant(36),
                        cta->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor(), -12),
                        cta->centerYAnchor().constraintEqualToAnchor(icon->centerYAnchor()),
                        cta->widthAnchor().constraintGreaterThanOrEqualToConstant(88),
                        cta->heightAnchor().constraintEqualToConstant(32),
                        title->leadingAnchor().constraintEqualToAnchor(icon->trailingAnchor(), 9),
                        title->trailingAnchor().constraintEqualToAnchor(cta->leadingAnchor(), -8),
                        title->topAnchor().constraintEqualToAnchor(icon->topAnchor()),
                        description->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        description->trailingAnchor().constraintEqualToAnchor(title->trailingAnchor()),
                        description->topAnchor().constraintEqualToAnchor(title->bottomAnchor(), 3),
                        source->leadingAnchor().constraintEqualToAnchor(title->leadingAnchor()),
                        source->trailingAnchor().constraintEqualToAnchor(title->trailingAnchor()),
                        source->topAnchor().constraintEqualToAnchor(description->bottomAnchor(), 2),
                        source->bottomAnchor().constraintLessThanOrEqualToAnchor(panel->bottomAnchor(), -10),
                        badge->leadingAnchor().constraintEqualToAnchor(media->leadingAnchor(), 8),
                        badge->bottomAnchor().constraintEqualToAnchor(media->bottomAnchor(), -8),
                        badge->widthAnchor().constraintEqualToConstant(48),
                        badge->heightAnchor().constraintEqualToConstant(20),
                    });
  ui::LayoutConstraint::activateConstraints(c);
  components.appIcon = icon;
  components.appSource = source;
  storeTexts(components, title, description, cta, badge);
}

// Shows as many images as the ad has URLs with text (its main image when the list has none), at most
// three, and none for a video ad or when covers are off.
void applyImageVisibility40030(const KavrelTemplateInflateResult& result, const KavrelAdDataReading& adData,
                               bool videoMode, bool showCoverImage) {
  // The row is taken as the superview of the first slot found; with no slots it stays null.
  std::shared_ptr<ui::ImageView> images[3];
  std::shared_ptr<ui::View> row;
  for (int i = 0; i < 3; ++i) {
    images[i] = result.extraViewForKey<ui::ImageView>(kImageKeys[i]);
    if (images[i] && !row) row = images[i]->superview();
  }
  const auto list = KavrelAdDataReader::read(&adData, &KavrelAdDataReading::imageList);
  // Counts non-blank URLs, not positions: the list "a", "", "b" gives 2 and shows slots 1 and 2,
  // whichever entries were blank.
  size_t count = static_cast<size_t>(std::count_if(
      list.begin(), list.end(), [](const std::string& url) { return hasText(std::string_view(url)); }));
  // An empty or all-blank list falls back to the single main image URL, giving one slot.
  if (count == 0 && hasText(KavrelAdDataReader::read(&adData, &KavrelAdDataReading::imageUrl))) count = 1;
  // With count 5, no video and covers on, the row and all three slots show because count is capped
  // at 3; count 1 shows only the first slot. A hidden row hides every slot as well.
  const bool rowHidden = count == 0 || videoMode || !showCoverImage;
  KavrelSetHidden(row, rowHidden);
  for (size_t i = 0; i < 3; ++i)
    KavrelSetHidden(images[i], i < std::min<size_t>(count, 3) ? rowHidden : true);
}

}  // namespace

// Each factory call makes a fresh strategy.
void KavrelNativeTemplateStrategy::registerDefaultCreator() {
  KavrelTemplateStrategyFactory::registerDefaultStrategyCreator(
      KavrelAdTypeNative, [] { return std::make_shared<KavrelNativeTemplateStrategy>(); });
}

std::string KavrelNativeTemplateStrategy::adType() const { return KavrelAdTypeNative; }

std::shared_ptr<const KavrelTemplateInflateResult> KavrelNativeTemplateStrategy::inflateWithContext(
    const KavrelTemplateContext& context, const std::string& orientation, const std::string& templateNumber) {
  if (context.isEmpty() || orientation.empty()) return nullptr;
  // Any other number, the empty string included, falls back to 40010; the chosen layout also names
  // the root and is stored in the result.
  std::string layout = kLayout40010;
  for (const char* known : {kLayout40020, kLayout40030, kLayout40040}) {
    if (templateNumber == known) layout = known;
  }
  // Gives an identifier such as kavrel_native_<orientation name>_40030, using
  // KavrelTemplateOrientationName's form of the orientation.
  auto root =
      KavrelTemplateRootView(KavrelTemplateContextBounds(context),
                             foundation::stringWithFormat(
                                 "kavrel_native_%@_%@", KavrelTemplateOrientationName(orientation), layout));
  root->layer()->setCornerRadius(8);

  // The builders fill this component set; the root itself is recorded as the ad card.
  auto components = std::make_shared<KavrelTemplateComponents>();
  components->adCard = root;
  KavrelTemplateInflateResult::ExtraViews extras;
  if (layout == kLayout40020) {
    build40020(root, *components);
  } else if (layout == kLayout40030) {
    extras = build40030(root, *components);
  } else if (layout == kLayout40040) {
    build40040(root, *components);
  } else {
    build40010(root, *components);
  }
  // The layout stored here is what bindInflateResult reads back to pick its visibility rules.
  return KavrelTemplateInflateResult::create(root, components, layout, std::move(extras));
}

void KavrelNativeTemplateStrategy::bindInflateResult(
    const std::shared_ptr<const KavrelTemplateInflateResult>& result,
    const std::shared_ptr<const KavrelAdDataReading>& adData,
    const std::shared_ptr<const KavrelTemplateConfig>& config) {
  // A missing result, components or ad data returns with every view left as it was.
  auto components = result ? result->components() : nullptr;
  if (!adData || !components) return;
  auto& c = *components;
  // An empty stored number is treated as 40010, matching inflateWithContext's default.
  const std::string layout = result->templateNumber().empty() ? kLayout40010 : result->templateNumber();
  // Video mode needs both the video material type and a non-blank video URL; a video type without
  // a URL binds like an image ad.
  const bool videoMode = KavrelAdDataReader::read(adData, &KavrelAdDataReading::materialType) == "video" &&
                         hasText(KavrelAdDataReader::read(adData, &KavrelAdDataReading::videoUrl));
  // Without a config each flag is true, so every optional part may show.
  const bool showMute = !config || config->showMuteButton();
  const bool showCover = !config || config->showCoverImage();
  const bool showIcon = !config || config->showAppIcon();
  const bool showName = !config || config->showAppName();
  const bool showDescription = !config || config->showAppDesc();
  const bool showCta = !config || config->showCtaButton();

  // The video container and mute follow video mode, and the cover is hidden in video mode even
  // when covers are on.
  KavrelSetHidden(c.videoPlayer, !videoMode);
  KavrelSetHidden(c.muteButton, !(videoMode && showMute));
  KavrelSetHidden(c.coverImage, !showCover || videoMode);
  // The title follows only its flag, with no check of the ad's text.
  KavrelSetHidden(c.titleText, !showName);
  KavrelSetHidden(c.descriptionText, !showDescription);
  KavrelSetHidden(c.ctaButton, !showCta);
  KavrelSetHidden(c.adChoiceView, true);
  // Icon layouts also hide the icon when the icon URL is blank and re-decide the description
  // against the ad's text, replacing the flag-only value set above; the source shows whenever it
  // has text, with no config flag.
  if (layout == kLayout40010 || layout == kLayout40030 || layout == kLayout40040) {
    KavrelSetHidden(c.appIcon,
                    !(showIcon && hasText(KavrelAdDataReader::read(adData, &KavrelAdDataReading::iconUrl))));
    KavrelSetHidden(
        c.descriptionText,
        !(showDescription && hasText(KavrelAdDataReader::read(adData, &KavrelAdDataReading::adDescription))));
    KavrelSetHidden(c.appSource, !hasText(KavrelAdDataReader::read(adData, &KavrelAdDataReading::source)));
  } else {
    // Reached by 40020 and by any stored number outside the three above; the icon follows only its
    // flag there.
    KavrelSetHidden(c.appIcon, !showIcon);
  }
  // Uses the same video and cover decisions as above, so the slots agree with the video container
  // and the cover.
  if (layout == kLayout40030) applyImageVisibility40030(*result, *adData, videoMode, showCover);
}
