#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {
class Button;
class Label;
class StackView;
}  // namespace kavrel::platform::ui

class KavrelAppInfo;

// The "关于此广告" sheet: the app's name, developer and version, its privacy, permission and terms links, and
// its licence number, each shown only when it has text. A link tap calls the privacy handler (privacy and
// terms links) or the permission handler with the link's URL; the presenter opens it. Presented as a form
// sheet; builds its content once, when the view loads. Holds the handlers strongly. Main thread only.
class KavrelComplianceDetailViewController : public kavrel::platform::ui::ViewController {
 public:
  using LinkHandler = std::function<void(const std::string& url)>;

  // A null app info counts as the empty one.
  static std::shared_ptr<KavrelComplianceDetailViewController> create(
      std::shared_ptr<const KavrelAppInfo> appInfo, std::string privacyFallback, std::string termsURL);
  const char* className() const override { return "KavrelComplianceDetailViewController"; }

  void viewDidLoad() override;

  const std::shared_ptr<const KavrelAppInfo>& appInfo() const { return appInfo_; }
  void setPrivacyClickHandler(LinkHandler handler) { privacyHandler_ = std::move(handler); }
  void setPermissionClickHandler(LinkHandler handler) { permissionHandler_ = std::move(handler); }

  // The titles of the info rows shown, in order.
  std::vector<std::string> visibleRowLabels() const { return rowLabels_; }
  // The link buttons; null when not shown (or before the view loaded).
  const std::shared_ptr<kavrel::platform::ui::Button>& privacyButton() const { return privacyLinkButton_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& permissionButton() const {
    return permissionLinkButton_;
  }
  const std::shared_ptr<kavrel::platform::ui::Button>& termsButton() const { return termsLinkButton_; }

  KavrelComplianceDetailViewController(std::shared_ptr<const KavrelAppInfo> appInfo,
                                       std::string privacyFallback, std::string termsURL);

 private:
  enum class LinkKind { Privacy, Permission };
  void buildContent();
  void addInfoRow(const std::string& title, const std::string& value);
  std::shared_ptr<kavrel::platform::ui::Button> addLink(const std::string& title, const std::string& url,
                                                        LinkKind kind);
  void addDivider();

  std::shared_ptr<const KavrelAppInfo> appInfo_;
  std::string privacyFallback_;
  std::string termsURL_;
  LinkHandler privacyHandler_;
  LinkHandler permissionHandler_;
  std::vector<std::string> rowLabels_;
  std::shared_ptr<kavrel::platform::ui::StackView> stack_;
  std::shared_ptr<kavrel::platform::ui::Button> privacyLinkButton_;
  std::shared_ptr<kavrel::platform::ui::Button> permissionLinkButton_;
  std::shared_ptr<kavrel::platform::ui::Button> termsLinkButton_;
};
