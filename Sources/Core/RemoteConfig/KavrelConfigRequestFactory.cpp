/*
 * Builds the body and signed headers of the remote-configuration fetch. buildWithConfig fills an
 * AdRequest protobuf with the SDK version, request id, timestamp, session id, and app, device and
 * network info, plus user and privacy info when a configuration is given. It serialises that
 * protobuf, has KavrelConfigRequestJsonCodec turn the bytes into JSON, parses the JSON back to
 * check that it is an object, and then signs the JSON text for the headers. A failure in encoding
 * or parsing returns null and is reported through the optional error. App info and the device-info
 * collector come from one process-wide KavrelRequestFactorySupport, which the testing setters
 * change for every later build.
 */
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <utility>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestJsonCodec.h"
#include "Sources/Core/RequestParams/KavrelRequestFactorySupport.h"
#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Sources/Proto/ad_request.pb.h"

namespace foundation = kavrel::platform::foundation;
namespace adrequest = kavrel::ad::request::v1_1;
using nlohmann::json;

namespace {

// Built once by a function-local static and never destroyed. Its reset is registered with the
// process-reset hook, so it is reset together with the process.
KavrelRequestFactorySupport& seams() {
  static KavrelRequestFactorySupport* const instance = [] {
    auto* created = new KavrelRequestFactorySupport();
    foundation::registerProcessReset([created] { created->reset(); });
    return created;
  }();
  return *instance;
}

// Does nothing when the caller passed no error slot. An empty description falls back to the fixed
// message, and the chosen text becomes both the error's message and its NSLocalizedDescription.
void failWith(foundation::Error* error, KavrelConfigRequestFactoryErrorCode code,
              const std::string& description, const char* fallback) {
  if (error == nullptr) return;
  const std::string message = description.empty() ? std::string(fallback) : description;
  foundation::setError(
      error,
      foundation::Error{
          KavrelConfigRequestFactoryErrorDomain, code, message, {{"NSLocalizedDescription", message}}});
}

}  // namespace

KavrelConfigRequestData::KavrelConfigRequestData(std::shared_ptr<const nlohmann::json> body,
                                                 std::string bodyJSONString, std::vector<uint8_t> bodyData,
                                                 std::map<std::string, std::string> headers)
    : body_(std::move(body)),
      bodyJSONString_(std::move(bodyJSONString)),
      bodyData_(std::move(bodyData)),
      headers_(std::move(headers)) {}

std::shared_ptr<const KavrelConfigRequestData> KavrelConfigRequestData::create(
    const nlohmann::json& body, std::string bodyJSONString, std::vector<uint8_t> bodyData,
    std::map<std::string, std::string> headers) {
  // A body that is not an object is stored as an empty object, so data made here always holds an
  // object.
  auto stored = std::make_shared<const json>(body.is_object() ? body : json::object());
  return std::make_shared<const KavrelConfigRequestData>(std::move(stored), std::move(bodyJSONString),
                                                         std::move(bodyData), std::move(headers));
}

const nlohmann::json& KavrelConfigRequestData::body() const { return *body_; }

std::shared_ptr<const KavrelConfigRequestData> KavrelConfigRequestFactory::buildWithConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    foundation::Error* error) {
  // Each call gets a fresh UUID and the current clock time.
  return buildWithConfig(config, sdkVersion, foundation::uuidString(),
                         kavrel::platform::dispatch::clock().nowMs(), error);
}

std::shared_ptr<const KavrelConfigRequestData> KavrelConfigRequestFactory::buildWithConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config, std::string_view sdkVersion,
    std::string_view requestId, int64_t timestampMs, foundation::Error* error) {
  // A blank id, such as "  ", is trimmed to empty and replaced by a new UUID.
  std::string id = foundation::trimWhitespaceAndNewlines(requestId);
  if (id.empty()) id = foundation::uuidString();
  // A timestamp of zero or below is replaced by the current time.
  const int64_t timestamp = timestampMs > 0 ? timestampMs : kavrel::platform::dispatch::clock().nowMs();

  adrequest::AdRequest request;
  request.set_sdk_version(foundation::validUtf8OrEmpty(foundation::trimWhitespaceAndNewlines(sdkVersion)));
  adrequest::RequestMeta* meta = request.mutable_meta();
  meta->set_request_id(foundation::validUtf8OrEmpty(id));
  meta->set_request_timestamp(timestamp);

  // The configuration fetch is not an ad request: it carries the session but takes no sequence number.
  const std::string sessionId =
      foundation::validUtf8OrEmpty(KavrelGlobalManager::sharedManager()->sessionId());
  // The session field stays unset when there is no session id.
  if (!sessionId.empty()) request.mutable_context()->set_session_id(sessionId);

  seams().fillAppInfo(request.mutable_app_info(), config);
  const auto collector = deviceInfoCollector();
  // Without a collector the snapshot is null, and fillDeviceInfo is still called with it.
  const auto snapshot = collector ? collector->collectWithConfig(config) : nullptr;
  fillDeviceInfo(request.mutable_device_info(), snapshot, config);
  fillNetworkInfo(request.mutable_network_info());
  // User and privacy info are filled only with a configuration; device info above handles a null
  // one itself.
  if (config) {
    fillUserInfo(request.mutable_user_info(), config->userInfo());
    fillPrivacyInfo(request.mutable_privacy_info(), config, snapshot);
  }

  // A failed serialisation reaches the codec as empty data and is reported as the codec's error.
  std::string protobuf;
  // Protobuf cannot serialise a message larger than INT_MAX bytes. Such a message, like a failed
  // serialisation, goes on as empty bytes, and the codec then reports the failure.
  if (request.ByteSizeLong() > static_cast<size_t>(INT_MAX) || !request.SerializeToString(&protobuf)) {
    protobuf.clear();
  }
  foundation::Error codecError;
  const auto jsonData = KavrelConfigRequestJsonCodec::encodeRequestJSONDataFromAdRequestData(
      std::span(reinterpret_cast<const uint8_t*>(protobuf.data()), protobuf.size()), &codecError);
  // Null or empty JSON counts as an encode failure, with the codec's description or the fallback
  // message.
  if (!jsonData || jsonData->empty()) {
    failWith(error, KavrelConfigRequestFactoryErrorEncode, codecError.description,
             "Failed to encode config request body");
    return nullptr;
  }

  const std::string_view jsonText(reinterpret_cast<const char*>(jsonData->data()), jsonData->size());
  foundation::Error parseError;
  const auto body = foundation::parseJson(jsonText, &parseError);
  if (!body || !body->is_object()) {
    // When parsing succeeds but gives a non-object, the description is left empty so that the
    // fixed message is used; otherwise the parser's error text is passed on.
    failWith(error, KavrelConfigRequestFactoryErrorParse, body ? std::string() : parseError.description,
             "Failed to parse config request JSON");
    return nullptr;
  }

  // The headers are signed over this string.
  std::string bodyJSONString = foundation::validUtf8OrEmpty(jsonText);
  auto headers = buildHeadersWithBodyJSONString(bodyJSONString, request, config);
  return KavrelConfigRequestData::create(*body, std::move(bodyJSONString), *jsonData, std::move(headers));
}

