/*
 * Builds the library's fixed-layout card for a self-render ad. It has a header with the title, a
 * one-line description and an ad mark, then a media area with an image, then a bottom bar with an
 * icon, source text and a call-to-action button. create builds the whole card in one pass from the
 * ad data. Texts are trimmed of whitespace and newlines, empty ones fall back to fixed strings,
 * and a missing image falls back to a system symbol. The renderer reads headerView, sourceStack,
 * ctaButton and mediaView to wire clicks and video, and calls clearImageBindings before dropping
 * the view so pending image loads let go of it.
 */
#include "Sources/Ads/Native/KavrelNativeSelfRenderDefaultView.h"

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include <algorithm>

#include "Platform/Foundation/Strings.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/StackView.h"
#include "Sources/Media/KavrelImageLoader.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Sources/Template/KavrelAppIconBinder.h"
#include "Sources/Template/KavrelVideoCoverBinder.h"

namespace ui = kavrel::platform::ui;

namespace {

// Takes 0–255 channels and is fully opaque; for example, rgb(250, 250, 248) gives about 0.980,
// 0.980, 0.973.
ui::Color rgb(int r, int g, int b) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1); }

const ui::Color kBackground = rgb(250, 250, 248);
const ui::Color kBorder = rgb(217, 222, 227);
const ui::Color kPrimaryText = rgb(31, 41, 51);
const ui::Color kSecondaryText = rgb(92, 103, 115);
const ui::Color kPlaceholder = rgb(242, 244, 246);

// Whitespace-only fields trim to empty, so they count as missing in the fallbacks below.
std::string KavrelNativeSelfTrimmedString(const std::string& text) {
  return kavrel::platform::foundation::trimWhitespaceAndNewlines(text);
}

// The system font of `size` and `weight`; there is no content size category to scale for here, so the
// size stays within `maxSize`.
ui::Font KavrelNativeSelfScaledFont(double size, double weight, double maxSize) {
  // Only the point size is capped: a size of 15 with a cap of 22 stays 15. The weight passes
  // through as given.
  return ui::Font::systemFont(std::min(size, maxSize), weight);
}

// A null identifier leaves the label without one. The labels use Auto Layout, so their frames come
// from the constraints in build.
std::shared_ptr<ui::Label> makeLabel(const char* identifier, const ui::Font& font, const ui::Color& color,
                                     int lines) {
  auto label = ui::Label::create();
  if (identifier) label->setAccessibilityIdentifier(identifier);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  label->setFont(font);
  label->setTextColor(color);
  label->setNumberOfLines(lines);
  return label;
}

// Returns the first non-empty candidate in order, or an empty string if all are empty.
std::string firstNonEmpty(std::initializer_list<std::string> candidates) {
  for (const auto& c : candidates) {
    if (!c.empty()) return c;
  }
  return {};
}

}  // namespace

std::shared_ptr<KavrelNativeSelfRenderDefaultView> KavrelNativeSelfRenderDefaultView::create(
    const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // build runs here, so a view from create has its subviews, constraints and image loads set up.
  auto view = std::make_shared<KavrelNativeSelfRenderDefaultView>();
  view->build(adData);
  return view;
}

