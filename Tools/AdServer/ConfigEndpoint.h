#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace kavrel::tools {

class AdServer;

// The remote configuration endpoint of the reference server: POST /api/v1/config.
//
// A request must carry a JSON object as body and the headers "X-App-Id", "X-Timestamp" and "X-Sign";
// the signature is checked against the app key registered for the app id, recomputed here from the
// received body and headers (KavrelRequestSigner's configuration signature over app id + timestamp + the
// body's canonical query string).
// The answer is always HTTP 200 with a JSON object {code, data, message, request_id}:
//   - 0 "成功" with the app's configuration as "data";
//   - 90101 "参数缺失" when the body is not a JSON object or a header is missing;
//   - 90104 "App 未注册" for an app id nobody registered;
//   - 90102 "签名错误" when the signature does not match.
// "request_id" echoes "X-Request-Id" ("" without one).
//
// Thread-safe: apps may be registered while the server answers. The route shares the endpoint's state,
// so the endpoint object may be destroyed before the server.
class ConfigEndpoint {
 public:
  static constexpr const char* kPath = "/api/v1/config";

  ConfigEndpoint();
  ~ConfigEndpoint();

  // Adds the POST route to `server`. Call once per server.
  void install(AdServer& server);
  // Registers (or replaces) an app: requests signed with `appKey` for `appId` get `config` as data.
  void registerApp(const std::string& appId, const std::string& appKey, const nlohmann::json& config);
  void removeApp(const std::string& appId);

  // KavrelRequestSigner::configCanonicalQuery: what the signature covers. "" when the body is not a
  // JSON object.
  static std::string canonicalQueryString(std::string_view jsonBody);
  // KavrelRequestSigner::configSignature: the signature a request must carry; "" when the key, the
  // timestamp or the canonical query string is empty.
  static std::string expectedSignature(std::string_view jsonBody, std::string_view appId,
                                       std::string_view appKey, std::string_view timestamp);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools
