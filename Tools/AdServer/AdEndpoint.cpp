/*
 * Serves the ad-load route of the test server. Each POST is checked in turn for the protocol
 * headers, the signing headers, a registered app, a matching signature and a parseable AdRequest,
 * and the first failed check is answered with its error code. A request that passes has its slot
 * id mapped through any alias and is answered with that slot's next scripted answer or, if
 * unscripted, its fixture with any registered edit applied. All configuration lives in one State
 * behind one mutex; the route lambda holds its own shared_ptr to it, so handlers keep working
 * after the AdEndpoint is destroyed.
 */
#include "Tools/AdServer/AdEndpoint.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "Sources/Core/Signing/KavrelRequestSigner.h"
#include "Sources/Proto/ad_request.pb.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

namespace {

namespace pb = kavrel::ad::response::v1_1;

constexpr const char* kProtobufContentType = "application/x-protobuf";
// A stalled answer gives up on its own after this long, so a forgotten release can't hang a test run.
constexpr auto kLongestStall = std::chrono::seconds(120);

// Lowercases ASCII A-Z only; other bytes pass through unchanged, so "Application/X-Protobuf" still
// matches the protobuf content type.
std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Status and content type are parameters so scripted faults reuse the same serialization with
// another label or status.
void answerProto(ServerResponse& response, const pb::AdResponse& message, int status = 200,
                 const char* contentType = kProtobufContentType) {
  response.status = status;
  response.setHeader("Content-Type", contentType);
  message.SerializeToString(&response.body);
}

void answerCode(ServerResponse& response, int32_t code, const char* message, const std::string& requestId) {
  answerProto(response, fixtures::codeResponse(code, message, requestId));
}

}  // namespace

struct AdEndpoint::State {
  std::mutex mutex;
  std::condition_variable released;
  // A counter rather than a flag: a release wakes only the stalls that began before it, and stalls
  // that begin afterwards wait again.
  uint64_t releaseGeneration = 0;
  std::map<std::string, std::string> appKeys;
  std::map<std::string, std::vector<Scripted>> scripts;
  std::map<std::string, size_t> scriptPositions;
  std::map<std::string, AnswerEdit> edits;
  std::map<std::string, std::string> aliases;

  // Follows one alias only; a target that is itself an alias is not resolved further.
  std::string resolve(const std::string& slotId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = aliases.find(slotId);
    return it == aliases.end() ? slotId : it->second;
  }

