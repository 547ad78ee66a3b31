/*
 * Builds immutable app-compliance records, either from six strings or from a JSON dictionary, and
 * turns them back into a dictionary or a debug string. Every factory goes through infoWithAppName,
 * which places the object and its reference count in one shared allocation so that copy() can hand
 * out the same object. infoFromDictionary reads each key through stringOrEmpty, so malformed input
 * gives empty fields instead of an error. toDictionary writes the same six keys that
 * infoFromDictionary reads, so a record survives a round trip unchanged.
 */
#include "Sources/Model/KavrelAppInfo.h"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Format.h"

namespace {

// Gives "" for a dictionary that is not an object, a missing key, or a value that is not a string.
// For example, {"appName": 5} gives "" for the app name, so no JSON type error escapes
// infoFromDictionary.
std::string stringOrEmpty(const nlohmann::json& dictionary, const char* key) {
  if (!dictionary.is_object()) return std::string();
  auto it = dictionary.find(key);
  if (it == dictionary.end() || !it->is_string()) return std::string();
  return it->get<std::string>();
}

}  // namespace

// Takes rvalue references so the factory's by-value parameters are moved through without being
// copied again.
KavrelAppInfo::KavrelAppInfo(std::string&& appName, std::string&& developerName, std::string&& versionName,
                             std::string&& privacyUrl, std::string&& permissionUrl, std::string&& icpLicense)
    : appName_(std::move(appName)),
      developerName_(std::move(developerName)),
      versionName_(std::move(versionName)),
      privacyUrl_(std::move(privacyUrl)),
      permissionUrl_(std::move(permissionUrl)),
      icpLicense_(std::move(icpLicense)) {}

// Builds a new object on each call; nothing here caches the empty record.
std::shared_ptr<const KavrelAppInfo> KavrelAppInfo::emptyInfo() {
  return infoWithAppName("", "", "", "", "", "");
}

std::shared_ptr<const KavrelAppInfo> KavrelAppInfo::infoWithAppName(
    std::string appName, std::string developerName, std::string versionName, std::string privacyUrl,
    std::string permissionUrl, std::string icpLicense) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAppInfo {
    explicit Shared(std::string&& name, std::string&& developer, std::string&& version, std::string&& privacy,
                    std::string&& permission, std::string&& licence)
        : KavrelAppInfo(std::move(name), std::move(developer), std::move(version), std::move(privacy),
                        std::move(permission), std::move(licence)) {}
  };
  // The object is owned by a shared_ptr from its creation, which is what lets copy() call
  // shared_from_this on it.
  return std::make_shared<Shared>(std::move(appName), std::move(developerName), std::move(versionName),
                                  std::move(privacyUrl), std::move(permissionUrl), std::move(icpLicense));
}

std::shared_ptr<const KavrelAppInfo> KavrelAppInfo::infoFromDictionary(const nlohmann::json& dictionary) {
  return infoWithAppName(stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyAppName),
                         stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyDeveloperName),
                         stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyVersionName),
                         stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyPrivacyUrl),
                         stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyPermissionUrl),
                         stringOrEmpty(dictionary, KavrelAppInfoDictionaryKeyIcpLicense));
}

// Writes all six keys even when a value is "". Feeding the result back to infoFromDictionary
// therefore restores every field.
nlohmann::json KavrelAppInfo::toDictionary() const {
  return nlohmann::json{
      {KavrelAppInfoDictionaryKeyAppName, appName_},
      {KavrelAppInfoDictionaryKeyDeveloperName, developerName_},
      {KavrelAppInfoDictionaryKeyVersionName, versionName_},
      {KavrelAppInfoDictionaryKeyPrivacyUrl, privacyUrl_},
      {KavrelAppInfoDictionaryKeyPermissionUrl, permissionUrl_},
      {KavrelAppInfoDictionaryKeyIcpLicense, icpLicense_},
  };
}

// Each field is printed between single quotes, so an empty one shows as ''.
std::string KavrelAppInfo::description() const {
  return kavrel::platform::foundation::stringWithFormat(
      "KavrelAppInfo{appName='%@', developerName='%@', versionName='%@', privacyUrl='%@', "
      "permissionUrl='%@', "
      "icpLicense='%@'}",
      appName_, developerName_, versionName_, privacyUrl_, permissionUrl_, icpLicense_);
}
