#pragma once

#include <map>
#include <memory>
#include <string>

#include "Sources/Template/KavrelTemplateComponents.h"

// Keys of the extra views a strategy hands out beside the components.
inline constexpr const char* KavrelTemplateExtraSplashShakeArea = "splash_shake_area";
inline constexpr const char* KavrelTemplateExtraSplashShakeIcon = "splash_shake_icon";
inline constexpr const char* KavrelTemplateExtraSplashShakeRing = "splash_shake_ring";
inline constexpr const char* KavrelTemplateExtraSplashShakeText = "splash_shake_text";
inline constexpr const char* KavrelTemplateExtraSplashBrandArea = "splash_brand_area";
inline constexpr const char* KavrelTemplateExtraSplashImage = "splash_image";
inline constexpr const char* KavrelTemplateExtraInterstitialMediaImage = "interstitial_media_image";
inline constexpr const char* KavrelTemplateExtraNativeImage1 = "native_image_1";
inline constexpr const char* KavrelTemplateExtraNativeImage2 = "native_image_2";
inline constexpr const char* KavrelTemplateExtraNativeImage3 = "native_image_3";
inline constexpr const char* KavrelTemplateExtraBannerImage = "banner_image";
inline constexpr const char* KavrelTemplateExtraBannerContent = "banner_content";

// What a strategy's inflate returns: the root view, the components record, the layout number it actually
// built (which may differ from the one asked for) and the extra views by key.
//
// Immutable apart from the views and the components record it points to, which the engine mutates on
// the main thread. Copying returns the same object.
class KavrelTemplateInflateResult : public std::enable_shared_from_this<KavrelTemplateInflateResult> {
 public:
  using View = kavrel::platform::ui::View;
  using ExtraViews = std::map<std::string, std::shared_ptr<View>>;

  static std::shared_ptr<const KavrelTemplateInflateResult> create(
      std::shared_ptr<View> rootView, std::shared_ptr<KavrelTemplateComponents> components,
      std::string templateNumber, ExtraViews extraViews = {});

  const std::shared_ptr<View>& rootView() const { return rootView_; }
  const std::shared_ptr<KavrelTemplateComponents>& components() const { return components_; }
  const std::string& templateNumber() const { return templateNumber_; }
  const ExtraViews& extraViews() const { return extraViews_; }

  // The extra view under `key`; null for a missing key.
  std::shared_ptr<View> extraViewForKey(const std::string& key) const;
  // The extra view under `key` when it is a `T` (or a subclass); null when missing or of another class.
  template <typename T>
  std::shared_ptr<T> extraViewForKey(const std::string& key) const {
    return std::dynamic_pointer_cast<T>(extraViewForKey(key));
  }

  std::shared_ptr<const KavrelTemplateInflateResult> copy() const { return shared_from_this(); }

  KavrelTemplateInflateResult(std::shared_ptr<View> rootView,
                              std::shared_ptr<KavrelTemplateComponents> components,
                              std::string templateNumber, ExtraViews extraViews);

 private:
  std::shared_ptr<View> rootView_;
  std::shared_ptr<KavrelTemplateComponents> components_;
  std::string templateNumber_;
  ExtraViews extraViews_;
};
