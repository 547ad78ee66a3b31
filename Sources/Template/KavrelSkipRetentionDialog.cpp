/*
 * Builds and presents a modal dialog over a weakly held presenter. The dialog says how many
 * seconds remain until a reward and offers a button to keep watching and one to leave. A builder
 * gathers the seconds and the callback and refuses a presenter that is gone or leaving. show adds
 * two checks: nothing else is presented, and the presentation took effect. A tap reports continue
 * or exit and then dismissal; a disappearance without a tap reports dismissal alone, and dismissal
 * is reported at most once.
 */
#include "Sources/Template/KavrelSkipRetentionDialog.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/StackView.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {

ui::Color rgb(int r, int g, int b, double a = 1) {
  return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0, a);
}

}  // namespace

std::shared_ptr<KavrelSkipRetentionDialogBuilder> KavrelSkipRetentionDialog::builderWithViewController(
    const std::shared_ptr<ui::ViewController>& viewController) {
  return std::make_shared<KavrelSkipRetentionDialogBuilder>(viewController);
}

std::shared_ptr<KavrelSkipRetentionDialog> KavrelSkipRetentionDialog::create(
    const std::shared_ptr<ui::ViewController>& viewController, int64_t remainingSecondsToReward,
    std::shared_ptr<KavrelSkipRetentionDialogCallback> callback) {
  return std::make_shared<KavrelSkipRetentionDialog>(viewController, remainingSecondsToReward,
                                                     std::move(callback));
}

// Negative seconds are clamped to 0, so the title never shows a negative count. The presenter is
// held weakly, so the dialog does not keep it alive.
KavrelSkipRetentionDialog::KavrelSkipRetentionDialog(
    const std::shared_ptr<ui::ViewController>& viewController, int64_t remainingSecondsToReward,
    std::shared_ptr<KavrelSkipRetentionDialogCallback> callback)
    : remainingSecondsToReward_(std::max<int64_t>(remainingSecondsToReward, 0)),
      presenter_(viewController),
      callback_(std::move(callback)) {
  // Over-full-screen presentation keeps the presenter visible beneath the translucent backdrop.
  setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
  setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
  setModalInPresentation(true);
}

bool KavrelSkipRetentionDialog::show() {
  auto presenter = presenter_.lock();
  // Fails without presenting when the presenter is gone, already presents another controller, or
  // is being dismissed or moved out of its parent.
  if (!presenter || presenter->presentedViewController() || presenter->isBeingDismissed() ||
      presenter->isMovingFromParentViewController()) {
    return false;
  }
  showing_ = true;
  // shared_from_this yields a base-class pointer; the cast hands the presenter the dialog's own
  // type.
  auto self = std::static_pointer_cast<KavrelSkipRetentionDialog>(shared_from_this());
  presenter->presentViewController(self, false);
  // The platform refuses a presenter outside a window; a dialog nobody sees must not count as shown. A
  // child presents through its container, which then is the dialog's presenting controller.
  if (!presentingViewController()) {
    showing_ = false;
    return false;
  }
  return true;
}

void KavrelSkipRetentionDialog::dismissDialog() {
  // Held so the dialog survives a dismissal callback that drops the last outside reference.
  auto keep = shared_from_this();
  // Cleared before dismissing, so the viewDidDisappear that follows does not report a second time.
  showing_ = false;
  notifyDismissal();
  // Through the presenter, so a screen opened over the dialog goes with it rather than instead of it.
  if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(false);
}

void KavrelSkipRetentionDialog::viewDidDisappear(bool) {
  // Reached when the dialog disappears without a button tap; after dismissDialog, showing_ is
  // already false and nothing happens.
  if (!showing_) return;
  showing_ = false;
  notifyDismissal();
}

void KavrelSkipRetentionDialog::notifyDismissal() {
  // Makes the dismissal report one-shot: a Continue tap reports DidContinue, then DidDismiss, and
  // no later disappearance reports again.
  if (dismissNotified_) return;
  dismissNotified_ = true;
  if (auto callback = callback_) callback->skipRetentionDialogDidDismiss(*this);
}

