#pragma once

#include <KavrelAdSDK/KavrelLogger.h>
#include <sqlite3.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Tracking/KavrelEventUploader.h"
#include "Sources/Tracking/KavrelLogEvent.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"

namespace kavrel::test {

// A second, independent connection to a log database: what the tests use to look at rows and to inject
// faults (triggers) without going through the code under test.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open failed");
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message != nullptr ? message : "";
      sqlite3_free(message);
      throw std::runtime_error(sql + ": " + text);
    }
  }
  // Every row of `sql` as text columns.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(text != nullptr ? text : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string scalar(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() || r[0].empty() ? std::string() : r[0][0];
  }
  int64_t count(const std::string& where = "1") {
    return std::stoll(scalar("SELECT COUNT(*) FROM log_events WHERE " + where));
  }

 private:
  sqlite3* db_ = nullptr;
};

// An upload executor that answers from a script (then with `fallback`) and records every request.
class FakeUploadExecutor : public KavrelEventUploadExecuting {
 public:
  struct Answer {
    int64_t status = 200;
    std::string body = R"({"code":0})";
    std::optional<platform::foundation::Error> error;  // set: no response, this error
    bool noResponse = false;                           // no response and no error

    static Answer http(int64_t status, std::string body = "") {
      Answer a;
      a.status = status;
      a.body = std::move(body);
      return a;
    }
    static Answer none() {
      Answer a;
      a.noResponse = true;
      return a;
    }
    static Answer failure(platform::foundation::Error error) {
      Answer a;
      a.error = std::move(error);
      return a;
    }
  };

  void script(std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    for (auto& a : answers) script_.push_back(std::move(a));
  }
  void setFallback(Answer answer) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(answer);
  }
  std::vector<KavrelEventUploadRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // The time between consecutive requests, on the process clock.
  std::vector<int64_t> pauses() const {
    std::lock_guard lock(mutex_);
    std::vector<int64_t> out;
    for (size_t i = 1; i < requestTimes_.size(); ++i) out.push_back(requestTimes_[i] - requestTimes_[i - 1]);
    return out;
  }
  bool isShutdown() const {
    std::lock_guard lock(mutex_);
    return shutdown_;
  }

  std::shared_ptr<const KavrelEventUploadResponse> executeUploadRequest(
      const KavrelEventUploadRequest& request, platform::foundation::Error* error) override {
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      if (shutdown_) return nullptr;
      requests_.push_back(request);
      requestTimes_.push_back(platform::dispatch::clock().monotonicMs());
      if (!script_.empty()) {
        answer = std::move(script_.front());
        script_.pop_front();
      } else {
        answer = fallback_;
      }
    }
    if (answer.error) {
      if (error != nullptr) *error = *answer.error;
      return nullptr;
    }
    if (answer.noResponse) return nullptr;
    return std::make_shared<const KavrelEventUploadResponse>(answer.status, answer.body,
                                                             std::map<std::string, std::string>{});
  }
  void shutdownUploadExecutor() override {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Answer> script_;
  Answer fallback_;
  std::vector<KavrelEventUploadRequest> requests_;
  std::vector<int64_t> requestTimes_;
  bool shutdown_ = false;
};

// Collects the audit events the logger writes (local ones always, others in debug mode).
class AuditRecorder {
 public:
  AuditRecorder() {
    // The handler may still run on another thread just after the recorder is gone: it owns its state.
    KavrelLogger::setOutputHandler(
        [state = state_](int64_t, const std::string& tag, const std::string& message) {
          if (tag != "KavrelSdk.Audit") return;
          auto parsed = nlohmann::json::parse(message, nullptr, false);
          if (parsed.is_discarded()) return;
          std::lock_guard lock(state->mutex);
          state->events.push_back(std::move(parsed));
        });
  }
  ~AuditRecorder() { KavrelLogger::setOutputHandler(nullptr); }
  std::vector<nlohmann::json> named(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json> out;
    for (const auto& e : state_->events) {
      if (e.value("event_name", "") == name) out.push_back(e);
    }
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<nlohmann::json> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class FakeUploadPolicy : public KavrelUploadPolicy {
 public:
  bool isUploadAllowed() override {
    ++asked;
    return allowed.load();
  }
  std::atomic<bool> allowed{true};
  std::atomic<int> asked{0};
};

class FakeCommonParams : public KavrelLogCommonParamsProvider {
 public:
  std::optional<nlohmann::json> commonParams() override {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(nlohmann::json value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  nlohmann::json value_ = {{"app_info", {{"app_id", "A1"}}}, {"sdk_version", "2.1.0"}, {"session_id", "S1"}};
};

// Records every event the buffer creates (on the buffer's queue).
class EventRecorder : public KavrelEventObserver {
 public:
  void onEventCreated(const std::shared_ptr<const KavrelLogEvent>& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  std::vector<std::shared_ptr<const KavrelLogEvent>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::shared_ptr<const KavrelLogEvent>> named(const std::string& key) const {
    std::vector<std::shared_ptr<const KavrelLogEvent>> out;
    for (const auto& e : events()) {
      if (e->eventKey() == key) out.push_back(e);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const KavrelLogEvent>> events_;
};

// Configures the shared log reporter on its own database with a recorder of every event and a fake
// executor, so a test can see what reaches the pipeline.
// The SDK's state as the pipeline sees it before the library is initialised.
class NotInitializedSdkState final : public KavrelAnalysisStateProvider {
 public:
  bool isStarted() override { return false; }
  std::string sdkStateName() override { return "NOT_INITIALIZED"; }
};

inline std::shared_ptr<EventRecorder> configureSharedReporterWithRecorder(const std::string& databasePath) {
  auto recorder = std::make_shared<EventRecorder>();
  auto policy = std::make_shared<FakeUploadPolicy>();
  policy->allowed = false;
  auto config = KavrelLogReporterConfig::builder()
                    ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
                    ->withCommonParamsProvider(std::make_shared<FakeCommonParams>())
                    ->withUploadPolicy(policy)
                    ->withEventObserver(recorder)
                    ->withAnalysisStateProvider(std::make_shared<NotInitializedSdkState>())
                    ->build();
  KavrelLogReporter::sharedReporter()->configureWithConfig(
      config, databasePath, KavrelEventUploader::create(std::make_shared<FakeUploadExecutor>()));
  return recorder;
}

// Runs everything tracked so far through the shared reporter's buffer (and one upload pass); true once
// the flush has completed. The queues run on the test's thread (TestEnvironment).
inline bool flushSharedReporter() {
  bool completed = false;
  KavrelLogReporter::sharedReporter()->flushWithCompletion([&] { completed = true; });
  platform::dispatch::MainQueue::shared().runUntilIdle();
  return completed;
}

}  // namespace kavrel::test
