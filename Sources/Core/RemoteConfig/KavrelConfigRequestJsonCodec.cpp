/*
 * Turns serialized AdRequest bytes into the compact JSON text that the config request is sent and
 * signed with. The public entry parses the protobuf, then one map builder per sub-message copies
 * its fields into an nlohmann object tree through the KRConfigPut helpers, which apply each
 * field's presence rule; sub-maps that come out empty are dropped. A serializer of its own then
 * walks the tree, taking keys in the object's sorted order, quoting strings through
 * KavrelCanonicalJson with "/" left verbatim and formatting floats itself, so the same request
 * always gives the same bytes. No state is kept between calls.
 */
#include "Sources/Core/RemoteConfig/KavrelConfigRequestJsonCodec.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Signing/KavrelCanonicalJson.h"
#include "Sources/Proto/ad_request.pb.h"

namespace foundation = kavrel::platform::foundation;
namespace adrequest = kavrel::ad::request::v1_1;
using nlohmann::json;

namespace {

// Does nothing when the caller passed no error slot; otherwise it sets one error carrying the
// codec's domain, the code and the message.
void KRConfigAssignError(foundation::Error* error, KavrelConfigRequestJsonCodecErrorCode code,
                         const char* message) {
  if (error == nullptr) return;
  foundation::setError(
      error,
      foundation::Error{
          KavrelConfigRequestJsonCodecErrorDomain, code, message, {{"NSLocalizedDescription", message}}});
}

// Every string that reaches the tree goes through this; when it comes back empty, the Put helpers
// drop the member, while array elements below still keep it as "".
std::string KRConfigNSStringFromStdString(const std::string& bytes) {
  return foundation::validUtf8OrEmpty(bytes);
}

// The tree is an nlohmann object (a std::map, so members come out in key byte order). Integers are
// stored as number_integer and the schema's 32-bit floats as number_float, which is how the writer
// tells them apart.
void KRConfigPutString(json& map, const char* key, const std::string& value) {
  // A string that comes back empty leaves the key out entirely rather than writing "".
  std::string text = KRConfigNSStringFromStdString(value);
  if (!text.empty()) map[key] = std::move(text);
}
// The presence overloads write only when the has_ flag is set, so an optional integer explicitly
// set to 0 is written while an unset one is not; an empty string is still dropped by the overload
// it calls.
void KRConfigPutString(json& map, const char* key, bool present, const std::string& value) {
  if (present) KRConfigPutString(map, key, value);
}
// Without a presence flag an integer is always written, 0 included; widening to int64 stores it as
// number_integer, never number_unsigned.
void KRConfigPutInt(json& map, const char* key, int32_t value) { map[key] = static_cast<int64_t>(value); }
void KRConfigPutInt(json& map, const char* key, bool present, int32_t value) {
  if (present) KRConfigPutInt(map, key, value);
}
void KRConfigPutLong(json& map, const char* key, int64_t value) { map[key] = value; }
void KRConfigPutLong(json& map, const char* key, bool present, int64_t value) {
  if (present) KRConfigPutLong(map, key, value);
}
// Widening to double keeps the float's exact value, e.g. 0.1f becomes 0.100000001490116..., which
// the writer later shortens back to 7 significant digits.
void KRConfigPutFloat(json& map, const char* key, float value) { map[key] = static_cast<double>(value); }
void KRConfigPutFloat(json& map, const char* key, bool present, float value) {
  if (present) KRConfigPutFloat(map, key, value);
}
// A sub-message map with no members is not written, so a present but all-empty sub-message leaves
// no key at all.
void KRConfigPutMap(json& map, const char* key, json value) {
  if (value.is_object() && !value.empty()) map[key] = std::move(value);
}

// Integral values take fixed notation with one decimal, e.g. 3.0f gives "3.0" and 1920.0 gives
// "1920.0"; others take 7 significant digits, the precision of a float, so 0.1f's double
// 0.100000001490116 prints as "0.1" and 2.625 as "2.625".
void KRConfigAppendFloat(std::string& out, double value) {
  // JSON has no spelling for NaN or infinity; a number keeps the member's type for the server.
  if (!std::isfinite(value)) value = 0.0;
  // Fixed notation prints every integer digit, and a finite double can have up to 309 of them plus
  // sign and ".0", so the buffer is sized for the largest; to_chars never writes past its end.
  char buffer[400];
  std::to_chars_result result;
  if (std::trunc(value) == value) {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
  }
  out.append(buffer, result.ptr);
}

void KRConfigJSONStringForValue(std::string& out, const json& value);

// No white space or trailing comma is written; with the object's sorted iteration, a tree built as
// {"b":1,"a":2} comes out as {"a":2,"b":1}.
void KRConfigJSONStringForDictionary(std::string& out, const json& map) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, member] : map.items()) {
    if (!first) out.push_back(',');
    first = false;
    KavrelCanonicalJson::appendQuoted(out, key, KavrelCanonicalJson::Solidus::kVerbatim);
    out.push_back(':');
    KRConfigJSONStringForValue(out, member);
  }
  out.push_back('}');
}