// The choice is reported before the dismissal, so the callback hears it first.
void KavrelSkipRetentionDialog::handleContinue() {
  auto keep = shared_from_this();
  if (auto callback = callback_) callback->skipRetentionDialogDidContinue(*this);
  dismissDialog();
}

void KavrelSkipRetentionDialog::handleExit() {
  auto keep = shared_from_this();
  if (auto callback = callback_) callback->skipRetentionDialogDidExit(*this);
  dismissDialog();
}

// Four fifths of the shorter side, floored: 375×812 bounds give 300 and 390×844 give 312. Bounds
// with a side of zero or less, as before the first layout, fall back to the main screen.
double KavrelSkipRetentionDialog::dialogWidthForBounds(const ui::Rect& bounds) {
  double side = std::min(bounds.width(), bounds.height());
  if (side <= 0) {
    auto screen = ui::Screen::mainScreen()->bounds();
    side = std::min(screen.width(), screen.height());
  }
  return std::floor(side * 4 / 5);
}

void KavrelSkipRetentionDialog::viewDidLoad() { buildContent(); }

void KavrelSkipRetentionDialog::viewDidLayoutSubviews() {
  // Recomputes the panel width on every layout, so a size or orientation change resizes the panel.
  if (panelWidthConstraint_) panelWidthConstraint_->setConstant(dialogWidthForBounds(view()->bounds()));
}

