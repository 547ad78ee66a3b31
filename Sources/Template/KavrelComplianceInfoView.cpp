/*
 * Shows a horizontally scrolling row with one button per entry of kElements. A separator label
 * sits between buttons, and the colours depend on the text style. buildContent makes the buttons
 * and the type → button map. bindAppInfo then enables or disables the privacy and permission
 * buttons through that map. A rebuild creates fresh buttons, so the link state set by a bind is
 * lost. Each button's accessibility identifier is its element type. handleTap reads the type back
 * and passes it, with the bound app info, to the handler.
 */
#include "Sources/Template/KavrelComplianceInfoView.h"

#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/StackView.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceText.h"

namespace ui = kavrel::platform::ui;

namespace {

struct Element {
  const char* type;
  const char* title;
};

// The order here is the order on screen. Five elements give four separators, so the stack holds
// nine arranged views.
constexpr Element kElements[] = {
    {KavrelComplianceElementAppName, "名称"},     {KavrelComplianceElementVersion, "版本"},
    {KavrelComplianceElementDeveloper, "开发者"}, {KavrelComplianceElementPrivacy, "隐私政策"},
    {KavrelComplianceElementPermission, "权限"},
};

}  // namespace

std::shared_ptr<KavrelComplianceInfoView> KavrelComplianceInfoView::create(ui::Rect frame) {
  auto view = std::make_shared<KavrelComplianceInfoView>();
  view->setFrame(frame);
  view->buildContent();
  return view;
}

void KavrelComplianceInfoView::setSeparatorText(const std::string& text) {
  // An empty text is stored as "·", so setting "" after the default counts as no change.
  const std::string value = text.empty() ? "·" : text;
  if (value == separatorText_) return;
  separatorText_ = value;
  // Before the first build, only the value is stored; create builds with it afterwards.
  if (built_) buildContent();
}

void KavrelComplianceInfoView::setUsesDarkTextStyle(bool dark) {
  if (dark == usesDarkTextStyle_) return;
  usesDarkTextStyle_ = dark;
  if (built_) buildContent();
}

void KavrelComplianceInfoView::bindAppInfo(std::shared_ptr<const KavrelAppInfo> appInfo) {
  appInfo_ = std::move(appInfo);
  // Only the privacy and permission buttons change state here; the other three stay enabled
  // whatever app info is bound.
  setHidden(appInfo_ == nullptr);
  updateLinkState(KavrelComplianceElementPrivacy,
                  appInfo_ && KavrelComplianceHasText(appInfo_->privacyUrl()));
  updateLinkState(KavrelComplianceElementPermission,
                  appInfo_ && KavrelComplianceHasText(appInfo_->permissionUrl()));
}

std::shared_ptr<ui::Button> KavrelComplianceInfoView::buttonForElementType(const std::string& type) const {
  auto it = buttonsByType_.find(type);
  return it == buttonsByType_.end() ? nullptr : it->second;
}

void KavrelComplianceInfoView::buildContent() {
  auto subviews = this->subviews();
  for (auto& subview : subviews) subview->removeFromSuperview();
  scrollView_.reset();
  stackView_.reset();
  // The map is cleared along with the views. Buttons from the old build can no longer be reached,
  // and the new ones start enabled.
  buttonsByType_.clear();
  setBackgroundColor(ui::Color::clearColor());

  auto scroll = ui::ScrollView::create();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  scroll->setShowsHorizontalScrollIndicator(false);
  addSubview(scroll);

  auto stack = ui::StackView::create();
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setAxis(ui::LayoutAxis::Horizontal);
  stack->setAlignment(ui::StackViewAlignment::Fill);
  stack->setSpacing(0);
  scroll->addSubview(stack);

  auto content = scroll->contentLayoutGuide();
  auto frameGuide = scroll->frameLayoutGuide();
  // The stack's height is tied to the frame guide, but its width is left free. So the content
  // scrolls only sideways when it is wider than the view.
  ui::LayoutConstraint::activateConstraints({
      scroll->leadingAnchor().constraintEqualToAnchor(leadingAnchor()),
      scroll->trailingAnchor().constraintEqualToAnchor(trailingAnchor()),
      scroll->topAnchor().constraintEqualToAnchor(topAnchor()),
      scroll->bottomAnchor().constraintEqualToAnchor(bottomAnchor()),
      stack->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
      stack->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
      stack->topAnchor().constraintEqualToAnchor(content->topAnchor()),
      stack->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
      stack->heightAnchor().constraintEqualToAnchor(frameGuide->heightAnchor()),
  });

  const auto titleColor =
      usesDarkTextStyle_ ? ui::Color::colorWithWhite(0.12, 0.88) : ui::Color::whiteColor();
  const auto separatorColor =
      usesDarkTextStyle_ ? ui::Color::colorWithWhite(0.12, 0.45) : ui::Color::colorWithWhite(1, 0.5);
  std::weak_ptr<KavrelComplianceInfoView> weakSelf =
      std::static_pointer_cast<KavrelComplianceInfoView>(sharedFromThis());
  bool first = true;
  for (const auto& element : kElements) {
    // A separator goes before each element except the first, so none appears at either end.
    if (!first) {
      auto separator = ui::Label::create();
      separator->setText(separatorText_);
      separator->setTextColor(separatorColor);
      separator->setFont(ui::Font::systemFont(7));
      separator->setTextAlignment(ui::TextAlignment::Center);
      separator->setUserInteractionEnabled(false);
      separator->setLayoutMargins({0, 1, 0, 1});
      stack->addArrangedSubview(separator);
    }
    first = false;
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(element.title);
    button->titleLabel()->setFont(ui::Font::systemFont(7));
    button->setTitleColor(titleColor);
    button->setContentEdgeInsets({2, 3, 2, 3});
    button->setAccessibilityIdentifier(element.type);
    button->addAction(
        [weakSelf](ui::Control& sender) {
          // The weak reference keeps the view → button → closure chain from holding the view
          // alive.
          if (auto self = weakSelf.lock()) self->handleTap(sender.accessibilityIdentifier());
        },
        ui::ControlEventTouchUpInside);
    stack->addArrangedSubview(button);
    // The key is the same type string set as the accessibility identifier, so the lookups in
    // updateLinkState and handleTap find this button.
    buttonsByType_[element.type] = button;
  }
  scrollView_ = scroll;
  stackView_ = stack;
  built_ = true;
}

void KavrelComplianceInfoView::updateLinkState(const std::string& type, bool enabled) {
  auto button = buttonForElementType(type);
  if (!button) return;
  button->setEnabled(enabled);
  // A disabled link is dimmed to 0.45 opacity; an enabled one is fully opaque.
  button->setAlpha(enabled ? 1.0 : 0.45);
}

void KavrelComplianceInfoView::handleTap(const std::string& type) {
  if (!appInfo_) return;
  // The link text is checked again at tap time, so a tap with no URL does nothing even if a
  // rebuild has left that button enabled.
  if (type == KavrelComplianceElementPrivacy && !KavrelComplianceHasText(appInfo_->privacyUrl())) return;
  if (type == KavrelComplianceElementPermission && !KavrelComplianceHasText(appInfo_->permissionUrl()))
    return;
  // The handler and app info are copied before the call, so a handler that rebinds the view or
  // replaces itself does not lose its arguments partway through.
  auto handler = handler_;
  auto appInfo = appInfo_;
  if (handler) handler(type, appInfo);
}
