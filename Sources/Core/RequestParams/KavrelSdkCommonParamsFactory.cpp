/*
 * Builds the JSON object of common log parameters from the configuration, a device snapshot taken
 * for this call, the session id, bundle values, network type and install id. buildWithConfig sets
 * the top-level keys and calls the public section builders, each of which also works alone and
 * returns an object. Nearly every string goes through putString: trimmed, dropped when not valid
 * UTF-8, and written only when something is left. Bundle values and the collector come from one
 * lazily created seams instance that a process reset clears.
 */
#include "Sources/Core/RequestParams/KavrelSdkCommonParamsFactory.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelUserInfo.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Network/KavrelNetworkHelper.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"
#include "Sources/Core/RequestParams/KavrelRequestFactorySupport.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"

namespace foundation = kavrel::platform::foundation;
using nlohmann::json;

namespace {

// Created once under the language's thread-safe static initialisation, so the reset hook is
// registered once; the instance is never deleted, so no destructor runs for it at exit.
KavrelRequestFactorySupport& seams() {
  static KavrelRequestFactorySupport* const instance = [] {
    auto* created = new KavrelRequestFactorySupport();
    foundation::registerProcessReset([created] { created->reset(); });
    return created;
  }();
  return *instance;
}

// The map is serialised as JSON by the log pipeline, which cannot hold bytes that are not UTF-8.
std::string cleaned(std::string_view text) {
  // Trims first, then checks UTF-8: "  1.2\n" gives "1.2", and text with any invalid byte gives ""
  // rather than a partial string.
  return foundation::validUtf8OrEmpty(foundation::trimWhitespaceAndNewlines(text));
}

void putString(json& map, const char* key, std::string_view value) {
  std::string text = cleaned(value);
  // A value that is empty or only white space leaves the key out instead of writing "".
  if (!text.empty()) map[key] = std::move(text);
}

}  // namespace

json KavrelSdkCommonParamsFactory::buildWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config,
                                                   std::string_view sdkVersion) {
  json params = json::object();
  putString(params, "sdk_version", sdkVersion);
  params["platform"] = "ios";
  // The session id goes both at the top level and inside "context"; "context" is always written,
  // as {} when there is no session id.
  const std::string sessionId = cleaned(KavrelGlobalManager::sharedManager()->sessionId());
  json context = json::object();
  if (!sessionId.empty()) {
    params["session_id"] = sessionId;
    context["session_id"] = sessionId;
  }
  params["context"] = std::move(context);
  params["app_info"] = appInfoWithConfig(config);
  // The collector may be null, and then so is the snapshot: "device_info" becomes {} and
  // "privacy_info" gets no "att_status".
  const auto collector = deviceInfoCollector();
  const auto snapshot = collector ? collector->collectWithConfig(config) : nullptr;
  params["device_info"] = deviceInfoWithSnapshot(snapshot, config);
  params["network_info"] = networkInfo();
  // Without a configuration these two keys are absent, not empty objects.
  if (config) {
    params["user_info"] = userInfoWithUserInfo(config->userInfo());
    params["privacy_info"] = privacyInfoWithConfig(config, snapshot);
  }
  return params;
}

json KavrelSdkCommonParamsFactory::appInfoWithConfig(const std::shared_ptr<const KavrelSdkConfig>& config) {
  json app = json::object();
  if (config) putString(app, "app_id", config->appId());
  std::string name = cleaned(seams().localizedBundleString("CFBundleDisplayName"));
  // The bundle name is used only when the display name is empty after cleaning.
  if (name.empty()) name = cleaned(seams().localizedBundleString("CFBundleName"));
  putString(app, "app_name", name);
  putString(app, "app_version", seams().localizedBundleString("CFBundleShortVersionString"));
  putString(app, "package_name", seams().localizedBundleString("CFBundleIdentifier"));
  if (config && config->hasAppCategory())
    app["app_category"] = KavrelAppCategoryWireValue(config->appCategory());
  return app;
}