void KavrelSkipRetentionDialog::buildContent() {
  auto root = view();
  root->setBackgroundColor(ui::Color::clearColor());

  // The backdrop covers the root with 35% black, while the root itself stays clear.
  auto backdrop = ui::View::create();
  backdrop->setTranslatesAutoresizingMaskIntoConstraints(false);
  backdrop->setBackgroundColor(ui::Color::blackColor().withAlphaComponent(0.35));
  root->addSubview(backdrop);

  auto panel = ui::View::create();
  panel->setTranslatesAutoresizingMaskIntoConstraints(false);
  panel->setBackgroundColor(ui::Color::whiteColor());
  panel->layer()->setCornerRadius(30);
  panel->layer()->setBorderWidth(1);
  panel->layer()->setBorderColor(rgb(255, 107, 53, 0.1));
  root->addSubview(panel);
  panel_ = panel;

  auto stack = ui::StackView::create();
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setAxis(ui::LayoutAxis::Vertical);
  stack->setAlignment(ui::StackViewAlignment::Center);
  stack->setSpacing(0);
  stack->setLayoutMargins({48, 20, 24, 20});
  stack->setLayoutMarginsRelativeArrangement(true);
  panel->addSubview(stack);

  titleLabel_ = ui::Label::create();
  // The title shows the seconds left to the reward, already clamped to 0 or more.
  titleLabel_->setText(foundation::stringWithFormat("再看%ld秒即可获得奖励", remainingSecondsToReward_));
  titleLabel_->setTextColor(rgb(42, 28, 28));
  titleLabel_->setFont(ui::Font::boldSystemFont(18));
  stack->addArrangedSubview(titleLabel_);
  // Custom spacing puts 10 below the title, 28 below the hint and 16 below the Continue button.
  stack->setCustomSpacing(10, titleLabel_);

  hintLabel_ = ui::Label::create();
  hintLabel_->setText("退出后将无法获得本次奖励");
  hintLabel_->setTextColor(rgb(138, 125, 125));
  hintLabel_->setFont(ui::Font::systemFont(14));
  stack->addArrangedSubview(hintLabel_);
  stack->setCustomSpacing(28, hintLabel_);

  // The button actions hold the dialog weakly, so buttons inside its view form no cycle with it,
  // and a tap after the dialog is released does nothing.
  std::weak_ptr<KavrelSkipRetentionDialog> weakSelf =
      std::static_pointer_cast<KavrelSkipRetentionDialog>(shared_from_this());
  continueButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  continueButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  continueButton_->setTitle("继续观看");
  continueButton_->setTitleColor(ui::Color::whiteColor());
  continueButton_->titleLabel()->setFont(ui::Font::boldSystemFont(18));
  continueButton_->setBackgroundColor(rgb(255, 107, 53));
  // A radius of 23 is half the 46-point height set below, which fully rounds the ends.
  continueButton_->layer()->setCornerRadius(23);
  continueButton_->addAction(
      [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock()) self->handleContinue();
      },
      ui::ControlEventTouchUpInside);
  stack->addArrangedSubview(continueButton_);
  stack->setCustomSpacing(16, continueButton_);

  exitButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
  exitButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  exitButton_->setTitle("坚持退出");
  exitButton_->setTitleColor(rgb(115, 104, 104));
  exitButton_->titleLabel()->setFont(ui::Font::systemFont(16));
  exitButton_->addAction(
      [weakSelf](ui::Control&) {
        if (auto self = weakSelf.lock()) self->handleExit();
      },
      ui::ControlEventTouchUpInside);
  stack->addArrangedSubview(exitButton_);

  // Kept in a member so viewDidLayoutSubviews can change the width when the bounds change.
  panelWidthConstraint_ =
      panel->widthAnchor().constraintEqualToConstant(dialogWidthForBounds(root->bounds()));
  // The panel sits 29 points above the vertical center, the stack fills the panel, and both
  // buttons take 72% of the stack's width.
  ui::LayoutConstraint::activateConstraints({
      backdrop->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      backdrop->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      backdrop->topAnchor().constraintEqualToAnchor(root->topAnchor()),
      backdrop->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      panel->centerXAnchor().constraintEqualToAnchor(root->centerXAnchor()),
      panel->centerYAnchor().constraintEqualToAnchor(root->centerYAnchor(), -29),
      panelWidthConstraint_,
      stack->leadingAnchor().constraintEqualToAnchor(panel->leadingAnchor()),
      stack->trailingAnchor().constraintEqualToAnchor(panel->trailingAnchor()),
      stack->topAnchor().constraintEqualToAnchor(panel->topAnchor()),
      stack->bottomAnchor().constraintEqualToAnchor(panel->bottomAnchor()),
      continueButton_->heightAnchor().constraintEqualToConstant(46),
      continueButton_->widthAnchor().constraintEqualToAnchor(stack->widthAnchor(), 0.72, 0),
      exitButton_->widthAnchor().constraintEqualToAnchor(stack->widthAnchor(), 0.72, 0),
  });
}

std::shared_ptr<KavrelSkipRetentionDialogBuilder>
KavrelSkipRetentionDialogBuilder::withRemainingSecondsToReward(int64_t seconds) {
  // Stored as given; the dialog's constructor clamps negative values to 0.
  remainingSecondsToReward_ = seconds;
  return shared_from_this();
}

std::shared_ptr<KavrelSkipRetentionDialogBuilder> KavrelSkipRetentionDialogBuilder::withCallback(
    std::shared_ptr<KavrelSkipRetentionDialogCallback> callback) {
  callback_ = std::move(callback);
  return shared_from_this();
}

// Returns null when the presenter is gone, being dismissed or leaving its parent; only show checks
// whether the presenter already presents something.
std::shared_ptr<KavrelSkipRetentionDialog> KavrelSkipRetentionDialogBuilder::build() const {
  auto presenter = viewController_.lock();
  if (!presenter || presenter->isBeingDismissed() || presenter->isMovingFromParentViewController())
    return nullptr;
  return KavrelSkipRetentionDialog::create(presenter, remainingSecondsToReward_, callback_);
}

std::shared_ptr<KavrelSkipRetentionDialog> KavrelSkipRetentionDialogBuilder::show() const {
  auto dialog = build();
  // Returns the dialog only when it was actually presented; a dialog that failed to show is
  // dropped.
  return dialog && dialog->show() ? dialog : nullptr;
}
