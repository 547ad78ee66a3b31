// Cost of `initWithConfig` on a warm start: the preferences file, the install id in the keychain and the
// event database already exist from an earlier launch, as on every launch after the first. Next to it,
// the raw cost of the one piece of work it cannot avoid, opening that SQLite database in WAL mode; the
// ratio of the two is the facade's own set-up (storage, session, lifecycle, log pipeline threads and
// queues, crash reporter, monitor replay). `destroy` between iterations is not timed, and neither is
// the rest of the teardown it leaves running: the old store's close (which checkpoints and deletes the
// WAL, holding the database's lock meanwhile) and the exit of the old queues' threads. A launch has no
// previous instance; timing an init that races them measured SQLite's busy-wait sleeps instead.

#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Platform/Foundation/Paths.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Sources/Core/Storage/KavrelStorage.h"
#include "Sources/Tracking/KavrelLogDbHelper.h"
#include "Sources/Tracking/KavrelLogReporter.h"

namespace {

namespace fs = std::filesystem;

// A data root of its own for the whole run, warmed by one initialisation.
class WarmDataRoot {
 public:
  WarmDataRoot()
      : root_(fs::temp_directory_path() / ("kavrel-bench-sdk-init-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
    kavrel::platform::foundation::Paths::setDataRoot(root_);
    // Audit lines would otherwise go to stderr on every iteration.
    KavrelLogger::setOutputHandler([](int64_t, const std::string&, const std::string&) {});
    auto sdk = KavrelSdk::sharedInstance();
    const size_t threads = threadIds().size();
    sdk->initWithConfig(config());
    settle(sdk, threads + 1);  // the new install id's background write keeps its queue's thread
  }
  ~WarmDataRoot() {
    KavrelSdk::sharedInstance()->destroy();
    KavrelLogReporter::waitForReleases();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::shared_ptr<const KavrelSdkConfig> config() {
    return KavrelSdkConfig::builderWithAppId("bench-app", "bench-key")->build();
  }

  // Ids of this process's threads now.
  static std::set<std::string> threadIds() {
    std::set<std::string> ids;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
      ids.insert(it->path().filename().string());
    }
    return ids;
  }

  // Destroys the instance and waits, untimed, until its teardown is over: the store closed and the
  // threads it started gone (at most `threadsBefore` left), as on the next launch of an app.
  static void settle(const std::shared_ptr<KavrelSdk>& sdk, size_t threadsBefore) {
    sdk->destroy();
    KavrelLogReporter::waitForStoresClosed(5.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (threadIds().size() > threadsBefore && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }

 private:
  fs::path root_;
};

WarmDataRoot& warm() {
  static WarmDataRoot root;
  return root;
}

void BM_InitWithConfigWarm(benchmark::State& state) {
  warm();
  auto sdk = KavrelSdk::sharedInstance();
  auto config = WarmDataRoot::config();
  int64_t started = 0;
  auto before = WarmDataRoot::threadIds();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sdk->initWithConfig(config));
    state.PauseTiming();
    // Threads alive now that were not before the init: the ones it started.
    int64_t fresh = 0;
    for (const auto& id : WarmDataRoot::threadIds()) fresh += before.count(id) == 0 ? 1 : 0;
    started = std::max(started, fresh);
    WarmDataRoot::settle(sdk, before.size());
    before = WarmDataRoot::threadIds();
    state.ResumeTiming();
  }
  state.counters["threads_started"] = static_cast<double>(started);
}
BENCHMARK(BM_InitWithConfigWarm)->Unit(benchmark::kMicrosecond);

// Times inits that each follow `prepare`, which runs untimed.
template <typename Prepare>
void timeInitsAfter(benchmark::State& state, Prepare prepare) {
  warm();
  auto sdk = KavrelSdk::sharedInstance();
  auto config = WarmDataRoot::config();
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    const size_t threads = WarmDataRoot::threadIds().size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(sdk->initWithConfig(config));
    state.PauseTiming();
    WarmDataRoot::settle(sdk, threads);
    state.ResumeTiming();
  }
}

// The first init of a launch on warm storage: besides the above, the preferences suite is opened and
// the install id read back from the keychain, which later inits in the same process find in memory.
void BM_InitWithConfigWarmFirstOfProcess(benchmark::State& state) {
  timeInitsAfter(state, [] {
    KavrelStorage::reset();
    KavrelSdkUuidStore::resetMemoryCacheForTesting();
  });
}
BENCHMARK(BM_InitWithConfigWarmFirstOfProcess)->Unit(benchmark::kMicrosecond);

// A first launch as far as the install id goes: no id in the keychain, so init creates and stores one.
void BM_InitWithConfigNewInstallId(benchmark::State& state) {
  timeInitsAfter(state, [] { KavrelSdkUuidStore::deleteUuidForTesting(); });
}
BENCHMARK(BM_InitWithConfigNewInstallId)->Unit(benchmark::kMicrosecond);

void BM_RawSqliteOpenWal(benchmark::State& state) {
  warm();
  const std::string path = KavrelLogDbHelper::defaultDatabasePath();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_RawSqliteOpenWal)->Unit(benchmark::kMicrosecond);

// The part of a warm init that stays on the caller's thread because a failed open must fail it: the
// library's own open of the event database (WAL mode and its schema statements). Unlike the raw row,
// it reads the schema and does not pay the close, which an init does not pay either (untimed here).
void BM_EventDatabaseOpen(benchmark::State& state) {
  warm();
  const std::string path = KavrelLogDbHelper::defaultDatabasePath();
  for (auto _ : state) {
    KavrelLogDbHelper helper(path);
    kavrel::platform::foundation::Error error;
    benchmark::DoNotOptimize(helper.openDatabaseWithError(&error));
    state.PauseTiming();
    helper.close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EventDatabaseOpen)->Unit(benchmark::kMicrosecond);

}  // namespace