json KavrelSdkCommonParamsFactory::deviceInfoWithSnapshot(
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  json device = json::object();
  if (!snapshot) return device;
  putString(device, "os", snapshot->os());
  putString(device, "os_version", snapshot->osVersion());
  putString(device, "device_brand", snapshot->deviceBrand());
  putString(device, "device_model", snapshot->deviceModel());
  device["screen_width"] = snapshot->screenWidthPixels();
  device["screen_height"] = snapshot->screenHeightPixels();
  device["screen_density"] = snapshot->screenDensity();
  device["ua"] = "ios";
  device["idfa_authorized"] = snapshot->isIdfaAuthorized() ? 1 : 0;
  if (config) putString(device, "channel_id", config->channelId());
  // An absent optional becomes "", which putString then drops, so the key is missing rather than
  // empty.
  putString(device, "idfv", snapshot->idfv().value_or(""));
  putString(device, "idfa", snapshot->idfa().value_or(""));
  putString(device, "device_fingerprint", snapshot->deviceFingerprint().value_or(""));
  return device;
}

json KavrelSdkCommonParamsFactory::networkInfo() {
  return json{
      {"network_type", KavrelNetworkHelper::normalizedAdNetworkType(KavrelNetworkHelper::networkType())}};
}

json KavrelSdkCommonParamsFactory::userInfoWithUserInfo(const std::shared_ptr<const KavrelUserInfo>& info) {
  json user = json::object();
  // Written before the null check so the install id goes out even without a user info.
  putString(user, "uuid", KavrelSdkUuidStore::uuid());
  if (!info) return user;
  // An age of zero or below counts as not given and is omitted.
  if (info->age() >= 1) user["user_age"] = info->age();
  // Always written: 1 is male, 2 is female, any other code unknown.
  user["user_gender"] = info->gender() == 1 ? "male" : info->gender() == 2 ? "female" : "unknown";
  // Facts the publisher did not set are left out; set booleans go as 1 or 0.
  if (info->hasUserId()) putString(user, "user_id", info->userId());
  if (info->hasPaidUser()) user["is_paid_user"] = info->isPaidUser() ? 1 : 0;
  if (info->hasNewUser()) user["is_new_user"] = info->isNewUser() ? 1 : 0;
  if (info->hasLoggedIn()) user["is_logged_in"] = info->isLoggedIn() ? 1 : 0;
  if (info->hasCountry()) putString(user, "country", info->country());
  if (info->hasProvince()) putString(user, "province", info->province());
  if (info->hasCity()) putString(user, "city", info->city());
  json tags = json::array();
  // interestTags already trims and drops empty parts; a tag that is not valid UTF-8 is dropped
  // here too. E.g. "a; b;;c" gives ["a","b","c"]; the array is written even when empty.
  for (const auto& tag : KavrelRequestFactorySupport::interestTags(info->interests())) {
    std::string text = foundation::validUtf8OrEmpty(tag);
    if (!text.empty()) tags.push_back(std::move(text));
  }
  user["user_interest_tags"] = std::move(tags);
  return user;
}

json KavrelSdkCommonParamsFactory::privacyInfoWithConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot) {
  json privacy = json::object();
  if (!config) return privacy;
  const int64_t gdpr = config->gdprConsentStatus();
  // GDPR is always written; the other three statuses only when they are 1 or 2, otherwise the key
  // is left out.
  privacy["gdpr_consent"] = gdpr == 1 ? "granted" : gdpr == 2 ? "denied" : "unknown";
  const int64_t ccpa = config->ccpaOptOutStatus();
  // CCPA and limit-ad-tracking map 2 to 1 and 1 to 0, while COPPA maps 1 to 1 and 2 to 0.
  if (ccpa == 1 || ccpa == 2) privacy["ccpa_opt_out"] = ccpa == 2 ? 1 : 0;
  const int64_t limit = config->limitAdTrackingStatus();
  if (limit == 1 || limit == 2) privacy["limit_ad_tracking"] = limit == 2 ? 1 : 0;
  const int64_t coppa = config->coppaStatus();
  if (coppa == 1 || coppa == 2) privacy["coppa_child_directed"] = coppa == 1 ? 1 : 0;
  if (snapshot)
    privacy["att_status"] = KavrelAttAuthorizationStateWireValue(snapshot->attAuthorizationState());
  return privacy;
}

std::shared_ptr<KavrelDeviceInfoCollector> KavrelSdkCommonParamsFactory::deviceInfoCollector() {
  return seams().deviceInfoCollector();
}

void KavrelSdkCommonParamsFactory::setDeviceInfoCollectorForTesting(
    std::shared_ptr<KavrelDeviceInfoCollector> collector) {
  seams().setDeviceInfoCollector(std::move(collector));
}

void KavrelSdkCommonParamsFactory::setBundleInfoForTesting(const nlohmann::json* bundleInfo) {
  seams().setBundleInfo(bundleInfo);
}