  fixtures::pb::AdResponse fixtureAnswer(const std::string& slotId, const std::string& requestId,
                                         const std::string& origin) {
    // The edit is copied under the lock but run after unlocking, so an edit that calls back into
    // the endpoint cannot deadlock and a concurrent editFixtureAnswers cannot replace it mid-run.
    auto answer = fixtures::responseForSlotId(slotId, requestId, origin);
    AnswerEdit edit;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (auto it = edits.find(slotId); it != edits.end()) edit = it->second;
    }
    if (edit) edit(answer);
    return answer;
  }

  std::optional<Scripted> nextScripted(const std::string& slotId) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = scripts.find(slotId);
    if (it == scripts.end() || it->second.empty()) return std::nullopt;
    // operator[] creates position 0 on a slot's first scripted request.
    size_t& position = scriptPositions[slotId];
    // The index is clamped to the last answer; with script [A, B] requests get A, B, B, B, while
    // position keeps counting.
    const Scripted answer = it->second[std::min(position, it->second.size() - 1)];
    ++position;
    return answer;
  }

  void stall() {
    std::unique_lock<std::mutex> lock(mutex);
    const uint64_t generation = releaseGeneration;
    // The predicate ignores spurious wake-ups; e.g. captured generation 3 ends the wait once a
    // release makes it 4, otherwise after 120 seconds.
    released.wait_for(lock, kLongestStall, [&] { return releaseGeneration != generation; });
  }

  void handle(const ServerRequest& request, ServerResponse& response) {
    // A missing X-Request-Id is echoed as an empty request_id.
    const std::string requestId = request.header("X-Request-Id").value_or("");
    const auto protocol = request.header("X-Kavrel-Ad-Protocol");
    const auto protocolVersion = request.header("X-Kavrel-Ad-Protocol-Version");
    const auto contentType = request.header("Content-Type");
    // A missing header is nullopt, which compares unequal to the literal, so it also answers
    // 90110.
    if (protocol != "protobuf" || protocolVersion != "1.1" || !contentType ||
        lowercase(*contentType).find(kProtobufContentType) == std::string::npos) {
      answerCode(response, 90110, "广告协议不匹配", requestId);
      return;
    }
    const auto appId = request.header(KavrelRequestSigner::kAppIdHeader);
    const auto timestamp = request.header(KavrelRequestSigner::kTimestampHeader);
    const auto sign = request.header(KavrelRequestSigner::kSignatureHeader);
    if (!appId || appId->empty() || !timestamp || timestamp->empty() || !sign || sign->empty()) {
      answerCode(response, 90101, "参数缺失", requestId);
      return;
    }
    std::optional<std::string> appKey;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (auto it = appKeys.find(*appId); it != appKeys.end()) appKey = it->second;
    }
    if (!appKey) {
      answerCode(response, 90104, "App 未注册", requestId);
      return;
    }
    // The signature covers the raw body bytes and is checked before parsing, so a body changed
    // after signing fails with 90102 even if it parses.
    if (!KavrelRequestSigner::matches(expectedSignature(request.body, *appId, *appKey, *timestamp), *sign)) {
      answerCode(response, 90102, "签名错误", requestId);
      return;
    }
    kavrel::ad::request::v1_1::AdRequest adRequest;
    // The empty body is rejected explicitly because protobuf parses an empty string into a valid
    // empty message.
    if (request.body.empty() || !adRequest.ParseFromString(request.body)) {
      answerCode(response, 90101, "参数缺失", requestId);
      return;
    }

    const std::string slotId = resolve(adRequest.slot_info().slot_id());
    // Tracking and media URLs use the request's Host with an https scheme; without a Host they
    // point at 127.0.0.1.
    const std::string origin = "https://" + request.header("Host").value_or("127.0.0.1");
    // Scripts are keyed by the resolved slot id, so an alias and its target share one script
    // position.
    const Scripted scripted = nextScripted(slotId).value_or(Scripted::fixture());
    switch (scripted.kind) {
      case Scripted::Kind::kFixture:
        answerProto(response, fixtureAnswer(slotId, requestId, origin));
        return;
      case Scripted::Kind::kWrongContentType:
        answerProto(response, fixtureAnswer(slotId, requestId, origin), 200, "text/html; charset=utf-8");
        return;
      case Scripted::Kind::kEmptyBody:
        response.status = 200;
        response.setHeader("Content-Type", kProtobufContentType);
        response.body.clear();
        return;
      case Scripted::Kind::kServerCode:
        answerProto(response, fixtures::codeResponse(scripted.serverCode, scripted.message, requestId));
        return;
      case Scripted::Kind::kHttpStatusWithBody:
        answerProto(response, fixtures::codeResponse(scripted.serverCode, scripted.message, requestId),
                    scripted.httpStatus);
        return;
      case Scripted::Kind::kHttpStatusEmpty:
        response.status = scripted.httpStatus;
        response.body.clear();
        return;
      // Holds the server's handler thread until released or timed out, then answers 503 with no
      // body.
      case Scripted::Kind::kStall:
        stall();
        response.status = 503;
        response.body.clear();
        return;
    }
  }
};

AdEndpoint::AdEndpoint() : state_(std::make_shared<State>()) {}

// Releases stalled handlers so the server can stop; State itself lives on through the route's
// copy.
AdEndpoint::~AdEndpoint() { releaseStalled(); }

void AdEndpoint::install(AdServer& server) {
  // The lambda captures the shared_ptr rather than this, so the route never touches a destroyed
  // AdEndpoint.
  auto state = state_;
  server.registerRoutes("POST", kPath, [state](const ServerRequest& request, ServerResponse& response) {
    state->handle(request, response);
  });
}

void AdEndpoint::registerApp(const std::string& appId, const std::string& appKey) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->appKeys[appId] = appKey;
}

void AdEndpoint::removeApp(const std::string& appId) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->appKeys.erase(appId);
}

void AdEndpoint::aliasSlot(const std::string& slotId, const std::string& fixtureSlotId) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (fixtureSlotId.empty()) {
    state_->aliases.erase(slotId);
  } else {
    state_->aliases[slotId] = fixtureSlotId;
  }
}

void AdEndpoint::scriptSlot(const std::string& slotId, std::vector<Scripted> answers) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // The position is reset so a new script starts at its first answer, even if it replaces one
  // already in use.
  state_->scriptPositions.erase(slotId);
  if (answers.empty()) {
    state_->scripts.erase(slotId);
  } else {
    state_->scripts[slotId] = std::move(answers);
  }
}

void AdEndpoint::clearScripts() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->scripts.clear();
  state_->scriptPositions.clear();
}

void AdEndpoint::editFixtureAnswers(const std::string& slotId, AnswerEdit edit) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (edit) {
    state_->edits[slotId] = std::move(edit);
  } else {
    state_->edits.erase(slotId);
  }
}

// The counter changes under the lock and notify runs after unlocking; waiters recheck the
// predicate with the lock held, so no release is lost.
void AdEndpoint::releaseStalled() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->releaseGeneration;
  }
  state_->released.notify_all();
}

std::string AdEndpoint::expectedSignature(std::string_view body, std::string_view appId,
                                          std::string_view appKey, std::string_view timestamp) {
  return KavrelRequestSigner::adLoadSignature(body, appId, appKey, timestamp);
}

}  // namespace kavrel::tools