// Recursive dispatch on the stored type; the depth is bounded by what the builders make: root,
// sub-map, caids array, caid object.
void KRConfigJSONStringForValue(std::string& out, const json& value) {
  switch (value.type()) {
    case json::value_t::object:
      KRConfigJSONStringForDictionary(out, value);
      break;
    case json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        KRConfigJSONStringForValue(out, element);
      }
      out.push_back(']');
      break;
    }
    case json::value_t::string:
      KavrelCanonicalJson::appendQuoted(out, value.get_ref<const std::string&>(),
                                        KavrelCanonicalJson::Solidus::kVerbatim);
      break;
    case json::value_t::number_float:
      KRConfigAppendFloat(out, value.get<double>());
      break;
    // Every integer the builders store is signed, so this branch serves all int32 and int64
    // fields.
    case json::value_t::number_integer:
      out.append(std::to_string(value.get<int64_t>()));
      break;
    case json::value_t::number_unsigned:
      out.append(std::to_string(value.get<uint64_t>()));
      break;
    // Types with no case here, such as null or boolean, are written as an empty string so the
    // output stays valid JSON; the builders in this file store none of them.
    default:
      out.append("\"\"");
      break;
  }
}

// request_timestamp is written even when 0, so a present meta always yields a non-empty map and a
// "meta" key.
json metaMap(const adrequest::RequestMeta& meta) {
  json map = json::object();
  KRConfigPutString(map, "request_id", meta.request_id());
  KRConfigPutLong(map, "request_timestamp", meta.request_timestamp());
  return map;
}

// Every field here is optional; a context with none of them set gives an empty map and no
// "context" key.
json contextMap(const adrequest::RequestContext& context) {
  json map = json::object();
  KRConfigPutString(map, "session_id", context.has_session_id(), context.session_id());
  KRConfigPutInt(map, "ad_request_seq", context.has_ad_request_seq(), context.ad_request_seq());
  KRConfigPutLong(map, "last_ad_request_time", context.has_last_ad_request_time(),
                  context.last_ad_request_time());
  KRConfigPutLong(map, "last_ad_show_time", context.has_last_ad_show_time(), context.last_ad_show_time());
  return map;
}

// app_id, app_version and package_name are written whenever non-empty; only app_name and
// app_category consult their presence flags.
json appInfoMap(const adrequest::MediaAppInfo& app) {
  json map = json::object();
  KRConfigPutString(map, "app_id", app.app_id());
  KRConfigPutString(map, "app_name", app.has_app_name(), app.app_name());
  KRConfigPutString(map, "app_version", app.app_version());
  KRConfigPutString(map, "package_name", app.package_name());
  KRConfigPutString(map, "app_category", app.has_app_category(), app.app_category());
  return map;
}