std::map<std::string, std::string> KavrelConfigRequestFactory::buildHeadersWithBodyJSONString(
    std::string_view bodyJSONString, const adrequest::AdRequest& request,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  // Without a configuration, an empty app id and key go into the signature.
  const std::string appId = config ? config->appId() : std::string();
  const std::string appKey = config ? config->appKey() : std::string();
  // The timestamp header is taken from the request's meta, so it always matches the body; for
  // example 1700 ms in the body gives "1700".
  const std::string timestamp = std::to_string(request.meta().request_timestamp());
  const std::string signature =
      KavrelRequestSigner::configSignature(bodyJSONString, appId, appKey, timestamp);

  std::map<std::string, std::string> headers;
  headers["Accept"] = KavrelSdkProtocol::jsonContentType();
  headers["Content-Type"] = KavrelSdkProtocol::jsonContentType();
  // The version header repeats the body's SDK version, trimmed after the UTF-8 check.
  headers["X-SDK-Version"] =
      foundation::trimWhitespaceAndNewlines(foundation::validUtf8OrEmpty(request.sdk_version()));
  // The request id in the signed headers is the same one written into the body.
  KavrelRequestSigner::writeSignedHeaders(
      headers, appId, timestamp,
      foundation::trimWhitespaceAndNewlines(foundation::validUtf8OrEmpty(request.meta().request_id())),
      signature);
  return headers;
}

// Exposes the signer's canonical query so tests can check it directly.
std::string KavrelConfigRequestFactory::buildCanonicalQueryStringFromJSONBodyForTesting(
    std::string_view jsonBody) {
  return KavrelRequestSigner::configCanonicalQuery(jsonBody);
}

std::string KavrelConfigRequestFactory::buildSignatureWithJSONBodyForTesting(std::string_view jsonBody,
                                                                             std::string_view appId,
                                                                             std::string_view appSecret,
                                                                             std::string_view timestamp) {
  return KavrelRequestSigner::configSignature(jsonBody, appId, appSecret, timestamp);
}

// These fill methods only forward to the static fills of KavrelRequestFactorySupport; app info
// instead goes through the shared instance.
void KavrelConfigRequestFactory::fillDeviceInfo(
    adrequest::DeviceInfo* deviceInfo, const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot,
    const std::shared_ptr<const KavrelSdkConfig>& config) {
  KavrelRequestFactorySupport::fillDeviceInfo(deviceInfo, snapshot, config);
}

void KavrelConfigRequestFactory::fillNetworkInfo(adrequest::NetworkInfo* networkInfo) {
  KavrelRequestFactorySupport::fillNetworkInfo(networkInfo);
}

void KavrelConfigRequestFactory::fillUserInfo(adrequest::UserInfo* userInfo,
                                              const std::shared_ptr<const KavrelUserInfo>& info) {
  KavrelRequestFactorySupport::fillUserInfo(userInfo, info);
}

void KavrelConfigRequestFactory::fillPrivacyInfo(
    adrequest::PrivacyInfo* privacyInfo, const std::shared_ptr<const KavrelSdkConfig>& config,
    const std::shared_ptr<const KavrelDeviceInfoSnapshot>& snapshot) {
  KavrelRequestFactorySupport::fillPrivacyInfo(privacyInfo, config, snapshot);
}

// May return null, which buildWithConfig handles as a missing snapshot.
std::shared_ptr<KavrelDeviceInfoCollector> KavrelConfigRequestFactory::deviceInfoCollector() {
  return seams().deviceInfoCollector();
}

// Replaces the collector for every later build in the process.
void KavrelConfigRequestFactory::setDeviceInfoCollectorForTesting(
    std::shared_ptr<KavrelDeviceInfoCollector> collector) {
  seams().setDeviceInfoCollector(std::move(collector));
}

void KavrelConfigRequestFactory::setBundleInfoForTesting(const nlohmann::json* bundleInfo) {
  seams().setBundleInfo(bundleInfo);
}
