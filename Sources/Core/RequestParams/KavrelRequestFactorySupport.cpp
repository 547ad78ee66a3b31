/*
 * Fills the ad-request protobuf messages (app, device, network, user and privacy info) from the
 * SDK config, a device snapshot, user info and bundle data. Most strings go through
 * `assignWireString`, which writes only valid UTF-8 and clears the field otherwise; 64-bit
 * integers saturate into int32 and doubles are pinned into float range. An instance holds an
 * optional device collector and an optional copy of bundle-info overrides, both under one mutex.
 * `fillAppInfo` reads each bundle key from the overrides first and then from the main bundle's
 * info dictionary; `reset` drops both so the shared collector and the main bundle apply again.
 */
#include "Sources/Core/RequestParams/KavrelRequestFactorySupport.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelUserInfo.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Network/KavrelNetworkHelper.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Sources/Proto/ad_request.pb.h"

namespace foundation = kavrel::platform::foundation;
namespace adrequest = kavrel::ad::request::v1_1;

namespace {

void assignWire(std::string* field, std::string_view text) {
  KavrelRequestFactorySupport::assignWireString(field, text);
}

// Calls `visit` with each piece of `interests` between ";", trimmed, skipping empty pieces, in order.
template <typename Visit>
void forEachInterestTag(std::string_view interests, Visit visit) {
  // `<=` lets the piece after the last ";" be visited. Example "a;;b": start 0 gives "a", start 2
  // gives an empty piece (skipped), start 3 gives "b" with end set to 4, then start 5 ends the
  // loop. An empty string yields one empty piece and no tags.
  size_t start = 0;
  while (start <= interests.size()) {
    size_t end = interests.find(';', start);
    if (end == std::string_view::npos) end = interests.size();
    const std::string_view tag =
        foundation::trimmedWhitespaceAndNewlinesView(interests.substr(start, end - start));
    if (!tag.empty()) visit(tag);
    start = end + 1;
  }
}

// Converting a double outside float's range is undefined; such a value is pinned to the largest float.
float clampedFloat(double value) {
  // NaN fails both comparisons below, so it is returned explicitly instead of being cast.
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

}  // namespace

void KavrelRequestFactorySupport::assignWireString(std::string* field, std::string_view text) {
  // Invalid text clears the field rather than leaving an earlier value, so the message only ever
  // carries valid UTF-8.
  if (foundation::isValidUtf8(text)) {
    field->assign(text.data(), text.size());
  } else {
    field->clear();
  }
}

// Example: 3,000,000,000 becomes 2,147,483,647; -3,000,000,000 becomes -2,147,483,648.
int32_t KavrelRequestFactorySupport::saturatedInt32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::vector<std::string> KavrelRequestFactorySupport::interestTags(std::string_view interests) {
  std::vector<std::string> tags;
  forEachInterestTag(interests, [&tags](std::string_view tag) { tags.emplace_back(tag); });
  return tags;
}

KavrelRequestFactorySupport::KavrelRequestFactorySupport() = default;
KavrelRequestFactorySupport::~KavrelRequestFactorySupport() = default;

// The shared collector is looked up on each call and never stored, so a later
// `setDeviceInfoCollector` or `reset` takes effect at once.
std::shared_ptr<KavrelDeviceInfoCollector> KavrelRequestFactorySupport::deviceInfoCollector() const {
  std::lock_guard lock(mutex_);
  if (collector_) return collector_;
  return KavrelDeviceInfoCollector::sharedCollector();
}

void KavrelRequestFactorySupport::setDeviceInfoCollector(
    std::shared_ptr<KavrelDeviceInfoCollector> collector) {
  std::lock_guard lock(mutex_);
  collector_ = std::move(collector);
}

// The copy is made before locking so the lock is held only for the swap; null clears the
// overrides.
void KavrelRequestFactorySupport::setBundleInfo(const nlohmann::json* bundleInfo) {
  auto copy = bundleInfo != nullptr ? std::make_unique<nlohmann::json>(*bundleInfo) : nullptr;
  std::lock_guard lock(mutex_);
  bundleInfo_ = std::move(copy);
}

void KavrelRequestFactorySupport::reset() {
  std::lock_guard lock(mutex_);
  collector_.reset();
  bundleInfo_.reset();
}

// Returns a copy because the pointer from `overrideStringLocked` is only valid while the lock is
// held.
std::optional<std::string> KavrelRequestFactorySupport::overrideString(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (const std::string* value = overrideStringLocked(key.c_str())) return *value;
  return std::nullopt;
}

// An empty override falls through to the main bundle; a missing or non-string bundle value gives
// "".
std::string KavrelRequestFactorySupport::localizedBundleString(const std::string& key) const {
  if (auto value = overrideString(key); value && !value->empty()) return *value;
  const auto value = foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  if (value && value->is_string()) return value->get<std::string>();
  return "";
}

// Caller must hold `mutex_`. The result points into `bundleInfo_` and stays valid only until the
// overrides are replaced or reset; non-string values count as absent.
const std::string* KavrelRequestFactorySupport::overrideStringLocked(const char* key) const {
  if (!bundleInfo_ || !bundleInfo_->is_object()) return nullptr;
  const auto it = bundleInfo_->find(key);
  if (it == bundleInfo_->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

void KavrelRequestFactorySupport::fillAppInfo(adrequest::MediaAppInfo* appInfo,
                                              const std::shared_ptr<const KavrelSdkConfig>& config) const {
  if (appInfo == nullptr) return;
  assignWire(appInfo->mutable_app_id(), config ? std::string_view(config->appId()) : std::string_view());
  // Every bundle value is read under one hold of the lock and written straight into the message: the
  // override cannot be replaced halfway, and no value is copied on the way.
  std::shared_ptr<foundation::Bundle> mainBundle;
  // The lock is held until the function returns because the views from `bundleString` point into
  // `bundleInfo_`. The main bundle is fetched at most once and kept in `mainBundle` so views into
  // its info dictionary stay valid just as long.
  std::lock_guard lock(mutex_);
  const auto bundleString = [&](const char* key) -> std::string_view {
    if (const std::string* value = overrideStringLocked(key)) return *value;
    if (!mainBundle) mainBundle = foundation::Bundle::mainBundle();
    const auto& info = mainBundle->infoDictionary();
    const auto it = info.find(key);
    if (it != info.end() && it->is_string()) return *it->get_ptr<const std::string*>();
    return {};
  };
  // The display name wins; "CFBundleName" is used when it is missing or blank after trimming. An
  // invalid UTF-8 name leaves `app_name` untouched instead of clearing it.
  std::string_view name = foundation::trimmedWhitespaceAndNewlinesView(bundleString("CFBundleDisplayName"));
  if (name.empty()) name = foundation::trimmedWhitespaceAndNewlinesView(bundleString("CFBundleName"));
  if (!name.empty() && foundation::isValidUtf8(name)) appInfo->set_app_name(name.data(), name.size());
  assignWire(appInfo->mutable_app_version(), bundleString("CFBundleShortVersionString"));
  assignWire(appInfo->mutable_package_name(), bundleString("CFBundleIdentifier"));
  if (config && config->hasAppCategory()) {
    appInfo->set_app_category(KavrelAppCategoryWireValue(config->appCategory()));
  }
}

void KavrelRequestFactorySupport::fillDeviceInfo(
    adrequest::DeviceInfo* deviceInfo, const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  // Without a snapshot nothing is written, not even the fixed "ios" user agent.
  if (deviceInfo == nullptr || !snapshot) return;
  assignWire(deviceInfo->mutable_os(), snapshot->os());
  assignWire(deviceInfo->mutable_os_version(), snapshot->osVersion());
  assignWire(deviceInfo->mutable_device_model(), snapshot->deviceModel());
  assignWire(deviceInfo->mutable_device_brand(), snapshot->deviceBrand());
  deviceInfo->set_screen_width(saturatedInt32(snapshot->screenWidthPixels()));
  deviceInfo->set_screen_height(saturatedInt32(snapshot->screenHeightPixels()));
  deviceInfo->set_screen_density(clampedFloat(snapshot->screenDensity()));
  deviceInfo->set_ua("ios");
  deviceInfo->set_idfa_authorized(snapshot->isIdfaAuthorized() ? 1 : 0);
  if (config && !config->channelId().empty())
    assignWire(deviceInfo->mutable_channel_id(), config->channelId());
  const auto nonEmpty = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  if (nonEmpty(snapshot->idfv())) assignWire(deviceInfo->mutable_idfv(), *snapshot->idfv());
  if (nonEmpty(snapshot->idfa())) assignWire(deviceInfo->mutable_idfa(), *snapshot->idfa());
  // A CAID entry needs both the identifier and its version; only then is `caid_version` set to 1.
  if (nonEmpty(snapshot->caid()) && nonEmpty(snapshot->caidVersion())) {
    adrequest::CaidInfo* info = deviceInfo->add_caids();
    assignWire(info->mutable_caid(), *snapshot->caid());
    assignWire(info->mutable_version(), *snapshot->caidVersion());
    deviceInfo->set_caid_version(1);
  }
  if (const auto fingerprint = snapshot->deviceFingerprint(); fingerprint && !fingerprint->empty()) {
    assignWire(deviceInfo->mutable_device_fingerprint(), *fingerprint);
  }
}

void KavrelRequestFactorySupport::fillNetworkInfo(adrequest::NetworkInfo* networkInfo) {
  if (networkInfo == nullptr) return;
  networkInfo->set_network_type(
      saturatedInt32(KavrelNetworkHelper::normalizedAdNetworkType(KavrelNetworkHelper::networkType())));
}

void KavrelRequestFactorySupport::fillUserInfo(adrequest::UserInfo* userInfo,
                                               const std::shared_ptr<const KavrelUserInfo>& info) {
  if (userInfo == nullptr) return;
  // The stored UUID is written even when `info` is null; a blank UUID leaves the field unset.
  const std::string uuid = KavrelSdkUuidStore::uuid();
  const std::string_view trimmedUuid = foundation::trimmedWhitespaceAndNewlinesView(uuid);
  if (!trimmedUuid.empty()) assignWire(userInfo->mutable_uuid(), trimmedUuid);
  if (!info) return;
  // An age below 1 leaves the field unset. Gender 1 maps to "male", 2 to "female", any other value
  // to "unknown".
  if (info->age() >= 1) userInfo->set_user_age(saturatedInt32(info->age()));
  userInfo->set_user_gender(info->gender() == 1 ? "male" : info->gender() == 2 ? "female" : "unknown");
  if (info->hasUserId()) assignWire(userInfo->mutable_user_id(), info->userId());
  if (info->hasPaidUser()) userInfo->set_is_paid_user(info->isPaidUser() ? 1 : 0);
  if (info->hasNewUser()) userInfo->set_is_new_user(info->isNewUser() ? 1 : 0);
  if (info->hasLoggedIn()) userInfo->set_is_logged_in(info->isLoggedIn() ? 1 : 0);
  if (info->hasCountry()) assignWire(userInfo->mutable_country(), info->country());
  if (info->hasProvince()) assignWire(userInfo->mutable_province(), info->province());
  if (info->hasCity()) assignWire(userInfo->mutable_city(), info->city());
  // Example: "sports; music;;" adds the tags "sports" and "music".
  forEachInterestTag(info->interests(), [userInfo](std::string_view tag) {
    assignWire(userInfo->add_user_interest_tags(), tag);
  });
}

void KavrelRequestFactorySupport::fillPrivacyInfo(
    adrequest::PrivacyInfo* privacyInfo, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot) {
  // A null config leaves every privacy field unset, including the ATT status even when a snapshot
  // is given.
  if (privacyInfo == nullptr || !config) return;
  const int64_t gdpr = config->gdprConsentStatus();
  privacyInfo->set_gdpr_consent(gdpr == 1 ? "granted" : gdpr == 2 ? "denied" : "unknown");
  // Status 2 gives opt-out 1 and status 1 gives 0; any other status leaves the field unset.
  if (config->ccpaOptOutStatus() == 1 || config->ccpaOptOutStatus() == 2) {
    privacyInfo->set_ccpa_opt_out(config->ccpaOptOutStatus() == 2 ? 1 : 0);
  }
  if (config->limitAdTrackingStatus() == 1 || config->limitAdTrackingStatus() == 2) {
    privacyInfo->set_limit_ad_tracking(config->limitAdTrackingStatus() == 2 ? 1 : 0);
  }
  // Mapped the other way round from CCPA and tracking: status 1 gives child-directed 1, status 2
  // gives 0.
  if (config->coppaStatus() == 1 || config->coppaStatus() == 2) {
    privacyInfo->set_coppa_child_directed(config->coppaStatus() == 1 ? 1 : 0);
  }
  if (snapshot)
    privacyInfo->set_att_status(KavrelAttAuthorizationStateWireValue(snapshot->attAuthorizationState()));
}
