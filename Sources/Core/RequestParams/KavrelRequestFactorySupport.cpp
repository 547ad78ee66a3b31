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

// Protobuf refuses string fields that are not UTF-8; such text goes in as "".
std::string wireString(std::string_view text) { return foundation::validUtf8OrEmpty(text); }

// The same for a string of the caller's own, which goes in without a second copy.
std::string wireString(std::string&& text) {
  if (!foundation::isValidUtf8(text)) text.clear();
  return std::move(text);
}

// Calls `visit` with each piece of `interests` between ";", trimmed, skipping empty pieces, in order.
template <typename Visit>
void forEachInterestTag(std::string_view interests, Visit visit) {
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
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

}  // namespace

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

std::optional<std::string> KavrelRequestFactorySupport::overrideString(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (!bundleInfo_ || !bundleInfo_->is_object()) return std::nullopt;
  const auto it = bundleInfo_->find(key);
  if (it == bundleInfo_->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string KavrelRequestFactorySupport::plainBundleString(const std::string& key) const {
  if (auto value = overrideString(key)) return *value;
  const auto& info = foundation::Bundle::mainBundle()->infoDictionary();
  const auto it = info.find(key);
  if (it != info.end() && it->is_string()) return it->get<std::string>();
  return "";
}

std::string KavrelRequestFactorySupport::localizedBundleString(const std::string& key) const {
  if (auto value = overrideString(key); value && !value->empty()) return *value;
  const auto value = foundation::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
  if (value && value->is_string()) return value->get<std::string>();
  return "";
}

void KavrelRequestFactorySupport::fillAppInfo(adrequest::MediaAppInfo* appInfo,
                                              const std::shared_ptr<const KavrelSdkConfig>& config) const {
  if (appInfo == nullptr) return;
  appInfo->set_app_id(config ? wireString(config->appId()) : std::string());
  std::string name = plainBundleString("CFBundleDisplayName");
  std::string_view trimmedName = foundation::trimmedWhitespaceAndNewlinesView(name);
  if (trimmedName.empty()) {
    name = plainBundleString("CFBundleName");
    trimmedName = foundation::trimmedWhitespaceAndNewlinesView(name);
  }
  if (!trimmedName.empty() && foundation::isValidUtf8(trimmedName))
    appInfo->set_app_name(std::string(trimmedName));
  appInfo->set_app_version(wireString(plainBundleString("CFBundleShortVersionString")));
  appInfo->set_package_name(wireString(plainBundleString("CFBundleIdentifier")));
  if (config && config->hasAppCategory()) {
    appInfo->set_app_category(KavrelAppCategoryWireValue(config->appCategory()));
  }
}

void KavrelRequestFactorySupport::fillDeviceInfo(
    adrequest::DeviceInfo* deviceInfo, const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  if (deviceInfo == nullptr || !snapshot) return;
  deviceInfo->set_os(wireString(snapshot->os()));
  deviceInfo->set_os_version(wireString(snapshot->osVersion()));
  deviceInfo->set_device_model(wireString(snapshot->deviceModel()));
  deviceInfo->set_device_brand(wireString(snapshot->deviceBrand()));
  deviceInfo->set_screen_width(saturatedInt32(snapshot->screenWidthPixels()));
  deviceInfo->set_screen_height(saturatedInt32(snapshot->screenHeightPixels()));
  deviceInfo->set_screen_density(clampedFloat(snapshot->screenDensity()));
  deviceInfo->set_ua("ios");
  deviceInfo->set_idfa_authorized(snapshot->isIdfaAuthorized() ? 1 : 0);
  if (config && !config->channelId().empty()) deviceInfo->set_channel_id(wireString(config->channelId()));
  const auto nonEmpty = [](const std::optional<std::string>& value) { return value && !value->empty(); };
  if (nonEmpty(snapshot->idfv())) deviceInfo->set_idfv(wireString(*snapshot->idfv()));
  if (nonEmpty(snapshot->idfa())) deviceInfo->set_idfa(wireString(*snapshot->idfa()));
  if (nonEmpty(snapshot->caid()) && nonEmpty(snapshot->caidVersion())) {
    adrequest::CaidInfo* info = deviceInfo->add_caids();
    info->set_caid(wireString(*snapshot->caid()));
    info->set_version(wireString(*snapshot->caidVersion()));
    deviceInfo->set_caid_version(1);
  }
  if (nonEmpty(snapshot->deviceFingerprint())) {
    deviceInfo->set_device_fingerprint(wireString(*snapshot->deviceFingerprint()));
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
  const std::string uuid = KavrelSdkUuidStore::uuid();
  const std::string_view trimmedUuid = foundation::trimmedWhitespaceAndNewlinesView(uuid);
  if (!trimmedUuid.empty()) userInfo->set_uuid(wireString(trimmedUuid));
  if (!info) return;
  if (info->age() >= 1) userInfo->set_user_age(saturatedInt32(info->age()));
  userInfo->set_user_gender(info->gender() == 1 ? "male" : info->gender() == 2 ? "female" : "unknown");
  if (info->hasUserId()) userInfo->set_user_id(wireString(info->userId()));
  if (info->hasPaidUser()) userInfo->set_is_paid_user(info->isPaidUser() ? 1 : 0);
  if (info->hasNewUser()) userInfo->set_is_new_user(info->isNewUser() ? 1 : 0);
  if (info->hasLoggedIn()) userInfo->set_is_logged_in(info->isLoggedIn() ? 1 : 0);
  if (info->hasCountry()) userInfo->set_country(wireString(info->country()));
  if (info->hasProvince()) userInfo->set_province(wireString(info->province()));
  if (info->hasCity()) userInfo->set_city(wireString(info->city()));
  forEachInterestTag(info->interests(),
                     [userInfo](std::string_view tag) { userInfo->add_user_interest_tags(wireString(tag)); });
}

void KavrelRequestFactorySupport::fillPrivacyInfo(
    adrequest::PrivacyInfo* privacyInfo, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot) {
  if (privacyInfo == nullptr || !config) return;
  const int64_t gdpr = config->gdprConsentStatus();
  privacyInfo->set_gdpr_consent(gdpr == 1 ? "granted" : gdpr == 2 ? "denied" : "unknown");
  if (config->ccpaOptOutStatus() == 1 || config->ccpaOptOutStatus() == 2) {
    privacyInfo->set_ccpa_opt_out(config->ccpaOptOutStatus() == 2 ? 1 : 0);
  }
  if (config->limitAdTrackingStatus() == 1 || config->limitAdTrackingStatus() == 2) {
    privacyInfo->set_limit_ad_tracking(config->limitAdTrackingStatus() == 2 ? 1 : 0);
  }
  if (config->coppaStatus() == 1 || config->coppaStatus() == 2) {
    privacyInfo->set_coppa_child_directed(config->coppaStatus() == 1 ? 1 : 0);
  }
  if (snapshot)
    privacyInfo->set_att_status(KavrelAttAuthorizationStateWireValue(snapshot->attAuthorizationState()));
}
