#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

// The keys of the dictionary form.
inline constexpr char KavrelAppInfoDictionaryKeyAppName[] = "appName";
inline constexpr char KavrelAppInfoDictionaryKeyDeveloperName[] = "developerName";
inline constexpr char KavrelAppInfoDictionaryKeyVersionName[] = "versionName";
inline constexpr char KavrelAppInfoDictionaryKeyPrivacyUrl[] = "privacyUrl";
inline constexpr char KavrelAppInfoDictionaryKeyPermissionUrl[] = "permissionUrl";
inline constexpr char KavrelAppInfoDictionaryKeyIcpLicense[] = "icpLicense";

// The compliance information of an advertised app: name, developer, version, privacy-policy and
// permission-list links, licence number. Every field is a string, "" when absent; strings are kept as
// given (not trimmed). Immutable; any thread. Copying returns the same object.
class KavrelAppInfo : public std::enable_shared_from_this<KavrelAppInfo> {
 public:
  // All six fields "".
  static std::shared_ptr<const KavrelAppInfo> emptyInfo();
  static std::shared_ptr<const KavrelAppInfo> infoWithAppName(std::string appName, std::string developerName,
                                                              std::string versionName, std::string privacyUrl,
                                                              std::string permissionUrl,
                                                              std::string icpLicense);
  // The six values read under the keys above; a value that is not a string (or a missing one, or a value
  // that is not an object) gives "".
  static std::shared_ptr<const KavrelAppInfo> infoFromDictionary(const nlohmann::json& dictionary);

  KavrelAppInfo(const KavrelAppInfo&) = delete;
  KavrelAppInfo& operator=(const KavrelAppInfo&) = delete;

  const std::string& appName() const { return appName_; }
  const std::string& developerName() const { return developerName_; }
  const std::string& versionName() const { return versionName_; }
  const std::string& privacyUrl() const { return privacyUrl_; }
  const std::string& permissionUrl() const { return permissionUrl_; }
  const std::string& icpLicense() const { return icpLicense_; }

  // A JSON object with the six keys and values.
  nlohmann::json toDictionary() const;
  std::string description() const;

  std::shared_ptr<const KavrelAppInfo> copy() const { return shared_from_this(); }

 private:
  KavrelAppInfo(std::string&& appName, std::string&& developerName, std::string&& versionName,
                std::string&& privacyUrl, std::string&& permissionUrl, std::string&& icpLicense);

  const std::string appName_;
  const std::string developerName_;
  const std::string versionName_;
  const std::string privacyUrl_;
  const std::string permissionUrl_;
  const std::string icpLicense_;
};
