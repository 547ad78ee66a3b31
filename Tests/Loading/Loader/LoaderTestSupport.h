#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Error.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Tools/AdServer/AdFixtures.h"

// A scriptable transport and recorders shared by the loader suites.
namespace kavrel::test::loader {

namespace pb = kavrel::ad::response::v1_1;
using kavrel::platform::foundation::Error;

// One canned answer of the fake transport: a transport error, or a status with headers and a body.
struct Answer {
  std::optional<Error> error;
  int64_t status = 200;
  std::map<std::string, std::string> headers = {{"Content-Type", "application/x-protobuf"}};
  std::string body;

  static Answer transport(int64_t code, std::string description = "") {
    Answer a;
    a.error = Error{"NSURLErrorDomain", code, std::move(description), {}};
    return a;
  }
  static Answer proto(const pb::AdResponse& response, int64_t status = 200) {
    Answer a;
    a.status = status;
    response.SerializeToString(&a.body);
    return a;
  }
  static Answer code(int32_t code, std::string message = "", int64_t status = 200) {
    return proto(kavrel::tools::fixtures::codeResponse(code, message, "srv-req"), status);
  }
  static Answer raw(int64_t status, std::string body, std::map<std::string, std::string> headers = {}) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
  }
  // The fixture answer of a slot (see AdFixtures).
  static Answer fixture(const std::string& slotId) {
    return proto(kavrel::tools::fixtures::responseForSlotId(slotId, "srv-req", "https://track.example"));
  }
};

// Answers each request with the next scripted answer, at once and on the calling thread; with the script
// empty a request stays pending until the test answers it.
class FakeExecutor : public KavrelRequestExecuting {
 public:
  struct Call {
    std::shared_ptr<KavrelRequest> request;
    Completion completion;
    bool cancelled = false;
  };
  struct Token : KavrelRequestToken {
    size_t index = 0;
  };

  void script(std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.assign(answers.begin(), answers.end());
  }

  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override {
    std::optional<Answer> answer;
    auto token = std::make_shared<Token>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      token->index = calls_.size();
      calls_.push_back(Call{request, completion});
      if (!script_.empty()) {
        answer = script_.front();
        script_.pop_front();
      }
    }
    if (answer) deliver(completion, *answer);
    return token;
  }

  void cancelToken(const std::shared_ptr<KavrelRequestToken>& token) override {
    auto own = std::dynamic_pointer_cast<Token>(token);
    if (!own) return;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[own->index].cancelled = true;
  }

  // Answers pending call `index` (it may have been cancelled: the queue then drops the answer).
  void answer(size_t index, const Answer& answer) {
    Completion completion;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      completion = calls_.at(index).completion;
    }
    deliver(completion, answer);
  }

  size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }
  Call call(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.at(index);
  }

 private:
  static void deliver(const Completion& completion, const Answer& answer) {
    if (answer.error) {
      completion(nullptr, answer.error);
      return;
    }
    completion(
        KavrelNetworkResponse::create(
            answer.status, std::vector<uint8_t>(answer.body.begin(), answer.body.end()), answer.headers),
        std::nullopt);
  }

  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  std::vector<Call> calls_;
};

// Every monitor event, in order.
class MonitorRecorder {
 public:
  struct Event {
    std::string key;
    nlohmann::json params;
  };

  MonitorRecorder() {
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          std::lock_guard<std::mutex> lock(mutex_);
          events_.push_back({key, params});
        });
  }

  std::vector<Event> events(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const auto& event : events_) {
      if (event.key == key) out.push_back(event);
    }
    return out;
  }
  // The values of `param` over the events of `key`, in order ("" where absent).
  std::vector<std::string> values(const std::string& key, const std::string& param) const {
    std::vector<std::string> out;
    for (const auto& event : events(key)) out.push_back(event.params.value(param, std::string()));
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// What one load handed back.
struct Outcome {
  bool done = false;
  int calls = 0;
  std::shared_ptr<const KavrelAdResponseData> ad;
  KavrelAdResponseData::List ads;
  std::optional<int64_t> code;
  std::string message;
};

}  // namespace kavrel::test::loader