// screen_width, screen_height and screen_density are always written, 0 included, so a present
// DeviceInfo always produces a "device_info" key.
json deviceInfoMap(const adrequest::DeviceInfo& device) {
  json map = json::object();
  KRConfigPutString(map, "os", device.os());
  KRConfigPutString(map, "os_version", device.os_version());
  KRConfigPutString(map, "device_model", device.device_model());
  KRConfigPutString(map, "device_brand", device.device_brand());
  KRConfigPutInt(map, "screen_width", device.screen_width());
  KRConfigPutInt(map, "screen_height", device.screen_height());
  KRConfigPutFloat(map, "screen_density", device.screen_density());
  KRConfigPutString(map, "oaid", device.has_oaid(), device.oaid());
  KRConfigPutString(map, "idfa", device.has_idfa(), device.idfa());
  KRConfigPutInt(map, "idfa_authorized", device.has_idfa_authorized(), device.idfa_authorized());
  KRConfigPutString(map, "idfv", device.has_idfv(), device.idfv());
  // Each caid entry writes both keys, even as "", and entries keep their repeated-field order
  // since arrays are not sorted.
  if (device.caids_size() > 0) {
    json caids = json::array();
    for (const auto& caid : device.caids()) {
      caids.push_back(json{{"caid", KRConfigNSStringFromStdString(caid.caid())},
                           {"version", KRConfigNSStringFromStdString(caid.version())}});
    }
    map["caids"] = std::move(caids);
  }
  KRConfigPutInt(map, "caid_version", device.has_caid_version(), device.caid_version());
  KRConfigPutString(map, "android_id", device.has_android_id(), device.android_id());
  KRConfigPutString(map, "ua", device.ua());
  KRConfigPutString(map, "language", device.has_language(), device.language());
  KRConfigPutString(map, "timezone", device.has_timezone(), device.timezone());
  KRConfigPutString(map, "hms_version", device.has_hms_version(), device.hms_version());
  KRConfigPutString(map, "ag_version", device.has_ag_version(), device.ag_version());
  KRConfigPutString(map, "ag_country", device.has_ag_country(), device.ag_country());
  // lat and lon go through the float writer: 39.9f, stored as 39.900001525878906, is written
  // "39.9", and a NaN is written "0.0".
  KRConfigPutFloat(map, "lat", device.has_lat(), device.lat());
  KRConfigPutFloat(map, "lon", device.has_lon(), device.lon());
  KRConfigPutLong(map, "boot_time", device.has_boot_time(), device.boot_time());
  KRConfigPutLong(map, "app_install_time", device.has_app_install_time(), device.app_install_time());
  KRConfigPutInt(map, "is_emulator", device.has_is_emulator(), device.is_emulator());
  KRConfigPutInt(map, "is_rooted", device.has_is_rooted(), device.is_rooted());
  KRConfigPutString(map, "device_type", device.has_device_type(), device.device_type());
  KRConfigPutString(map, "channel_id", device.has_channel_id(), device.channel_id());
  KRConfigPutString(map, "device_fingerprint", device.has_device_fingerprint(), device.device_fingerprint());
  KRConfigPutLong(map, "total_storage", device.has_total_storage(), device.total_storage());
  KRConfigPutLong(map, "available_storage", device.has_available_storage(), device.available_storage());
  KRConfigPutLong(map, "total_memory", device.has_total_memory(), device.total_memory());
  KRConfigPutLong(map, "available_memory", device.has_available_memory(), device.available_memory());
  KRConfigPutInt(map, "battery_level", device.has_battery_level(), device.battery_level());
  KRConfigPutInt(map, "is_charging", device.has_is_charging(), device.is_charging());
  KRConfigPutInt(map, "is_dark_mode", device.has_is_dark_mode(), device.is_dark_mode());
  KRConfigPutString(map, "orientation", device.has_orientation(), device.orientation());
  return map;
}

// network_type is always written, so a present NetworkInfo always yields a "network_info" key.
json networkInfoMap(const adrequest::NetworkInfo& network) {
  json map = json::object();
  KRConfigPutInt(map, "network_type", network.network_type());
  KRConfigPutString(map, "carrier", network.has_carrier(), network.carrier());
  return map;
}

// ad_type and load_type are enums written as their integer values; ad_type is always written, so
// any set SlotInfo appears in the output.
json slotInfoMap(const adrequest::SlotInfo& slot) {
  json map = json::object();
  KRConfigPutString(map, "slot_id", slot.slot_id());
  KRConfigPutInt(map, "ad_type", static_cast<int32_t>(slot.ad_type()));
  KRConfigPutInt(map, "width", slot.has_width(), slot.width());
  KRConfigPutInt(map, "height", slot.has_height(), slot.height());
  KRConfigPutInt(map, "ad_count", slot.has_ad_count(), slot.ad_count());
  KRConfigPutInt(map, "banner_size_type", slot.has_banner_size_type(), slot.banner_size_type());
  KRConfigPutInt(map, "load_type", slot.has_load_type(), static_cast<int32_t>(slot.load_type()));
  return map;
}

