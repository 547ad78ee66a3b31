// Cost of getting monitoring events onto disk: from the monitor's track call (parameter map, log
// reporter, buffer queue with common parameters, event ids and sequence numbers, JSON texts, one SQLite
// transaction per buffered batch) to the rows committed, next to raw SQLite inserting the same rows
// with one prepared statement and one transaction per batch of the same size, on a connection with the
// library's own journal and synchronous modes (read from a connection the library opens), so both sides
// pay for the same durability. The ratio of the two rates is the pipeline's overhead over the database
// work it cannot avoid.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Paths.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelLogDbHelper.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kEventsPerIteration = 1000;
constexpr int64_t kBatchSize = KavrelLogReporterDefaultMemoryBufferSize;

json commonParams() {
  return {{"sdk_version", "2.1.0"},
          {"platform", "ios"},
          {"session_id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"},
          {"context", {{"session_id", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"}}},
          {"app_info",
           {{"app_id", "A1"},
            {"app_name", "Demo"},
            {"app_version", "2.0.1"},
            {"package_name", "com.example.demo"}}},
          {"device_info",
           {{"os", "ios"},
            {"os_version", "17.4"},
            {"device_model", "iPhone15,2"},
            {"screen_width", 1179},
            {"screen_height", 2556},
            {"screen_density", 3.0},
            {"ua", "ios"},
            {"idfa_authorized", 0}}},
          {"network_info", {{"network_type", 1}}}};
}

class Params final : public KavrelLogCommonParamsProvider {
 public:
  std::optional<json> commonParams() override { return params_; }

 private:
  json params_ = ::commonParams();
};

class Closed final : public KavrelUploadPolicy {
 public:
  bool isUploadAllowed() override { return false; }
};

fs::path freshDirectory(const std::string& name) {
  const fs::path dir =
      fs::temp_directory_path() / ("kavrel-bench-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The journal mode ("wal") and synchronous level (0 off .. 3 extra) of a connection the library opens.
struct Durability {
  std::string journalMode;
  int64_t synchronous = -1;
};

std::string pragmaText(sqlite3* db, const char* sql) {
  std::string text;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    if (value != nullptr) text = value;
  }
  sqlite3_finalize(stmt);
  return text;
}

Durability durabilityOf(sqlite3* db) {
  Durability d;
  d.journalMode = pragmaText(db, "PRAGMA journal_mode");
  const std::string sync = pragmaText(db, "PRAGMA synchronous");
  if (!sync.empty()) d.synchronous = std::stoll(sync);
  return d;
}

Durability libraryDurability() {
  const fs::path dir = freshDirectory("modes");
  Durability d;
  {
    KavrelLogDbHelper helper((dir / "modes.db").string());
    if (helper.openDatabaseWithError(nullptr)) d = durabilityOf(helper.database());
  }
  fs::remove_all(dir);
  return d;
}

void reportDurability(benchmark::State& state, const Durability& d) {
  state.counters["wal"] = d.journalMode == "wal" ? 1 : 0;
  state.counters["synchronous"] = static_cast<double>(d.synchronous);
}

// Counts the transactions a connection commits, so that both sides show how many they pay for.
class CommitCounter {
 public:
  explicit CommitCounter(sqlite3* db) : db_(db) { sqlite3_commit_hook(db_, &CommitCounter::onCommit, this); }
  ~CommitCounter() { sqlite3_commit_hook(db_, nullptr, nullptr); }
  CommitCounter(const CommitCounter&) = delete;
  CommitCounter& operator=(const CommitCounter&) = delete;

  void report(benchmark::State& state) const {
    state.counters["commits_per_1000"] =
        state.iterations() > 0 ? static_cast<double>(commits_.load()) * 1000.0 /
                                     static_cast<double>(state.iterations() * kEventsPerIteration)
                               : 0;
  }

 private:
  static int onCommit(void* self) {
    ++static_cast<CommitCounter*>(self)->commits_;
    return 0;  // let the commit go on
  }
  sqlite3* db_;
  std::atomic<int64_t> commits_{0};
};

void BM_MonitorTrackToCommittedRows(benchmark::State& state) {
  const fs::path dir = freshDirectory("pipeline");
  kavrel::platform::foundation::Paths::setDataRoot(dir);
  auto reporter = KavrelLogReporter::sharedReporter();
  auto config = KavrelLogReporterConfig::builder()
                    ->withServerUrl("https://log.kavrel.example/api/v1/log/report")
                    ->withCommonParamsProvider(std::make_shared<Params>())
                    ->withUploadPolicy(std::make_shared<Closed>())
                    ->withMaxStoreEventCount(INT32_MAX)
                    ->withMaxStoreBytes(INT64_MAX)
                    ->build();
  reporter->configureWithConfig(config, (dir / "bench.db").string(), nullptr);
  auto monitor = KavrelSdkMonitor::sharedMonitor();
  const std::string loadId = "8C1E4F0A-1111-4222-8333-444455556666";
  std::optional<CommitCounter> commits;
  commits.emplace(reporter->eventStore()->databaseHelper()->database());

  for (auto _ : state) {
    for (int i = 0; i < kEventsPerIteration; ++i) {
      monitor->trackAdTrackStartWithAdType("banner", "slot_1001", loadId, "req-42", "ad-7", "impression",
                                           "auto");
    }
    // Returns once every event above is in a committed batch (the flush runs behind them on the buffer's
    // queue; the closed policy makes the following upload pass a no-op).
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    reporter->flushWithCompletion([&] {
      std::lock_guard lock(mutex);
      done = true;
      cv.notify_all();
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done; });
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerIteration);
  commits->report(state);
  commits.reset();
  reportDurability(state, durabilityOf(reporter->eventStore()->databaseHelper()->database()));
  reporter->releaseSynchronously();
  // The store closes on the scheduler's queue after the release returns; removing its files before
  // that races SQLite deleting its own "-shm" file.
  KavrelLogReporter::waitForStoresClosed(10.0);
  fs::remove_all(dir);
}
BENCHMARK(BM_MonitorTrackToCommittedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawSqliteInsertSameRows(benchmark::State& state) {
  const fs::path dir = freshDirectory("raw");
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / "raw.db").c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  const Durability library = libraryDurability();
  if (library.journalMode.empty() || library.synchronous < 0) {
    state.SkipWithError("could not read the library's durability settings");
    return;
  }
  sqlite3_exec(db, ("PRAGMA journal_mode=" + library.journalMode).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, ("PRAGMA synchronous=" + std::to_string(library.synchronous)).c_str(), nullptr, nullptr,
               nullptr);
  sqlite3_exec(
      db,
      "CREATE TABLE log_events (id INTEGER PRIMARY KEY AUTOINCREMENT,event_id TEXT NOT NULL,event_key TEXT "
      "NOT NULL,common_params TEXT,event_params TEXT,timestamp INTEGER NOT NULL,status INTEGER DEFAULT "
      "0,retry_count INTEGER DEFAULT 0,created_at INTEGER NOT NULL)",
      nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX idx_log_events_status ON log_events(status)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE INDEX idx_log_events_created_at ON log_events(created_at)", nullptr, nullptr,
               nullptr);

  // The same texts the pipeline stores, prepared once: only the database work is measured.
  json common = commonParams();
  common["seq"] = 1;
  const std::string commonText = common.dump();
  const std::string eventText = json{
      {"ad_type", "banner"},    {"slot_id", "slot_1001"}, {"load_id", "8C1E4F0A-1111-4222-8333-444455556666"},
      {"request_id", "req-42"}, {"ad_id", "ad-7"},        {"track_type", "impression"},
      {"click_source", "auto"}}.dump();
  const std::string eventId = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      db,
      "INSERT INTO log_events (event_id, event_key, common_params, event_params, timestamp, status, "
      "retry_count, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)",
      -1, &insert, nullptr);
  std::optional<CommitCounter> commits;
  commits.emplace(db);

  for (auto _ : state) {
    for (int done = 0; done < kEventsPerIteration;) {
      sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
      for (int64_t i = 0; i < kBatchSize && done < kEventsPerIteration; ++i, ++done) {
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        sqlite3_bind_text(insert, 1, eventId.data(), static_cast<int>(eventId.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, "ad_track_start", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, commonText.data(), static_cast<int>(commonText.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, eventText.data(), static_cast<int>(eventText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 5, 1'700'000'000'000);
        sqlite3_bind_int64(insert, 6, 0);
        sqlite3_bind_int64(insert, 7, 1'700'000'000'000);
        if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert failed");
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEventsPerIteration);
  commits->report(state);
  commits.reset();
  reportDurability(state, durabilityOf(db));
  sqlite3_finalize(insert);
  sqlite3_close(db);
  fs::remove_all(dir);
}
BENCHMARK(BM_RawSqliteInsertSameRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
