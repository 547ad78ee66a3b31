/*
 * Builds the "关于此广告" sheet as a vertical stack inside a scroll view. The stack holds the title,
 * the info rows, the link buttons and the licence row, with dividers between the groups. The
 * content is built once from viewDidLoad, using the app info and the two strings passed to create.
 * addInfoRow and addLink both append to stack_, so they run only after buildContent has set it.
 * Each link button carries its URL as its accessibility identifier. The button's tap closure reads
 * the URL back from there and sends it to the handler for its kind, found through a weak reference
 * to the controller.
 */
#include "Sources/Template/KavrelComplianceDetailViewController.h"

#include "Platform/Foundation/Format.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/LayoutGuide.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/StackView.h"
#include "Sources/Model/KavrelAppInfo.h"
#include "Sources/Template/KavrelComplianceText.h"

namespace ui = kavrel::platform::ui;
namespace foundation = kavrel::platform::foundation;

namespace {

// Takes 0–255 components and scales them to 0–1; for example, 33 becomes about 0.129. No alpha is
// passed.
ui::Color rgb(int r, int g, int b) { return ui::Color::rgba(r / 255.0, g / 255.0, b / 255.0); }

}  // namespace

std::shared_ptr<KavrelComplianceDetailViewController> KavrelComplianceDetailViewController::create(
    std::shared_ptr<const KavrelAppInfo> appInfo, std::string privacyFallback, std::string termsURL) {
  return std::make_shared<KavrelComplianceDetailViewController>(
      std::move(appInfo), std::move(privacyFallback), std::move(termsURL));
}

// A null app info is replaced by the empty one, so buildContent can dereference appInfo_ without
// null checks.
KavrelComplianceDetailViewController::KavrelComplianceDetailViewController(
    std::shared_ptr<const KavrelAppInfo> appInfo, std::string privacyFallback, std::string termsURL)
    : appInfo_(appInfo ? std::move(appInfo) : KavrelAppInfo::emptyInfo()),
      privacyFallback_(std::move(privacyFallback)),
      termsURL_(std::move(termsURL)) {
  setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
}

void KavrelComplianceDetailViewController::viewDidLoad() {
  view()->setBackgroundColor(ui::Color::whiteColor());
  buildContent();
}

void KavrelComplianceDetailViewController::buildContent() {
  auto root = view();
  auto scroll = ui::ScrollView::create();
  scroll->setTranslatesAutoresizingMaskIntoConstraints(false);
  root->addSubview(scroll);
  auto stack = ui::StackView::create();
  stack->setTranslatesAutoresizingMaskIntoConstraints(false);
  stack->setAxis(ui::LayoutAxis::Vertical);
  stack->setSpacing(0);
  stack->setLayoutMargins({20, 24, 20, 24});
  stack->setLayoutMarginsRelativeArrangement(true);
  scroll->addSubview(stack);
  auto content = scroll->contentLayoutGuide();
  // The scroll view fills the root view. The stack is pinned to the content guide, and its width
  // equals the frame guide's width. So the content scrolls only vertically, and long values wrap
  // instead of widening the sheet.
  ui::LayoutConstraint::activateConstraints({
      scroll->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor()),
      scroll->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor()),
      scroll->topAnchor().constraintEqualToAnchor(root->topAnchor()),
      scroll->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor()),
      stack->leadingAnchor().constraintEqualToAnchor(content->leadingAnchor()),
      stack->trailingAnchor().constraintEqualToAnchor(content->trailingAnchor()),
      stack->topAnchor().constraintEqualToAnchor(content->topAnchor()),
      stack->bottomAnchor().constraintEqualToAnchor(content->bottomAnchor()),
      stack->widthAnchor().constraintEqualToAnchor(scroll->frameLayoutGuide()->widthAnchor()),
  });
  stack_ = stack;

  auto title = ui::Label::create();
  title->setText("关于此广告");
  title->setFont(ui::Font::boldSystemFont(18));
  title->setTextColor(rgb(33, 33, 33));
  stack->addArrangedSubview(title);
  addDivider();

  // Rows appear in a fixed order (name, developer, version), each only when its field has text;
  // the rowLabels_ titles follow that order.
  if (KavrelComplianceHasText(appInfo_->appName())) addInfoRow("应用名称", appInfo_->appName());
  if (KavrelComplianceHasText(appInfo_->developerName())) addInfoRow("开发者", appInfo_->developerName());
  if (KavrelComplianceHasText(appInfo_->versionName())) addInfoRow("版本", appInfo_->versionName());
  addDivider();

  std::string privacy;
  // The app's own privacy URL wins. privacyFallback_ is used only when that URL has no text. If
  // both are blank, the trimmed result is empty and no privacy button is added.
  if (KavrelComplianceHasText(appInfo_->privacyUrl())) {
    privacy = foundation::trimWhitespaceAndNewlines(appInfo_->privacyUrl());
  } else if (KavrelComplianceHasText(privacyFallback_)) {
    privacy = foundation::trimWhitespaceAndNewlines(privacyFallback_);
  }
  if (!privacy.empty()) privacyLinkButton_ = addLink("隐私政策", privacy, LinkKind::Privacy);
  if (KavrelComplianceHasText(appInfo_->permissionUrl())) {
    permissionLinkButton_ = addLink("权限列表", appInfo_->permissionUrl(), LinkKind::Permission);
  }
  // The terms link uses LinkKind::Privacy, so its tap goes to the privacy handler, with the terms
  // URL as the argument.
  if (KavrelComplianceHasText(termsURL_))
    termsLinkButton_ = addLink("用户协议", termsURL_, LinkKind::Privacy);
  addDivider();

  if (KavrelComplianceHasText(appInfo_->icpLicense())) addInfoRow("ICP", appInfo_->icpLicense());
}

