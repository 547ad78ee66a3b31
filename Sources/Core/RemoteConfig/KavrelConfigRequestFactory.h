#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace kavrel::ad::request::v1_1 {
class AdRequest;
class DeviceInfo;
class NetworkInfo;
class PrivacyInfo;
class UserInfo;
}  // namespace kavrel::ad::request::v1_1

class KavrelDeviceInfoCollector;
class KavrelDeviceInfoSnapshot;
class KavrelSdkConfig;
class KavrelUserInfo;

// Error domain and codes of KavrelConfigRequestFactory. The user info maps "NSLocalizedDescription" to
// the same text as the error's description.
inline constexpr const char* KavrelConfigRequestFactoryErrorDomain = "com.kavrel.sdk.config_request_factory";
enum KavrelConfigRequestFactoryErrorCode : int64_t {
  // The JSON codec gave no bytes; the codec's description, else "Failed to encode config request body".
  KavrelConfigRequestFactoryErrorEncode = 1,
  // The JSON text is not an object; the parser's description, else "Failed to parse config request JSON".
  KavrelConfigRequestFactoryErrorParse = 2,
};

// One built configuration request: the JSON body (parsed, as text and as the bytes that are POSTed) and
// its headers. Immutable: any thread may read it; copying returns the same object. Owns its values.
class KavrelConfigRequestData : public std::enable_shared_from_this<KavrelConfigRequestData> {
 public:
  // A body that is not a JSON object is stored as an empty object.
  static std::shared_ptr<const KavrelConfigRequestData> create(const nlohmann::json& body,
                                                               std::string bodyJSONString,
                                                               std::vector<uint8_t> bodyData,
                                                               std::map<std::string, std::string> headers);

  // The JSON body parsed back into an object.
  const nlohmann::json& body() const;
  const std::string& bodyJSONString() const { return bodyJSONString_; }
  // The UTF-8 bytes of `bodyJSONString`, sent as the POST body.
  const std::vector<uint8_t>& bodyData() const { return bodyData_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

  std::shared_ptr<const KavrelConfigRequestData> copy() const { return shared_from_this(); }

  KavrelConfigRequestData(std::shared_ptr<const nlohmann::json> body, std::string bodyJSONString,
                          std::vector<uint8_t> bodyData, std::map<std::string, std::string> headers);

 private:
  const std::shared_ptr<const nlohmann::json> body_;
  const std::string bodyJSONString_;
  const std::vector<uint8_t> bodyData_;
  const std::map<std::string, std::string> headers_;
};

// Builds the signed POST that fetches the remote configuration. The body is the same AdRequest message
// as an ad load, without slot and without request numbering, re-encoded as JSON by
// KavrelConfigRequestJsonCodec. "X-Sign" is KavrelRequestSigner's configuration signature, keyed by the
// app key, over the app id, the timestamp and the canonical query string of that JSON.
//
// Class methods only; callable from any thread. The only state is two test seams guarded by a lock
// of their own (held only while reading or replacing them); each build reads the configuration, the
// session, the bundle, a fresh device snapshot, the network and the install id anew.
class KavrelConfigRequestFactory {
 public:
  KavrelConfigRequestFactory() = delete;

  // Builds with a new request id and the current time. Returns the request, or null with error 1 or 2.
  // `config` may be null: the request is then built without app id, user and privacy facts and unsigned.
  static std::shared_ptr<const KavrelConfigRequestData> buildWithConfig(
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      kavrel::platform::foundation::Error* error);
  // The same with a given request id (trimmed; empty: a new UUID) and timestamp in ms since 1970 (0 or
  // less: now).
  static std::shared_ptr<const KavrelConfigRequestData> buildWithConfig(
      const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
      std::string_view requestId, int64_t timestampMs, kavrel::platform::foundation::Error* error);

  // The headers for a JSON body and the filled request: content type and accept JSON, app id, SDK
  // version, API version, platform, timestamp, request id, and "X-Sign" when the signature is non-empty.
  static std::map<std::string, std::string> buildHeadersWithBodyJSONString(
      std::string_view bodyJSONString, const kavrel::ad::request::v1_1::AdRequest& request,
      const std::shared_ptr<const KavrelSdkConfig>& config);

  // KavrelRequestSigner::configCanonicalQuery: the canonical query string of a JSON text; "" for text
  // that is empty, not valid UTF-8 or not a JSON object.
  static std::string buildCanonicalQueryStringFromJSONBodyForTesting(std::string_view jsonBody);
  // KavrelRequestSigner::configSignature under `appSecret` of appId + timestamp + canonical query
  // string. "" when the JSON body, the secret, the timestamp or the canonical query string is empty. An
  // empty app id is signed (the message then begins with the timestamp).
  static std::string buildSignatureWithJSONBodyForTesting(std::string_view jsonBody, std::string_view appId,
                                                          std::string_view appSecret,
                                                          std::string_view timestamp);

  // The fill steps, with the rules of the ad-load request factory's steps of the same names. Each does
  // nothing when its sub-message is null (and the device and privacy steps also when the snapshot or
  // configuration is null).
  static void fillDeviceInfo(kavrel::ad::request::v1_1::DeviceInfo* deviceInfo,
                             const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
                             const std::shared_ptr<const KavrelSdkConfig>& config);
  static void fillNetworkInfo(kavrel::ad::request::v1_1::NetworkInfo* networkInfo);
  static void fillUserInfo(kavrel::ad::request::v1_1::UserInfo* userInfo,
                           const std::shared_ptr<const KavrelUserInfo>& info);
  static void fillPrivacyInfo(kavrel::ad::request::v1_1::PrivacyInfo* privacyInfo,
                              const std::shared_ptr<const KavrelSdkConfig>& config,
                              const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot);

  // Test seams, separate from the ad-load factory's. The collector override when set, else the shared
  // collector.
  static std::shared_ptr<KavrelDeviceInfoCollector> deviceInfoCollector();
  // Null clears.
  static void setDeviceInfoCollectorForTesting(std::shared_ptr<KavrelDeviceInfoCollector> collector);
  // Bundle keys to values, consulted before the main bundle; a copy is stored. Null clears.
  static void setBundleInfoForTesting(const nlohmann::json* bundleInfo);
};
