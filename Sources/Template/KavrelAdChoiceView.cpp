/*
 * Draws a small ad badge: a horizontal stack holding an optional "广告" label and an icon fixed at
 * 11 points high, centred in the view. Both create and setShowAdLabel go through buildContent,
 * which clears the view and builds the stack, label, icon, icon size constraints and tap
 * recognizer again. setIcon changes the image in place and re-sizes the icon without a rebuild.
 * The click handler lives outside the built content, so it survives rebuilds. The tap recognizer
 * reaches the handler through a weak reference.
 */
#include "Sources/Template/KavrelAdChoiceView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/StackView.h"
#include "Sources/Core/Device/KavrelResourceHelper.h"

namespace ui = kavrel::platform::ui;

namespace {
constexpr double kIconHeight = 11;
}

// The view is owned by a shared_ptr before buildContent runs, because buildContent takes a weak
// reference to it for the tap recognizer.
std::shared_ptr<KavrelAdChoiceView> KavrelAdChoiceView::create(ui::Rect frame) {
  auto view = std::make_shared<KavrelAdChoiceView>();
  view->setFrame(frame);
  view->buildContent();
  return view;
}

void KavrelAdChoiceView::setShowAdLabel(bool show) {
  // An unchanged value returns early, so the subviews and recognizer are not rebuilt for nothing.
  if (show == showAdLabel_) return;
  showAdLabel_ = show;
  buildContent();
}

void KavrelAdChoiceView::setIcon(std::shared_ptr<const ui::Image> icon) {
  customIcon_ = std::move(icon);
  // setIcon does not rebuild, so whether the label shows stays as the last build decided it; only
  // the image and the icon's width change.
  auto image = logo();
  if (iconView_) iconView_->setImage(image);
  updateIconConstraintsForImage(image);
}

void KavrelAdChoiceView::setOnAdChoiceClickHandler(ClickHandler handler) {
  clickHandler_ = std::move(handler);
  // buildContent applies the same rule again at its end, so a rebuild keeps touches on exactly
  // while a handler is set.
  setUserInteractionEnabled(clickHandler_ != nullptr);
}

std::shared_ptr<const ui::Image> KavrelAdChoiceView::logo() const {
  if (customIcon_) return customIcon_;
  // The resource lookup may give null; buildContent then shows the label even when showAdLabel_ is
  // false.
  return KavrelResourceHelper::imageNamed("kavrel_default_app_icon", nullptr);
}

void KavrelAdChoiceView::buildContent() {
  // All subviews and recognizers are removed first, so a rebuild never stacks a second label, icon
  // or tap handler on the old ones.
  auto subviews = this->subviews();
  for (auto& subview : subviews) subview->removeFromSuperview();
  auto recognizers = gestureRecognizers();
  for (auto& recognizer : recognizers) removeGestureRecognizer(recognizer);
  iconWidthConstraint_.reset();
  iconHeightConstraint_.reset();
  setBackgroundColor(ui::Color::clearColor());
  setIsAccessibilityElement(true);
  setAccessibilityLabel("广告");

  auto stack = ui::StackView::create();
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setAxis(ui::LayoutAxis::Horizontal);
  stack->setAlignment(ui::StackViewAlignment::Center);
  stack->setSpacing(showAdLabel_ ? 6 : 0);
  stack->setLayoutMargins({2, 8, 2, 8});
  stack->setLayoutMarginsRelativeArrangement(true);
  addSubview(stack);
  // The layouts give the badge fixed sizes its content does not always fit: 42 points wide for a label
  // and a logo that need 47, one point high, 54 wide around an 11-point logo. The badge keeps the size it
  // is given and its content gives way: the edges hold just below required, so a content that cannot fill
  // the badge stays centred on it at its own size instead of breaking a constraint of the layout.
  std::vector<std::shared_ptr<ui::LayoutConstraint>> edges = {
      stack->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      stack->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      stack->topAnchor().constraintEqualToAnchor(topAnchor()),
      stack->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
  };
  for (auto& edge : edges) edge->setPriority(ui::kLayoutPriorityRequired - 1);
  edges.push_back(stack->centerXAnchor().constraintEqualToAnchor(centerXAnchor()));
  edges.push_back(stack->centerYAnchor().constraintEqualToAnchor(centerYAnchor()));
  ui::LayoutConstraint::activateConstraints(edges);
  contentStack_ = stack;

  auto image = logo();
  adLabel_.reset();
  // The label shows when asked for, and also when there is no image, so the badge is never left
  // empty.
  if (showAdLabel_ || !image) {
    auto label = ui::Label::create();
    label->setText("广告");
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(ui::Font::systemFont(7));
    stack->addArrangedSubview(label);
    adLabel_ = label;
  }
  auto icon = ui::ImageView::create(image);
  icon->setTranslatesAutoresizingMaskIntoConstraints(false);
  icon->setContentMode(ui::ContentMode::ScaleAspectFit);
  stack->addArrangedSubview(icon);
  iconView_ = icon;
  updateIconConstraintsForImage(image);

  // The closure holds only a weak reference, so the view does not keep itself alive through its
  // own recognizer.
  std::weak_ptr<KavrelAdChoiceView> weakSelf = std::static_pointer_cast<KavrelAdChoiceView>(sharedFromThis());
  addGestureRecognizer(ui::TapGestureRecognizer::create([weakSelf](ui::GestureRecognizer&) {
    auto self = weakSelf.lock();
    if (!self || !self->clickHandler_) return;
    // The handler is copied before the call, so a handler that replaces itself through
    // setOnAdChoiceClickHandler is not destroyed while it runs.
    auto handler = self->clickHandler_;
    handler();
  }));
  setUserInteractionEnabled(clickHandler_ != nullptr);
}