void KavrelComplianceDetailViewController::addInfoRow(const std::string& title, const std::string& value) {
  auto titleLabel = ui::Label::create();
  // The format adds a full-width colon after the title; for example, "版本" becomes "版本：".
  titleLabel->setText(foundation::stringWithFormat("%@：", title));
  titleLabel->setFont(ui::Font::systemFont(14));
  titleLabel->setTextColor(rgb(158, 158, 158));
  auto valueLabel = ui::Label::create();
  valueLabel->setText(value);
  valueLabel->setFont(ui::Font::systemFont(14));
  valueLabel->setTextColor(rgb(97, 97, 97));
  valueLabel->setNumberOfLines(0);
  auto row = ui::StackView::create({titleLabel, valueLabel});
  row->setAxis(ui::LayoutAxis::Horizontal);
  // The rows align on the first baseline, so the title stays level with the first line of a value
  // that wraps over several lines.
  row->setAlignment(ui::StackViewAlignment::FirstBaseline);
  row->setSpacing(0);
  stack_->addArrangedSubview(row);
  // Only the title is recorded, not the value; visibleRowLabels returns these titles.
  rowLabels_.push_back(title);
}

std::shared_ptr<ui::Button> KavrelComplianceDetailViewController::addLink(const std::string& title,
                                                                          const std::string& url,
                                                                          LinkKind kind) {
  auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
  button->setTitle(foundation::stringWithFormat("%@  >", title));
  button->setTitleColor(rgb(25, 118, 210));
  button->titleLabel()->setFont(ui::Font::systemFont(14));
  button->titleLabel()->setTextAlignment(ui::TextAlignment::Left);
  button->setContentEdgeInsets({6, 0, 6, 0});
  // The URL is kept on the button itself. The closure captures only the kind and reads the URL
  // back from the sender when tapped.
  button->setAccessibilityIdentifier(url);
  // A weak reference keeps the controller → button → closure chain from holding the controller
  // alive. std::shared_from_this needs the controller to be owned by a shared_ptr, as create makes
  // it.
  std::weak_ptr<KavrelComplianceDetailViewController> weakSelf =
      std::static_pointer_cast<KavrelComplianceDetailViewController>(shared_from_this());
  button->addAction(
      [weakSelf, kind](ui::Control& sender) {
        auto self = weakSelf.lock();
        if (!self) return;
        // The handler is copied out, so replacing it from inside the call does not destroy the
        // function that is running.
        auto handler = kind == LinkKind::Privacy ? self->privacyHandler_ : self->permissionHandler_;
        if (handler) handler(sender.accessibilityIdentifier());
      },
      ui::ControlEventTouchUpInside);
  stack_->addArrangedSubview(button);
  return button;
}

// The stack has no spacing, so each divider brings its own padding. It is a 1-point line inside a
// container, with 12 points above and 4 below, 17 points in all.
void KavrelComplianceDetailViewController::addDivider() {
  auto container = ui::View::create();
  auto line = ui::View::create();
  line->setTranslatesAutoresizingMaskIntoConstraints(false);
  line->setBackgroundColor(rgb(238, 238, 238));
  container->addSubview(line);
  ui::LayoutConstraint::activateConstraints({
      line->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
      line->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
      line->topAnchor().constraintEqualToAnchor(container->topAnchor(), 12),
      line->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor(), -4),
      line->heightAnchor().constraintEqualToConstant(1),
  });
  stack_->addArrangedSubview(container);
}
