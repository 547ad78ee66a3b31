/*
 * Holds a click's data and builds it through KavrelClickContextBuilder. Each setter stores a field
 * and returns the builder through shared_from_this, so builders must be owned by a shared_ptr, as
 * create provides. build passes the builder to a constructor that copies every field and fills an
 * unset timestamp with the clock's time. The builder is not changed by building, so it can build
 * again. auditParamsByAdding flattens the identity fields into a JSON object for audit events.
 */
#include "Sources/Click/KavrelClickContext.h"

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Sources/Model/KavrelAppInfo.h"

using json = nlohmann::json;

namespace {

int64_t timestampOrNow(int64_t timestamp) {
  // 0 means unset: 0 becomes clock().nowMs(), while a set value such as 42 stays 42.
  return timestamp != 0 ? timestamp : kavrel::platform::dispatch::clock().nowMs();
}

}  // namespace

std::shared_ptr<KavrelClickContextBuilder> KavrelClickContext::builder() {
  return KavrelClickContextBuilder::create();
}

std::shared_ptr<const KavrelClickContext> KavrelClickContext::initWithBuilder(
    const KavrelClickContextBuilder& builder) {
  return std::shared_ptr<const KavrelClickContext>(new KavrelClickContext(builder));
}

KavrelClickContext::KavrelClickContext(const KavrelClickContextBuilder& b)
    : adId_(b.adId_),
      slotId_(b.slotId_),
      adType_(b.adType_),
      loadId_(b.loadId_),
      requestId_(b.requestId_),
      clickUrl_(b.clickUrl_),
      universalLink_(b.universalLink_),
      deeplinkUrl_(b.deeplinkUrl_),
      fallbackUrl_(b.fallbackUrl_),
      interactionType_(b.interactionType_),
      clickArea_(b.clickArea_),
      clickTimestamp_(timestampOrNow(b.clickTimestamp_)),
      clickTrackingUrls_(b.clickTrackingUrls_),
      packageName_(b.packageName_),
      appStoreUrl_(b.appStoreUrl_),
      appStoreId_(b.appStoreId_),
      apkUrl_(b.apkUrl_),
      miniProgramAppId_(b.miniProgramAppId_),
      miniProgramPath_(b.miniProgramPath_),
      miniProgramQuery_(b.miniProgramQuery_),
      miniProgramEnvVersion_(b.miniProgramEnvVersion_),
      appInfo_(b.appInfo_),
      appIconUrl_(b.appIconUrl_),
      clickSource_(b.clickSource_) {}

json KavrelClickContext::auditParamsByAdding(const json& extra) const {
  json params = json::object();
  auto put = [&params](const char* key, const OptString& value) {
    // Absent fields are left out of the object rather than written as null.
    if (value) params[key] = *value;
  };
  put("ad_type", adType_);
  put("slot_id", slotId_);
  put("load_id", loadId_);
  put("request_id", requestId_);
  put("ad_id", adId_);
  // Written unconditionally, unlike the optional ids.
  params["click_source"] = clickSource_;
  // Extra keys overwrite context keys of the same name; for example, extra {"ad_id":"x"} replaces
  // the context's ad_id. An extra that is not an object adds nothing.
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) params[key] = value;
  }
  return params;
}

// json() is null, which the is_object check skips, so only the context's own parameters come back.
json KavrelClickContext::auditParams() const { return auditParamsByAdding(json()); }

// --- builder ---

std::shared_ptr<KavrelClickContextBuilder> KavrelClickContextBuilder::create() {
  return std::shared_ptr<KavrelClickContextBuilder>(new KavrelClickContextBuilder());
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::store(OptString& field, OptString value) {
  // Moving nullopt in clears any earlier value. shared_from_this throws std::bad_weak_ptr when the
  // builder is not owned by a shared_ptr.
  field = std::move(value);
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAdId(OptString v) {
  return store(adId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withSlotId(OptString v) {
  return store(slotId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAdType(OptString v) {
  return store(adType_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withLoadId(OptString v) {
  return store(loadId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withRequestId(OptString v) {
  return store(requestId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withClickUrl(OptString v) {
  return store(clickUrl_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withUniversalLink(OptString v) {
  return store(universalLink_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withDeeplinkUrl(OptString v) {
  return store(deeplinkUrl_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withFallbackUrl(OptString v) {
  return store(fallbackUrl_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withPackageName(OptString v) {
  return store(packageName_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAppStoreUrl(OptString v) {
  return store(appStoreUrl_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAppStoreId(OptString v) {
  return store(appStoreId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withApkUrl(OptString v) {
  return store(apkUrl_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withMiniProgramAppId(OptString v) {
  return store(miniProgramAppId_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withMiniProgramPath(OptString v) {
  return store(miniProgramPath_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withMiniProgramQuery(OptString v) {
  return store(miniProgramQuery_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withMiniProgramEnvVersion(OptString v) {
  return store(miniProgramEnvVersion_, std::move(v));
}
KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAppIconUrl(OptString v) {
  return store(appIconUrl_, std::move(v));
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withInteractionType(const OptString& value) {
  // Stores the converted type, not the raw string.
  interactionType_ = KavrelInteractionType::fromString(value);
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withClickArea(const OptString& value) {
  // An absent or invalid area becomes KavrelClickAreaCTA.
  clickArea_ = KavrelClickArea::isValid(value) ? *value : std::string(KavrelClickAreaCTA);
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withClickTimestamp(int64_t value) {
  clickTimestamp_ = value;
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withClickTrackingUrls(
    std::optional<std::vector<std::string>> value) {
  // nullopt clears earlier URLs by storing an empty vector.
  clickTrackingUrls_ = value ? std::move(*value) : std::vector<std::string>{};
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withAppInfo(
    std::shared_ptr<const KavrelAppInfo> value) {
  appInfo_ = std::move(value);
  return shared_from_this();
}

KavrelClickContextBuilder::Ptr KavrelClickContextBuilder::withClickSource(OptString value) {
  // An absent source becomes KavrelClickSourceUser, while "" is kept as it is.
  clickSource_ = value ? std::move(*value) : std::string(KavrelClickSourceUser);
  return shared_from_this();
}

std::shared_ptr<const KavrelClickContext> KavrelClickContextBuilder::build() const {
  // const: the builder keeps its fields, and every build copies them again.
  return KavrelClickContext::initWithBuilder(*this);
}