// The old pair is deactivated before the new one is made. Otherwise two fixed widths would
// conflict each time setIcon runs.
void KavrelAdChoiceView::updateIconConstraintsForImage(const std::shared_ptr<const ui::Image>& image) {
  if (!iconView_) return;
  std::vector<std::shared_ptr<ui::LayoutConstraint>> old;
  if (iconWidthConstraint_) old.push_back(iconWidthConstraint_);
  if (iconHeightConstraint_) old.push_back(iconHeightConstraint_);
  ui::LayoutConstraint::deactivateConstraints(old);
  double width = kIconHeight;
  if (image && image->size().width > 0 && image->size().height > 0) {
    // The width keeps the image's aspect ratio at 11 points high. A 40×20 image gives
    // round(40·11/20) = 22. A 1×100 image gives round(0.11) = 0, which is raised to 1. A null or
    // zero-sized image stays an 11×11 square.
    width = std::max(1.0, std::round(image->size().width * kIconHeight / image->size().height));
  }
  iconWidthConstraint_ = iconView_->widthAnchor().constraintEqualToConstant(width);
  iconHeightConstraint_ = iconView_->heightAnchor().constraintEqualToConstant(kIconHeight);
  ui::LayoutConstraint::activateConstraints({iconWidthConstraint_, iconHeightConstraint_});
}

std::shared_ptr<KavrelAdChoiceView> KavrelAdChoiceView::attachToContainer(
    const std::shared_ptr<ui::View>& container, int position, double margin) {
  if (!container) return nullptr;
  auto badge = create();
  badge->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(badge);
  auto safe = container->safeAreaLayoutGuide();
  // Position 1 and any value outside 0–3 give neither flag, so the badge goes top-trailing.
  const bool leading = position == 0 || position == 2;
  const bool bottom = position == 2 || position == 3;
  // Trailing and bottom take -margin because those anchors lie on the far side. With margin 8 at
  // position 3, the badge sits 8 points in from the safe area's trailing and bottom edges. Only
  // two edges are pinned here; the size comes from the badge's own constraints.
  ui::LayoutConstraint::activateConstraints({
      leading ? badge->leadingAnchor().constraintEqualToAnchor(safe->leadingAnchor(), margin)
              : badge->trailingAnchor().constraintEqualToAnchor(safe->trailingAnchor(), -margin),
      bottom ? badge->bottomAnchor().constraintEqualToAnchor(safe->bottomAnchor(), -margin)
             : badge->topAnchor().constraintEqualToAnchor(safe->topAnchor(), margin),
  });
  return badge;
}
