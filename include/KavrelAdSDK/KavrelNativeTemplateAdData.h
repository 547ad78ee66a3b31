#pragma once

#include <KavrelAdSDK/KavrelBaseNativeAdData.h>

#include <memory>
#include <optional>
#include <string>

namespace kavrel::platform::ui {
class View;
}

// A native ad rendered by one of the library's templates: call `renderWithTemplateId` (on any thread;
// the render runs on the main thread), then place `adView` once `onNativeRenderSuccess` arrived. The
// view reports its exposure and clicks to the template ad's listener. One successful render per ad; a
// failed render may be tried again.
class KavrelNativeTemplateAdData final : public KavrelBaseNativeAdData {
 public:
  ~KavrelNativeTemplateAdData() override;

  // The server's template number; absent when the ad has none.
  std::optional<std::string> templateId() const;
  // Renders with the template `templateId` ("40010", "40020", "40030", "40040"; other numbers give
  // 40010). Ignored while a render runs or after one succeeded.
  void renderWithTemplateId(const std::string& templateId);
  // The rendered view; null before a successful render and after destroy.
  std::shared_ptr<kavrel::platform::ui::View> adView() const;
  bool isRendered() const;

 private:
  const char* className() const override { return "KavrelNativeTemplateAdData"; }
  std::shared_ptr<KavrelNativeAdRendererCore> rendererCore() const override;
  void onDestroy() override;

  friend class KavrelNativeAdDataAccess;
  explicit KavrelNativeTemplateAdData(std::shared_ptr<const KavrelAdResponseData> adData);
  struct TemplateState;
  const std::unique_ptr<TemplateState> template_;
};
