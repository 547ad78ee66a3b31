#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::ad::response::v1_1 {
class AdResponse;
}

namespace kavrel::tools {

class AdServer;

// POST /api/v1/ad of the reference server: the ad-load endpoint.
//
// A request must say it speaks the protobuf ad protocol ("X-Kavrel-Ad-Protocol: protobuf",
// "X-Kavrel-Ad-Protocol-Version: 1.1", a protobuf Content-Type), carry "X-App-Id", "X-Timestamp" and
// "X-Sign", be signed with the app's registered key (KavrelRequestSigner's ad-load signature over app
// id + timestamp + body bytes) and hold an AdRequest. The answer is an AdResponse (HTTP 200,
// "application/x-protobuf"):
//   - the fixture of the requested slot id (Tools/AdServer/AdFixtures.h), tracking URLs pointing back at
//     the request's Host; 90202 "广告位不存在" for a slot id without a fixture;
//   - 90110 "广告协议不匹配" when a protocol header or the Content-Type is wrong;
//   - 90101 "参数缺失" when a signing header is missing or the body is no AdRequest;
//   - 90104 "App 未注册" for an unknown app id; 90102 "签名错误" for a wrong signature.
// "request_id" echoes "X-Request-Id".
//
// Tests script the failures the ad loader tells apart, per slot id: each request for a scripted slot
// (after the checks above) takes the next scripted answer, and the last one repeats.
//
// Thread-safe. The route shares the endpoint's state, so the endpoint may be destroyed before the server;
// destroying it (or `releaseStalled`) releases stalled answers, which must happen before the server is
// stopped, since stopping waits for every handler.
class AdEndpoint {
 public:
  static constexpr const char* kPath = "/api/v1/ad";

  // One scripted answer.
  struct Scripted {
    enum class Kind {
      kFixture,             // the normal answer
      kWrongContentType,    // the fixture, labelled "text/html; charset=utf-8"
      kEmptyBody,           // 200, protobuf Content-Type, no body
      kServerCode,          // 200 with an AdResponse carrying `serverCode` and `message`, no data
      kHttpStatusWithBody,  // `httpStatus` with that AdResponse
      kHttpStatusEmpty,     // `httpStatus` with no body
      kStall,               // never answers (until released)
    };
    Kind kind = Kind::kFixture;
    int httpStatus = 200;
    int32_t serverCode = 0;
    std::string message{};

    static Scripted fixture() { return {}; }
    static Scripted wrongContentType() { return {Kind::kWrongContentType, 200, 0, {}}; }
    static Scripted emptyBody() { return {Kind::kEmptyBody, 200, 0, {}}; }
    static Scripted withServerCode(int32_t code, std::string message = "") {
      return {Kind::kServerCode, 200, code, std::move(message)};
    }
    static Scripted httpStatusWithCode(int status, int32_t code) {
      return {Kind::kHttpStatusWithBody, status, code, {}};
    }
    static Scripted httpStatusEmpty(int status) { return {Kind::kHttpStatusEmpty, status, 0, {}}; }
    static Scripted stall() { return {Kind::kStall, 200, 0, {}}; }
  };

  AdEndpoint();
  ~AdEndpoint();
  AdEndpoint(const AdEndpoint&) = delete;
  AdEndpoint& operator=(const AdEndpoint&) = delete;

  // Adds the POST route to `server`. Call once per server.
  void install(AdServer& server);
  // Registers (or replaces) the key requests of `appId` are signed with.
  void registerApp(const std::string& appId, const std::string& appKey);
  void removeApp(const std::string& appId);

  // Answers requests for `slotId` as if they asked for `fixtureSlotId` (its fixture, its scripts and
  // edits), so an app with slot ids of its own can be served; an empty `fixtureSlotId` removes the alias.
  void aliasSlot(const std::string& slotId, const std::string& fixtureSlotId);

  // Scripts the answers to requests for `slotId` (an empty list clears it).
  void scriptSlot(const std::string& slotId, std::vector<Scripted> answers);
  void clearScripts();
  // Changes the fixture answers for `slotId` before they are sent (an empty function removes the edit).
  using AnswerEdit = std::function<void(kavrel::ad::response::v1_1::AdResponse& answer)>;
  void editFixtureAnswers(const std::string& slotId, AnswerEdit edit);
  // Lets every stalled answer go (it then answers 503 with no body); later stalls stall again.
  void releaseStalled();

  // KavrelRequestSigner::adLoadSignature: the signature a request must carry; "" when the app id, the
  // key or the timestamp is empty.
  static std::string expectedSignature(std::string_view body, std::string_view appId, std::string_view appKey,
                                       std::string_view timestamp);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools
