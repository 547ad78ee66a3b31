#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/Geometry.h"
#include "Platform/UI/View.h"

namespace kavrel::platform::ui {
class Button;
class ImageView;
class Label;
class LayoutConstraint;
}  // namespace kavrel::platform::ui

struct KavrelTemplateComponents;
struct KavrelTemplateContext;
class KavrelAdChoiceView;
class KavrelComplianceInfoView;

// What the template strategies share: the palette, the layout conventions and the small view makers.
// Every view made here (except root views) is placed by Auto Layout. Main thread only.

namespace KavrelTemplatePalette {
kavrel::platform::ui::Color cardWhite();        // RGB 250, 250, 248
kavrel::platform::ui::Color primaryText();      // RGB 31, 41, 51
kavrel::platform::ui::Color secondaryText();    // RGB 92, 103, 115
kavrel::platform::ui::Color placeholderGrey();  // RGB 242, 244, 246
kavrel::platform::ui::Color hairline();         // RGB 217, 222, 227
kavrel::platform::ui::Color accentBlue();       // 0.08, 0.35, 0.85
kavrel::platform::ui::Color pillBlack();        // black α 0.45
}  // namespace KavrelTemplatePalette

using KavrelConstraintList = std::vector<std::shared_ptr<kavrel::platform::ui::LayoutConstraint>>;

// The context's bounds when it is a view with a size, else its view controller's view's bounds when they
// have a size, else the main screen's bounds.
kavrel::platform::ui::Rect KavrelTemplateContextBounds(const KavrelTemplateContext& context);
// "landscape" for exactly "landscape", else "portrait".
std::string KavrelTemplateOrientationName(const std::string& orientation);
// A frame-based root view of `bounds` on card white, clipping, with `identifier`.
std::shared_ptr<kavrel::platform::ui::View> KavrelTemplateRootView(const kavrel::platform::ui::Rect& bounds,
                                                                   const std::string& identifier);
// A view (or subclass) placed by Auto Layout.
template <typename T>
std::shared_ptr<T> KavrelConstrained(std::shared_ptr<T> view) {
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  return view;
}
std::shared_ptr<kavrel::platform::ui::View> KavrelPlainView(const std::string& identifier);
// Pins `view`'s four edges to `other`'s.
void KavrelPinEdges(KavrelConstraintList& out, const std::shared_ptr<kavrel::platform::ui::View>& view,
                    const std::shared_ptr<kavrel::platform::ui::View>& other);
void KavrelSetHidden(const std::shared_ptr<kavrel::platform::ui::View>& view, bool hidden);
// Rounds and clips `view`'s corners.
void KavrelRoundCorners(const std::shared_ptr<kavrel::platform::ui::View>& view, double radius);

// A label with the identifier, font, colour and line count, truncating at the tail.
std::shared_ptr<kavrel::platform::ui::Label> KavrelBannerLabel(const std::string& identifier,
                                                               const kavrel::platform::ui::Font& font,
                                                               const kavrel::platform::ui::Color& color,
                                                               int lines);
// An image view with the identifier and content mode, clipping, on black.
std::shared_ptr<kavrel::platform::ui::ImageView> KavrelRewardImageView(
    const std::string& identifier, kavrel::platform::ui::ContentMode mode);
// The badge "kavrel_ad_choice_view".
std::shared_ptr<KavrelAdChoiceView> KavrelRewardAdChoiceView();
// The compliance row "kavrel_compliance_info_view" with the separator "|", hidden.
std::shared_ptr<KavrelComplianceInfoView> KavrelRewardComplianceInfoView();
// The accent-blue "立即安装" button "kavrel_btn_download", without constraints.
std::shared_ptr<kavrel::platform::ui::Button> KavrelRewardDownloadButton();
// The compact install card (icon, name, description, install button) with the given identifiers; its
// inner constraints go to `out`. Stores adCard, appIcon, appName, appDesc and downloadButton.
std::shared_ptr<kavrel::platform::ui::View> KavrelCompactInstallCard(
    KavrelTemplateComponents& components, KavrelConstraintList& out, const std::string& cardId,
    const std::string& nameId, const std::string& descriptionId, const std::string& buttonId);