void KavrelNativeSelfRenderDefaultView::build(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // With null ad data, the card is built with every fallback text and the placeholder image.
  const std::string title = adData ? KavrelNativeSelfTrimmedString(adData->title()) : "";
  const std::string source = adData ? KavrelNativeSelfTrimmedString(adData->source()) : "";
  const std::string description = adData ? KavrelNativeSelfTrimmedString(adData->adDescription()) : "";
  const std::string cta = adData ? KavrelNativeSelfTrimmedString(adData->ctaText()) : "";

  // The subviews are pinned to the root's edges, so their layout follows this 320 by 250 point
  // frame or whatever size the container gives the root.
  setFrame({0, 0, 320, 250});
  setAccessibilityIdentifier("kavrel_native_self_default_root");
  setBackgroundColor(kBackground);
  layer()->setCornerRadius(8);
  // A hairline border of one pixel at any scale, for example 1/3 ≈ 0.333 points on a 3x screen.
  layer()->setBorderWidth(1.0 / ui::Screen::mainScreen()->scale());
  layer()->setBorderColor(kBorder);
  setClipsToBounds(true);

  headerView_ = ui::View::create();
  headerView_->setAccessibilityIdentifier("kavrel_native_self_default_header");
  headerView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  titleLabel_ = makeLabel("kavrel_native_self_default_title",
                          KavrelNativeSelfScaledFont(15, ui::FontWeight::Semibold, 22), kPrimaryText, 2);
  // Falls back from the title to the source, then to fixed text; an empty title with source "Acme"
  // shows "Acme".
  titleLabel_->setText(firstNonEmpty({title, source, "广告推荐"}));
  auto descriptionLabel =
      makeLabel("kavrel_native_self_default_description",
                KavrelNativeSelfScaledFont(12, ui::FontWeight::Regular, 17), kSecondaryText, 1);
  descriptionLabel->setText(description);
  // An empty description is hidden rather than shown blank.
  descriptionLabel->setHidden(description.empty());
  auto adMark = makeLabel("kavrel_native_self_default_ad_mark",
                          KavrelNativeSelfScaledFont(10, ui::FontWeight::Semibold, 14), kSecondaryText, 1);
  adMark->setTextAlignment(ui::TextAlignment::Center);
  adMark->setText("广告");
  // The ad mark gets the same hairline border as the card, in the secondary text colour.
  adMark->layer()->setCornerRadius(3);
  adMark->layer()->setBorderWidth(1.0 / ui::Screen::mainScreen()->scale());
  adMark->layer()->setBorderColor(kSecondaryText);
  headerView_->addSubview(titleLabel_);
  headerView_->addSubview(descriptionLabel);
  headerView_->addSubview(adMark);

  // The media view is the container the renderer binds creative clicks and video to; the image
  // view inside fills it and shows the image or the video cover.
  mediaView_ = ui::View::create();
  mediaView_->setAccessibilityIdentifier("kavrel_native_self_default_media");
  mediaView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  mediaView_->setBackgroundColor(kPlaceholder);
  mediaView_->setClipsToBounds(true);
  mediaImageView_ = ui::ImageView::create();
  mediaImageView_->setAccessibilityIdentifier("kavrel_native_self_default_media_image");
  mediaImageView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  mediaImageView_->setBackgroundColor(kPlaceholder);
  // Aspect-fill with clipping crops the image to the media area instead of letting it spill out.
  mediaImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  mediaImageView_->setClipsToBounds(true);
  mediaImageView_->setTintColor(kSecondaryText);
  mediaView_->addSubview(mediaImageView_);

  auto bottomBar = ui::View::create();
  bottomBar->setTranslatesAutoresizingMaskIntoConstraints(false);
  iconView_ = ui::ImageView::create();
  iconView_->setAccessibilityIdentifier("kavrel_native_self_default_icon");
  iconView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  iconView_->setBackgroundColor(kPlaceholder);
  iconView_->setContentMode(ui::ContentMode::ScaleAspectFill);
  iconView_->setClipsToBounds(true);
  iconView_->layer()->setCornerRadius(6);
  auto sourceLabel = makeLabel("kavrel_native_self_default_source",
                               KavrelNativeSelfScaledFont(12, ui::FontWeight::Semibold, 17), kPrimaryText, 1);
  // The source label has its own fixed fallback, separate from the title's.
  sourceLabel->setText(source.empty() ? std::string("广告内容") : source);
  auto promotion =
      makeLabel(nullptr, KavrelNativeSelfScaledFont(10, ui::FontWeight::Regular, 14), kSecondaryText, 1);
  promotion->setText("推广内容");
  // The source name sits above a fixed promotion line, 1 point apart; the renderer binds the whole
  // stack as one click source.
  sourceStack_ = ui::StackView::create({sourceLabel, promotion});
  sourceStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
  sourceStack_->setAxis(ui::LayoutAxis::Vertical);
  sourceStack_->setSpacing(1);
  ctaButton_ = ui::Button::buttonWithType(ui::ButtonType::System);
  ctaButton_->setAccessibilityIdentifier("kavrel_native_self_default_cta");
  ctaButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  ctaButton_->setBackgroundColor(ui::Color::systemBlueColor());
  ctaButton_->layer()->setCornerRadius(6);
  // Adds 12 points of padding on each side of the button title.
  ctaButton_->setContentEdgeInsets({0, 12, 0, 12});
  ctaButton_->titleLabel()->setFont(KavrelNativeSelfScaledFont(12, ui::FontWeight::Semibold, 17));
  ctaButton_->titleLabel()->setLineBreakMode(ui::LineBreakMode::ByTruncatingTail);
  ctaButton_->setTitleColor(ui::Color::whiteColor());
  ctaButton_->setTitle(cta.empty() ? std::string("查看详情") : cta);
  // The title truncates at its tail when the width constraints squeeze the button.
  ctaButton_->setContentCompressionResistancePriority(750, ui::LayoutAxis::Horizontal);
  // The icon, source stack and CTA sit in one row, vertically centred and 8 points apart.
  auto bottomStack = ui::StackView::create({iconView_, sourceStack_, ctaButton_});
  bottomStack->setTranslatesAutoresizingMaskIntoConstraints(false);
  bottomStack->setAlignment(ui::StackViewAlignment::Center);
  bottomStack->setSpacing(8);
  bottomBar->addSubview(bottomStack);

  addSubview(headerView_);
  addSubview(mediaView_);
  addSubview(bottomBar);

  auto& h = headerView_;
  // The header, media area and bottom bar stack from top to bottom. The title stays at least 8
  // points left of the ad mark. The CTA width stays between 68 points and 42% of the card width,
  // which is 134.4 points at 320.
  ui::LayoutConstraint::activateConstraints({
      h->topAnchor().constraintEqualToAnchor(topAnchor()),
      h->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      h->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      titleLabel_->topAnchor().constraintEqualToAnchor(h->topAnchor(), 8),
      titleLabel_->leadingAnchor().constraintEqualToAnchor(h->leadingAnchor(), 12),
      titleLabel_->trailingAnchor().constraintLessThanOrEqualToAnchor(adMark->leadingAnchor(), -8),
      descriptionLabel->topAnchor().constraintEqualToAnchor(titleLabel_->bottomAnchor(), 2),
      descriptionLabel->leadingAnchor().constraintEqualToAnchor(titleLabel_->leadingAnchor()),
      descriptionLabel->trailingAnchor().constraintEqualToAnchor(h->trailingAnchor(), -12),
      descriptionLabel->bottomAnchor().constraintEqualToAnchor(h->bottomAnchor(), -7),
      adMark->topAnchor().constraintEqualToAnchor(h->topAnchor(), 10),
      adMark->trailingAnchor().constraintEqualToAnchor(h->trailingAnchor(), -10),
      adMark->widthAnchor().constraintGreaterThanOrEqualToConstant(30),
      adMark->heightAnchor().constraintGreaterThanOrEqualToConstant(17),
      mediaView_->topAnchor().constraintEqualToAnchor(h->bottomAnchor()),
      mediaView_->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      mediaView_->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      mediaView_->heightAnchor().constraintGreaterThanOrEqualToConstant(92),
      mediaImageView_->topAnchor().constraintEqualToAnchor(mediaView_->topAnchor()),
      mediaImageView_->leadingAnchor().constraintEqualToAnchor(mediaView_->leadingAnchor()),
      mediaImageView_->trailingAnchor().constraintEqualToAnchor(mediaView_->trailingAnchor()),
      mediaImageView_->bottomAnchor().constraintEqualToAnchor(mediaView_->bottomAnchor()),
      bottomBar->topAnchor().constraintEqualToAnchor(mediaView_->bottomAnchor()),
      bottomBar->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      bottomBar->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      bottomBar->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
      bottomBar->heightAnchor().constraintGreaterThanOrEqualToConstant(50),
      bottomStack->leadingAnchor().constraintEqualToAnchor(bottomBar->leadingAnchor(), 10),
      bottomStack->trailingAnchor().constraintEqualToAnchor(bottomBar->trailingAnchor(), -10),
      bottomStack->topAnchor().constraintGreaterThanOrEqualToAnchor(bottomBar->topAnchor(), 7),
      bottomStack->bottomAnchor().constraintLessThanOrEqualToAnchor(bottomBar->bottomAnchor(), -7),
      bottomStack->centerYAnchor().constraintEqualToAnchor(bottomBar->centerYAnchor()),
      iconView_->widthAnchor().constraintEqualToConstant(34),
      iconView_->heightAnchor().constraintEqualToConstant(34),
      ctaButton_->heightAnchor().constraintGreaterThanOrEqualToConstant(32),
      ctaButton_->widthAnchor().constraintGreaterThanOrEqualToConstant(68),
      ctaButton_->widthAnchor().constraintLessThanOrEqualToAnchor(widthAnchor(), 0.42, 0),
  });
  // Image loading starts only after the image views are in the hierarchy.
  loadImages(adData);
}