json userInfoMap(const adrequest::UserInfo& user) {
  json map = json::object();
  KRConfigPutInt(map, "user_age", user.has_user_age(), user.user_age());
  KRConfigPutString(map, "user_gender", user.has_user_gender(), user.user_gender());
  KRConfigPutInt(map, "is_paid_user", user.has_is_paid_user(), user.is_paid_user());
  KRConfigPutInt(map, "is_new_user", user.has_is_new_user(), user.is_new_user());
  KRConfigPutString(map, "user_id", user.has_user_id(), user.user_id());
  KRConfigPutInt(map, "is_logged_in", user.has_is_logged_in(), user.is_logged_in());
  KRConfigPutString(map, "country", user.has_country(), user.country());
  KRConfigPutString(map, "province", user.has_province(), user.province());
  KRConfigPutString(map, "city", user.has_city(), user.city());
  // Tags keep their order; an empty tag is written as "" rather than dropped.
  if (user.user_interest_tags_size() > 0) {
    json tags = json::array();
    for (const auto& tag : user.user_interest_tags()) tags.push_back(KRConfigNSStringFromStdString(tag));
    map["user_interest_tags"] = std::move(tags);
  }
  KRConfigPutString(map, "uuid", user.has_uuid(), user.uuid());
  return map;
}

json privacyInfoMap(const adrequest::PrivacyInfo& privacy) {
  json map = json::object();
  KRConfigPutString(map, "gdpr_consent", privacy.has_gdpr_consent(), privacy.gdpr_consent());
  KRConfigPutInt(map, "ccpa_opt_out", privacy.has_ccpa_opt_out(), privacy.ccpa_opt_out());
  KRConfigPutInt(map, "limit_ad_tracking", privacy.has_limit_ad_tracking(), privacy.limit_ad_tracking());
  KRConfigPutInt(map, "coppa_child_directed", privacy.has_coppa_child_directed(),
                 privacy.coppa_child_directed());
  KRConfigPutString(map, "att_status", privacy.has_att_status(), privacy.att_status());
  return map;
}

}  // namespace

// Rejects empty input before any parsing, then builds the root; insertion order does not matter
// since the writer sorts keys. E.g. sdk_version "1.2" with meta {request_id "r", request_timestamp
// 5} and nothing else gives {"meta":{"request_id":"r","request_timestamp":5},"sdk_version":"1.2"}.
std::optional<std::vector<uint8_t>> KavrelConfigRequestJsonCodec::encodeRequestJSONDataFromAdRequestData(
    std::span<const uint8_t> adRequestData, foundation::Error* error) {
  if (adRequestData.empty()) {
    KRConfigAssignError(error, KavrelConfigRequestJsonCodecErrorEmptyData,
                        "AdRequest protobuf data is empty");
    return std::nullopt;
  }
  adrequest::AdRequest request;
  // ParseFromArray takes an int length; a larger buffer would be read truncated, so it is refused.
  if (adRequestData.size() > static_cast<size_t>(INT_MAX) ||
      !request.ParseFromArray(adRequestData.data(), static_cast<int>(adRequestData.size()))) {
    KRConfigAssignError(error, KavrelConfigRequestJsonCodecErrorParse,
                        "Failed to parse config AdRequest protobuf");
    return std::nullopt;
  }

  json root = json::object();
  // sdk_version is left out when empty.
  KRConfigPutString(root, "sdk_version", request.sdk_version());
  // Each sub-message is mapped only when its presence flag is set, and kept only if its map came
  // out non-empty.
  if (request.has_meta()) KRConfigPutMap(root, "meta", metaMap(request.meta()));
  if (request.has_context()) KRConfigPutMap(root, "context", contextMap(request.context()));
  if (request.has_app_info()) KRConfigPutMap(root, "app_info", appInfoMap(request.app_info()));
  if (request.has_device_info()) KRConfigPutMap(root, "device_info", deviceInfoMap(request.device_info()));
  if (request.has_network_info())
    KRConfigPutMap(root, "network_info", networkInfoMap(request.network_info()));
  if (request.has_slot_info()) KRConfigPutMap(root, "slot_info", slotInfoMap(request.slot_info()));
  if (request.has_user_info()) KRConfigPutMap(root, "user_info", userInfoMap(request.user_info()));
  if (request.has_privacy_info())
    KRConfigPutMap(root, "privacy_info", privacyInfoMap(request.privacy_info()));

  std::string text;
  KRConfigJSONStringForDictionary(text, root);
  // The text's bytes are copied as written; no terminator is appended.
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs the full byte encode and copies its result into a string; on failure the error the byte
// encoder set is left as it is.
std::optional<std::string> KavrelConfigRequestJsonCodec::encodeRequestJSONStringFromAdRequestData(
    std::span<const uint8_t> adRequestData, foundation::Error* error) {
  auto data = encodeRequestJSONDataFromAdRequestData(adRequestData, error);
  if (!data || data->empty()) return std::nullopt;
  return std::string(data->begin(), data->end());
}
