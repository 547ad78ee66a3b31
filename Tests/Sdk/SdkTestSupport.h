/*
 * Test doubles for the SDK facade tests: recorders that capture audit lines and monitor events
 * through process-wide handlers, callbacks that log what they hear along with the thread, and a
 * request executor that holds requests until the test answers or cancels them. Each recorder keeps
 * its data in a shared State that the installed handler captures, so a handler still running after
 * its recorder is destroyed writes into memory that is still alive. Every recorded collection is
 * read and written under a mutex, so events may arrive from any thread.
 */
#pragma once

#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdk.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Core/Network/KavrelNetworkResponse.h"
#include "Sources/Core/Network/KavrelRequest.h"
#include "Sources/Core/Network/KavrelRequestExecuting.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace kavrel::test::sdk {

// Records the library's audit events (tag "KavrelSdk.Audit"), from any thread.
class AuditRecorder {
 public:
  // Audit-tag messages that parse as JSON become events, while unparsable ones are dropped without
  // error; every other tag is kept as a plain line.
  AuditRecorder() {
    // The handler may run on another thread just after the recorder is gone: it owns its state.
    KavrelLogger::setOutputHandler(
        [state = state_](int64_t, const std::string& tag, const std::string& message) {
          std::lock_guard lock(state->mutex);
          if (tag == "KavrelSdk.Audit") {
            auto parsed = nlohmann::json::parse(message, nullptr, false);
            if (!parsed.is_discarded()) state->events.push_back(std::move(parsed));
          } else {
            state->lines.push_back(tag + " " + message);
          }
        });
  }
  // Clears the one global handler; a later recorder's constructor replaces the handler, and any
  // recorder's destructor removes it for all.
  ~AuditRecorder() { KavrelLogger::setOutputHandler(nullptr); }

  std::vector<nlohmann::json> named(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json> out;
    for (const auto& e : state_->events) {
      // Events without event_name default to "", so they never match a non-empty name.
      if (e.value("event_name", "") == name) out.push_back(e);
    }
    return out;
  }
  // The facade's own events of that name (in debug mode the monitor audits its events under the same
  // names, with phase set to the event key).
  std::vector<nlohmann::json> facadeNamed(const std::string& name) const {
    std::vector<nlohmann::json> out;
    // named returns copies, so moving out of them leaves the recorded events intact.
    for (auto& e : named(name)) {
      const std::string phase = e.value("phase", "");
      if (phase == "attempt" || phase == "result") out.push_back(std::move(e));
    }
    return out;
  }
  // Every other line written, as "<tag> <message>".
  std::vector<std::string> lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
  }
  bool hasLineContaining(const std::string& text) const {
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
    state_->lines.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<nlohmann::json> events;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Receives every SDK monitor event in place of the log reporter.
class MonitorRecorder {
 public:
  MonitorRecorder() {
    // Replaces the monitor's track handler, so events land here instead of reaching the log
    // reporter.
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [state = state_](const std::string& key, const nlohmann::json& params) {
          std::lock_guard lock(state->mutex);
          // Arrival order and duplicates are kept, which keys() relies on to check event order.
          state->events.emplace_back(key, params);
        });
  }
  std::vector<std::string> keys() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [key, params] : state_->events) out.push_back(key);
    return out;
  }
  std::vector<nlohmann::json> named(const std::string& key) const {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json> out;
    for (const auto& [k, params] : state_->events) {
      if (k == key) out.push_back(params);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->events.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::pair<std::string, nlohmann::json>> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Records what a start callback hears, with the SDK state and thread at that moment.
class RecordingInitCallback : public KavrelInitCallback {
 public:
  // log_ is borrowed, not owned: the vector must outlive the callback.
  explicit RecordingInitCallback(std::vector<std::string>* log, std::string name = "cb")
      : log_(log), name_(std::move(name)) {}
  void onSuccess() override {
    log_->push_back(name_ + " success state=" + std::to_string(KavrelSdk::sharedInstance()->state()) +
                    (platform::dispatch::MainQueue::onMainThread() ? "" : " off-main"));
  }
  void onFailed(const std::shared_ptr<const KavrelError>& error) override {
    log_->push_back(name_ + " failed " + std::to_string(error->code()) + " " + error->message() +
                    (platform::dispatch::MainQueue::onMainThread() ? "" : " off-main"));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class RecordingBuyerIdCallback : public KavrelBuyerIdCallback {
 public:
  void onSuccess(const std::string& buyerId) override {
    std::lock_guard lock(mutex_);
    events_.push_back("success " + buyerId +
                      (platform::dispatch::MainQueue::onMainThread() ? "" : " off-main"));
  }
  void onFailed(const std::shared_ptr<const KavrelError>& error) override {
    std::lock_guard lock(mutex_);
    // Unlike success, a failure line carries no " off-main" mark, so tests cannot check its
    // thread.
    events_.push_back("failed " + std::to_string(error->code()) + " " + error->message());
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// Holds every request the request queue hands it until the test answers; `onCancel` runs on the
// cancelling thread, inside whatever cancelled the request.
class HoldingExecutor : public KavrelRequestExecuting {
 public:
  struct Token : KavrelRequestToken {
    // Position of the request in calls_, which only grows, so an index stays valid.
    size_t index = 0;
  };

  std::shared_ptr<KavrelRequestToken> executeRequest(const std::shared_ptr<KavrelRequest>& request,
                                                     Completion completion) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({request, std::move(completion)});
    auto token = std::make_shared<Token>();
    token->index = calls_.size() - 1;
    return token;
  }
  // Ignores which token is cancelled; it takes the hook out under the lock and runs it outside, so
  // a hook that starts a request or waits on another thread cannot block on mutex_.
  void cancelToken(const std::shared_ptr<KavrelRequestToken>&) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      hook = std::exchange(onCancel, nullptr);
    }
    if (hook) hook();
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::shared_ptr<KavrelRequest> request(size_t index) const {
    std::lock_guard lock(mutex_);
    return calls_.at(index).first;
  }
  // Answers the last request with HTTP 200 and `body`.
  void answerLast(const std::string& body) {
    // Copies the completion out and runs it without the lock, since a completion that issues
    // another request would lock mutex_ again; at least one request must be held.
    Completion completion;
    {
      std::lock_guard lock(mutex_);
      completion = calls_.back().second;
    }
    completion(KavrelNetworkResponse::create(200, std::vector<uint8_t>(body.begin(), body.end()),
                                             std::map<std::string, std::string>{}),
               std::nullopt);
  }

  // One-shot hook: cancelToken clears it before calling, so set it again for each cancel to be
  // observed.
  std::function<void()> onCancel;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::shared_ptr<KavrelRequest>, Completion>> calls_;
};

}  // namespace kavrel::test::sdk
