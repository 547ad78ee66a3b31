// Cost of `initWithConfig` on a warm start: the preferences file, the install id in the keychain and the
// event database already exist from an earlier launch, as on every launch after the first. Next to it,
// the raw cost of the one piece of work it cannot avoid, opening that SQLite database in WAL mode; the
// ratio of the two is the facade's own set-up (storage, session, lifecycle, log pipeline threads and
// queues, crash reporter, monitor replay). `destroy` between iterations is not timed.

#include <KavrelAdSDK/KavrelLogger.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Foundation/Paths.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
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
    sdk->initWithConfig(config());
    sdk->destroy();
    KavrelLogReporter::waitForReleases();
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

 private:
  fs::path root_;
};

WarmDataRoot& warm() {
  static WarmDataRoot root;
  return root;
}

// Threads of this process now; the difference across one init is what it started.
int64_t threadCount() {
  std::error_code ec;
  int64_t count = 0;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

void BM_InitWithConfigWarm(benchmark::State& state) {
  warm();
  auto sdk = KavrelSdk::sharedInstance();
  auto config = WarmDataRoot::config();
  int64_t started = 0;
  int64_t before = threadCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sdk->initWithConfig(config));
    state.PauseTiming();
    started = std::max(started, threadCount() - before);
    sdk->destroy();
    KavrelLogReporter::waitForReleases();
    before = threadCount();
    state.ResumeTiming();
  }
  state.counters["threads_started"] = static_cast<double>(started);
}
BENCHMARK(BM_InitWithConfigWarm)->Unit(benchmark::kMicrosecond);

// A first launch as far as the install id goes: no id in the keychain, so init creates and stores one.
void BM_InitWithConfigNewInstallId(benchmark::State& state) {
  warm();
  auto sdk = KavrelSdk::sharedInstance();
  auto config = WarmDataRoot::config();
  for (auto _ : state) {
    state.PauseTiming();
    KavrelSdkUuidStore::deleteUuidForTesting();
    state.ResumeTiming();
    benchmark::DoNotOptimize(sdk->initWithConfig(config));
    state.PauseTiming();
    sdk->destroy();
    KavrelLogReporter::waitForReleases();
    state.ResumeTiming();
  }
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

}  // namespace