void KavrelNativeSelfRenderDefaultView::loadImages(const std::shared_ptr<KavrelBaseNativeAdData>& adData) {
  // The media image source is chosen in this order: imageUrl, then the first non-empty imageList
  // entry, then videoCoverUrl, then iconUrl. For example, an empty imageUrl with the list {"", "
  // b.jpg "} gives "b.jpg".
  std::string mediaURL;
  if (adData) {
    mediaURL = KavrelNativeSelfTrimmedString(adData->imageUrl());
    for (const auto& entry : adData->imageList()) {
      // Checked before assigning, so the first non-empty entry is kept.
      if (!mediaURL.empty()) break;
      mediaURL = KavrelNativeSelfTrimmedString(entry);
    }
    if (mediaURL.empty()) mediaURL = KavrelNativeSelfTrimmedString(adData->videoCoverUrl());
    if (mediaURL.empty()) mediaURL = KavrelNativeSelfTrimmedString(adData->iconUrl());
  }
  if (!mediaURL.empty()) {
    KavrelImageLoader::with()->withURLString(mediaURL)->intoImageView(mediaImageView_);
  } else {
    // With no URL at all, the "photo" system symbol is shown centred rather than scaled by
    // aspect-fill.
    mediaImageView_->setImage(ui::Image::systemImageNamed("photo"));
    mediaImageView_->setContentMode(ui::ContentMode::Center);
  }
  // The icon is bound on its own even when it also served as the media image; an empty URL goes to
  // the binder as is.
  KavrelAppIconBinder::bindImageView(iconView_,
                                     adData ? KavrelNativeSelfTrimmedString(adData->iconUrl()) : "", 6);
}

void KavrelNativeSelfRenderDefaultView::clearImageBindings() {
  // Clears the shown image and detaches the view from pending loads, so a late response does not
  // fill a view that is being released.
  mediaImageView_->setImage(nullptr);
  KavrelUnbindImageViewFromPendingLoads(mediaImageView_);
  KavrelAppIconBinder::clearImageView(iconView_);
}
