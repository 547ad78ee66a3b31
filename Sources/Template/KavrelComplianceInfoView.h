#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {
class Button;
class ScrollView;
class StackView;
}  // namespace kavrel::platform::ui

class KavrelAppInfo;

// Element types: the identifiers of the row's buttons and what the click handler receives.
inline constexpr const char* KavrelComplianceElementAppName = "app_name";
inline constexpr const char* KavrelComplianceElementVersion = "version";
inline constexpr const char* KavrelComplianceElementDeveloper = "developer";
inline constexpr const char* KavrelComplianceElementPrivacy = "privacy";
inline constexpr const char* KavrelComplianceElementPermission = "permission";

// A one-line, sideways-scrolling row of tappable compliance elements ("名称", "版本", "开发者", "隐私政策",
// "权限") separated by a separator label. Privacy and permission are enabled only when the bound app info
// has that link; a tap on an enabled element with an app info bound calls the element handler.
//
// Changing the separator or the text style rebuilds the content: the bound app info and the handler
// survive a rebuild, the link state does not (style first, then bind). Holds the handler strongly.
// Main thread only.
class KavrelComplianceInfoView : public kavrel::platform::ui::View {
 public:
  using ElementClickHandler = std::function<void(const std::string& elementType,
                                                 const std::shared_ptr<const KavrelAppInfo>& appInfo)>;

  static std::shared_ptr<KavrelComplianceInfoView> create(kavrel::platform::ui::Rect frame = {});
  const char* className() const override { return "KavrelComplianceInfoView"; }

  const std::string& separatorText() const { return separatorText_; }
  // "" means "·". Rebuilds when the text changes.
  void setSeparatorText(const std::string& text);
  bool usesDarkTextStyle() const { return usesDarkTextStyle_; }
  // Rebuilds when the style changes.
  void setUsesDarkTextStyle(bool dark);

  // Stores the app info; null hides the row, non-null shows it and sets the privacy and permission link
  // state from its links.
  void bindAppInfo(std::shared_ptr<const KavrelAppInfo> appInfo);
  const std::shared_ptr<const KavrelAppInfo>& appInfo() const { return appInfo_; }
  void setOnElementClickHandler(ElementClickHandler handler) { handler_ = std::move(handler); }

  // The button of an element type, or null.
  std::shared_ptr<kavrel::platform::ui::Button> buttonForElementType(const std::string& type) const;
  const std::shared_ptr<kavrel::platform::ui::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<kavrel::platform::ui::StackView>& stackView() const { return stackView_; }

  KavrelComplianceInfoView() = default;

 private:
  void buildContent();
  void updateLinkState(const std::string& type, bool enabled);
  void handleTap(const std::string& type);

  std::string separatorText_ = "·";
  bool usesDarkTextStyle_ = false;
  bool built_ = false;
  std::shared_ptr<const KavrelAppInfo> appInfo_;
  ElementClickHandler handler_;
  std::shared_ptr<kavrel::platform::ui::ScrollView> scrollView_;
  std::shared_ptr<kavrel::platform::ui::StackView> stackView_;
  std::map<std::string, std::shared_ptr<kavrel::platform::ui::Button>> buttonsByType_;
};
