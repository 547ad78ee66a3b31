/*
 * Fakes used by the remote-config manager tests. `FakeExecutor` keeps each request with its
 * completion and lets the test answer or fail it later. `FakeProvider` records every app id it is
 * asked for and returns either a small default request or whatever its `builder` gives.
 * `RecordingListener` and `RecordingMonitor` append short strings to vectors owned by the test, so
 * order and content can be compared directly. The executor and provider guard their records with a
 * mutex; the recorders do not.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Json.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"
#include "Sources/Core/RemoteConfig/KavrelConfigRequestFactory.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"

namespace kavrel::test::remoteconfig {

// Records every request the queue hands it; the test answers them one by one.
class FakeExecutor : public KavrelRequestExecuting {
 public:
  // The index into `calls_` lets `cancelToken` mark the right call.
  struct Token : KavrelRequestToken {
    size_t index = 0;
  };
  struct Call {
    std::shared_ptr<KavrelRequest> request;
    Completion completion;
    bool cancelled = false;
    bool answered = false;
  };

  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override {
    std::lock_guard lock(mutex_);
    // The completion is kept so `answer` can call it later on the test thread; nothing is answered
    // here.
    calls_.push_back(Call{request, std::move(completion)});
    auto token = std::make_shared<Token>();
    token->index = calls_.size() - 1;
    return token;
  }

  // A token that is not one of this executor's `Token`s fails the cast and is ignored.
  void cancelToken(const std::shared_ptr<KavrelRequestToken>& token) override {
    auto own = std::dynamic_pointer_cast<Token>(token);
    if (!own) return;
    std::lock_guard lock(mutex_);
    calls_[own->index].cancelled = true;
  }

  size_t count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Returns a copy, so the caller's `Call` stays valid after later requests grow the vector.
  Call call(size_t index) const {
    std::lock_guard lock(mutex_);
    return calls_.at(index);
  }

  // Answers the call at `index` (the transport's completion, on the test thread).
  void answer(size_t index, std::shared_ptr<const KavrelNetworkResponse> response,
              std::optional<platform::foundation::Error> error = std::nullopt) {
    // The completion is copied out under the lock and called after releasing it, because the
    // manager may send its next request (which calls `executeRequest` and takes the same
    // non-recursive mutex) from inside the completion.
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      calls_.at(index).answered = true;
      completion = calls_.at(index).completion;
    }
    completion(std::move(response), std::move(error));
  }
  void answerLast(int64_t status, const std::string& body) {
    answer(count() - 1, KavrelNetworkResponse::create(status, std::vector<uint8_t>(body.begin(), body.end()),
                                                      std::map<std::string, std::string>{}));
  }
  // Status 0 with a cannot-connect URL error; the manager tests expect this to be reported as code
  // 6000, "Network error".
  void failLast() {
    answer(count() - 1, KavrelNetworkResponse::create(0, {}, std::map<std::string, std::string>{}),
           platform::foundation::Error{platform::foundation::kURLErrorDomain,
                                       platform::foundation::kURLErrorCannotConnectToHost,
                                       "Could not connect to the server.",
                                       {}});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Builds a small signed-looking request, or what a test makes it return.
class FakeProvider : public KavrelRemoteConfigRequestProvider {
 public:
  std::shared_ptr<const KavrelConfigRequestData> buildConfigRequestForAppId(
      const std::string& appId) override {
    {
      std::lock_guard lock(mutex_);
      // The app id is recorded before `builder` runs, so calls that return null or throw are still
      // counted.
      appIds_.push_back(appId);
    }
    if (builder) return builder(appId);
    // Default request: body {"app_info":{"app_id":...}} with an X-App-Id header, which the first
    // manager test checks.
    const nlohmann::json body = {{"app_info", {{"app_id", appId}}}};
    const std::string text = platform::foundation::serializeJson(body);
    return KavrelConfigRequestData::create(body, text, std::vector<uint8_t>(text.begin(), text.end()),
                                           {{"X-App-Id", appId}, {"Content-Type", "application/json"}});
  }

  std::vector<std::string> appIds() const {
    std::lock_guard lock(mutex_);
    return appIds_;
  }

  // Replaces the default answer (set before the manager starts).
  std::function<std::shared_ptr<const KavrelConfigRequestData>(const std::string&)> builder;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> appIds_;
};

// Records what it hears, as short strings, in order ("updated", "failed 6000 Network error").
class RecordingListener : public KavrelOnConfigUpdatedListener {
 public:
  // A name gives entries such as "first updated"; an empty name adds no prefix.
  explicit RecordingListener(std::vector<std::string>* log, std::string name = "")
      : log_(log), prefix_(name.empty() ? "" : name + " ") {}
  void onConfigUpdated() override {
    log_->push_back(prefix_ + "updated");
    // The entry is logged before the throw, so a throwing listener still leaves its record.
    if (throws) throw std::runtime_error("listener failure");
  }
  void onConfigUpdateFailedWithErrorCode(int64_t code, const std::string& message) override {
    log_->push_back(prefix_ + "failed " + std::to_string(code) + " " + message);
    if (throws) throw std::runtime_error("listener failure");
  }
  bool throws = false;

 private:
  // Points to a vector owned by the test, which must outlive the listener.
  std::vector<std::string>* log_;
  std::string prefix_;
};

class RecordingMonitor : public KavrelRemoteConfigFetchMonitor {
 public:
  explicit RecordingMonitor(std::vector<std::string>* log) : log_(log) {}
  void onConfigFetchStart() override { log_->push_back("start"); }
  // Logged as e.g. "success 0" or "failure 6000".
  void onConfigFetchResultWithSuccess(bool success, int64_t code) override {
    log_->push_back(std::string(success ? "success " : "failure ") + std::to_string(code));
  }

 private:
  std::vector<std::string>* log_;
};

}  // namespace kavrel::test::remoteconfig
