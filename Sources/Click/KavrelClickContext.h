#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Sources/Click/KavrelInteractionType.h"
#include "Sources/Model/KavrelClickSource.h"

class KavrelAppInfo;
class KavrelClickContextBuilder;

// One tap on an ad, before anything is opened: which ad (ids, slot, format, load and request), where the
// tap landed, who caused it, and every target the ad offers (click URL, universal link, deep link,
// fallback, App Store URL and id, download URL, WeChat mini program). The formats build it, the click
// manager hands it to one route.
//
// Immutable once built; any thread. Shared as std::shared_ptr<const KavrelClickContext>; copying returns
// the same object. Holds the app info strongly (shared, not copied).
class KavrelClickContext : public std::enable_shared_from_this<KavrelClickContext> {
 public:
  using OptString = std::optional<std::string>;

  static std::shared_ptr<KavrelClickContextBuilder> builder();
  // Copies the builder's fields; fills the defaults of unset ones (type "browser", area "cta", source
  // "user", an empty tracking list) and a timestamp of 0 with the current wall-clock time. Never null.
  static std::shared_ptr<const KavrelClickContext> initWithBuilder(const KavrelClickContextBuilder& builder);

  KavrelClickContext(const KavrelClickContext&) = delete;
  KavrelClickContext& operator=(const KavrelClickContext&) = delete;

  // The key of the click cooldown.
  const OptString& adId() const { return adId_; }
  const OptString& slotId() const { return slotId_; }
  const OptString& adType() const { return adType_; }
  const OptString& loadId() const { return loadId_; }
  const OptString& requestId() const { return requestId_; }
  const OptString& clickUrl() const { return clickUrl_; }
  const OptString& universalLink() const { return universalLink_; }
  const OptString& deeplinkUrl() const { return deeplinkUrl_; }
  const OptString& fallbackUrl() const { return fallbackUrl_; }
  // One of the six interaction types.
  const std::string& interactionType() const { return interactionType_; }
  const std::string& clickArea() const { return clickArea_; }
  // Milliseconds since 1970.
  int64_t clickTimestamp() const { return clickTimestamp_; }
  const std::vector<std::string>& clickTrackingUrls() const { return clickTrackingUrls_; }
  const OptString& packageName() const { return packageName_; }
  const OptString& appStoreUrl() const { return appStoreUrl_; }
  // Digits, optionally after "id".
  const OptString& appStoreId() const { return appStoreId_; }
  const OptString& apkUrl() const { return apkUrl_; }
  const OptString& miniProgramAppId() const { return miniProgramAppId_; }
  const OptString& miniProgramPath() const { return miniProgramPath_; }
  const OptString& miniProgramQuery() const { return miniProgramQuery_; }
  // "develop", "trial"; anything else means release.
  const OptString& miniProgramEnvVersion() const { return miniProgramEnvVersion_; }
  // May be null.
  const std::shared_ptr<const KavrelAppInfo>& appInfo() const { return appInfo_; }
  const OptString& appIconUrl() const { return appIconUrl_; }
  // "user" or "auto" (other texts are kept as given).
  const std::string& clickSource() const { return clickSource_; }

  // The parameters of the click routes' audit events: "ad_type", "slot_id", "load_id", "request_id",
  // "ad_id" and "click_source", each only when this context holds it, then every entry of `extra` (a JSON
  // object; anything else adds nothing) on top, replacing a context entry of the same key.
  nlohmann::json auditParamsByAdding(const nlohmann::json& extra) const;
  nlohmann::json auditParams() const;

  std::shared_ptr<const KavrelClickContext> copy() const { return shared_from_this(); }

 private:
  explicit KavrelClickContext(const KavrelClickContextBuilder& builder);

  const OptString adId_;
  const OptString slotId_;
  const OptString adType_;
  const OptString loadId_;
  const OptString requestId_;
  const OptString clickUrl_;
  const OptString universalLink_;
  const OptString deeplinkUrl_;
  const OptString fallbackUrl_;
  const std::string interactionType_;
  const std::string clickArea_;
  const int64_t clickTimestamp_;
  const std::vector<std::string> clickTrackingUrls_;
  const OptString packageName_;
  const OptString appStoreUrl_;
  const OptString appStoreId_;
  const OptString apkUrl_;
  const OptString miniProgramAppId_;
  const OptString miniProgramPath_;
  const OptString miniProgramQuery_;
  const OptString miniProgramEnvVersion_;
  const std::shared_ptr<const KavrelAppInfo> appInfo_;
  const OptString appIconUrl_;
  const std::string clickSource_;
};

// Builds a click context; every setter stores its value and returns the builder. Four setters normalise:
// the interaction type (anything but one of the six exact texts becomes "browser"), the click area
// (anything but one of the four becomes "cta"), the click source (absent becomes "user", other texts are
// kept) and the tracking list (absent becomes empty). The rest store the value as given.
// One thread at a time.
class KavrelClickContextBuilder : public std::enable_shared_from_this<KavrelClickContextBuilder> {
 public:
  using OptString = std::optional<std::string>;
  using Ptr = std::shared_ptr<KavrelClickContextBuilder>;

  static Ptr create();

  Ptr withAdId(OptString value);
  Ptr withSlotId(OptString value);
  Ptr withAdType(OptString value);
  Ptr withLoadId(OptString value);
  Ptr withRequestId(OptString value);
  Ptr withClickUrl(OptString value);
  Ptr withUniversalLink(OptString value);
  Ptr withDeeplinkUrl(OptString value);
  Ptr withFallbackUrl(OptString value);
  Ptr withInteractionType(const OptString& value);
  Ptr withClickArea(const OptString& value);
  // Milliseconds since 1970; 0 means "the build time".
  Ptr withClickTimestamp(int64_t value);
  Ptr withClickTrackingUrls(std::optional<std::vector<std::string>> value);
  Ptr withPackageName(OptString value);
  Ptr withAppStoreUrl(OptString value);
  Ptr withAppStoreId(OptString value);
  Ptr withApkUrl(OptString value);
  Ptr withMiniProgramAppId(OptString value);
  Ptr withMiniProgramPath(OptString value);
  Ptr withMiniProgramQuery(OptString value);
  Ptr withMiniProgramEnvVersion(OptString value);
  Ptr withAppInfo(std::shared_ptr<const KavrelAppInfo> value);
  Ptr withAppIconUrl(OptString value);
  Ptr withClickSource(OptString value);

  // A new context from the current fields; never null.
  std::shared_ptr<const KavrelClickContext> build() const;

 private:
  friend class KavrelClickContext;
  KavrelClickContextBuilder() = default;
  Ptr store(OptString& field, OptString value);

  OptString adId_;
  OptString slotId_;
  OptString adType_;
  OptString loadId_;
  OptString requestId_;
  OptString clickUrl_;
  OptString universalLink_;
  OptString deeplinkUrl_;
  OptString fallbackUrl_;
  std::string interactionType_ = KavrelInteractionTypeBrowser;
  std::string clickArea_ = KavrelClickAreaCTA;
  int64_t clickTimestamp_ = 0;
  std::vector<std::string> clickTrackingUrls_;
  OptString packageName_;
  OptString appStoreUrl_;
  OptString appStoreId_;
  OptString apkUrl_;
  OptString miniProgramAppId_;
  OptString miniProgramPath_;
  OptString miniProgramQuery_;
  OptString miniProgramEnvVersion_;
  std::shared_ptr<const KavrelAppInfo> appInfo_;
  OptString appIconUrl_;
  std::string clickSource_ = KavrelClickSourceUser;
};
