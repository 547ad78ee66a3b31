/*
 * Gives each helper one SQLite connection and keeps a process-wide shared helper and a test path
 * override in a class state guarded by its own lock. `sharedHelper` creates the shared helper on
 * the default path but does not open it; `openDatabaseWithError` makes the folder, opens the
 * connection, sets the busy timeout and runs the configuration statements. `takeStatement` and
 * `returnStatement` lend prepared statements that are kept per connection, and `close` finalises
 * the kept ones. The instance fields are read and written under `mutex_`, and the first use of the
 * class state registers `resetSharedHelper` with the process resets.
 */
#include "Sources/Tracking/KavrelLogDbHelper.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"

namespace foundation = kavrel::platform::foundation;
namespace lp = kavrel::logpipeline;

namespace {

constexpr const char* kErrorDomain = "com.kavrel.sdk.log_db_helper";
// Long enough for another connection's batch to commit; a second connection after re-initialisation
// waits for the old one instead of failing with SQLITE_BUSY and losing a batch.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kConfigurationStatements[] = {
    "PRAGMA journal_mode=WAL",
    "CREATE TABLE IF NOT EXISTS log_events (id INTEGER PRIMARY KEY AUTOINCREMENT,event_id TEXT NOT "
    "NULL,event_key TEXT NOT NULL,common_params TEXT,event_params TEXT,timestamp INTEGER NOT NULL,status "
    "INTEGER DEFAULT 0,retry_count INTEGER DEFAULT 0,created_at INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_log_events_status ON log_events(status)",
    "CREATE INDEX IF NOT EXISTS idx_log_events_created_at ON log_events(created_at)",
};

struct ClassState {
  std::mutex mutex;
  std::shared_ptr<KavrelLogDbHelper> shared;
  std::string pathOverride;
};

ClassState& classState() {
  // The state is allocated once and never freed, so it is still usable during static destruction.
  // The function-local static makes its setup run only once, even when threads race.
  static ClassState* state = [] {
    auto* s = new ClassState();
    foundation::registerProcessReset([] { KavrelLogDbHelper::resetSharedHelper(); });
    return s;
  }();
  return *state;
}

// The caller must hold `state.mutex`. Fallback example: an empty Application Support path and a
// tmp of "/t" give "/t/KavrelAdSDK/kavrel_log_report.db".
std::string defaultPathLocked(const ClassState& state) {
  if (!state.pathOverride.empty()) return state.pathOverride;
  std::filesystem::path base = foundation::Paths::applicationSupport();
  if (base.empty()) base = foundation::Paths::tmp();
  if (base.empty()) base = std::filesystem::temp_directory_path();
  return (base / "KavrelAdSDK" / KavrelLogDbHelperDatabaseName).string();
}

}  // namespace

std::shared_ptr<KavrelLogDbHelper> KavrelLogDbHelper::helperWithDatabasePath(const std::string& path) {
  if (path.empty()) lp::throwInvalidArgument("databasePath is required");
  return std::make_shared<KavrelLogDbHelper>(path);
}

std::shared_ptr<KavrelLogDbHelper> KavrelLogDbHelper::sharedHelper() {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  if (!state.shared) state.shared = std::make_shared<KavrelLogDbHelper>(defaultPathLocked(state));
  return state.shared;
}

std::string KavrelLogDbHelper::defaultDatabasePath() {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  return defaultPathLocked(state);
}

void KavrelLogDbHelper::detachSharedHelper(const std::shared_ptr<KavrelLogDbHelper>& helper) {
  if (!helper) return;
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  // This compares pointers, so a separate helper made on the same path is not forgotten.
  if (state.shared == helper) state.shared.reset();
}

void KavrelLogDbHelper::closeSharedHelper(const std::shared_ptr<KavrelLogDbHelper>& helper) {
  if (!helper) return;
  helper->close();
  detachSharedHelper(helper);
}

void KavrelLogDbHelper::resetSharedHelper() {
  std::shared_ptr<KavrelLogDbHelper> old;
  {
    auto& state = classState();
    std::lock_guard lock(state.mutex);
    // The helper is moved out under the class lock and closed after that lock is released. This
    // way `close` takes only the helper's own lock.
    old = std::move(state.shared);
    state.pathOverride.clear();
  }
  if (old) old->close();
}

void KavrelLogDbHelper::setDefaultDatabasePathForTesting(const std::string& path) {
  // Resetting first closes a shared helper on the old path before the override changes.
  resetSharedHelper();
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  state.pathOverride = path;
}

KavrelLogDbHelper::KavrelLogDbHelper(std::string path) : databasePath_(std::move(path)) {
  if (databasePath_.empty()) lp::throwInvalidArgument("databasePath is required");
}

KavrelLogDbHelper::~KavrelLogDbHelper() { close(); }

bool KavrelLogDbHelper::openDatabaseWithError(foundation::Error* error) {
  std::lock_guard lock(mutex_);
  if (open_ && database_ != nullptr) return true;

  const std::filesystem::path path(databasePath_);
  const std::filesystem::path parent = path.parent_path();
  std::error_code ec;
  // The error_code overload does not throw. When the check fails, `exists` reports false, so
  // creating the folder is still attempted.
  if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
    if (!foundation::Paths::ensureDirectory(parent)) {
      // This error uses a Cocoa-domain code rather than a SQLite result code.
      foundation::setError(error, {"NSCocoaErrorDomain",
                                   513,
                                   "could not create the folder of the log database: " + parent.string(),
                                   {}});
      return false;
    }
  }

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(databasePath_.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed `sqlite3_open_v2` may still hand back a handle, which must be closed. Its message
    // is read before the close.
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    foundation::setError(error, {kErrorDomain, rc, message != nullptr ? message : "sqlite open failed", {}});
    if (db != nullptr) sqlite3_close(db);
    return false;
  }
  database_ = db;
  open_ = true;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  for (const char* sql : kConfigurationStatements) {
    // sqlite3_exec steps every row a statement answers, so the journal-mode pragma's one-row answer
    // ("wal") is a success like the schema statements' empty answers.
    const int execRc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // Any failing statement closes the connection and clears both fields, so the next call starts
    // over from scratch.
    if (execRc != SQLITE_OK) {
      const char* message = sqlite3_errmsg(db);
      foundation::setError(
          error,
          {kErrorDomain, execRc, message != nullptr && *message != '\0' ? message : "sqlite error", {}});
      sqlite3_close(db);
      database_ = nullptr;
      open_ = false;
      return false;
    }
  }
  return true;
}

void KavrelLogDbHelper::close() {
  std::lock_guard lock(mutex_);
  // Kept statements are finalised first, so only statements still lent out keep the connection
  // alive after `sqlite3_close_v2`.
  for (const auto& kept : statements_) sqlite3_finalize(kept.statement);
  statements_.clear();
  // A statement handed out and not yet given back keeps the connection alive until it is finalised.
  if (database_ != nullptr) sqlite3_close_v2(database_);
  database_ = nullptr;
  open_ = false;
}

sqlite3_stmt* KavrelLogDbHelper::takeStatement(sqlite3* db, std::string_view sql) {
  {
    std::lock_guard lock(mutex_);
    // Kept statements belong to `database_`. A handle from an earlier connection skips the list
    // and gets a freshly prepared statement.
    if (db == database_) {
      for (auto it = statements_.begin(); it != statements_.end(); ++it) {
        if (it->sql != sql) continue;
        sqlite3_stmt* statement = it->statement;
        // Removing the entry gives the caller the only reference until it returns the statement.
        statements_.erase(it);
        return statement;
      }
    }
  }
  sqlite3_stmt* statement = nullptr;
  // The length is passed, so `sql` need not be NUL-terminated. PERSISTENT hints to SQLite that the
  // statement will be reused.
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return nullptr;
  }
  return statement;
}

void KavrelLogDbHelper::returnStatement(sqlite3* db, std::string_view sql, sqlite3_stmt* statement) {
  if (statement == nullptr) return;
  // Resetting and clearing bindings outside the lock means the next taker starts with no bound
  // values and no pending step.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  {
    std::lock_guard lock(mutex_);
    // Only one statement is kept per SQL text, so a second copy lent at the same time is finalised
    // instead.
    const bool kept = std::any_of(statements_.begin(), statements_.end(),
                                  [&](const KeptStatement& k) { return k.sql == sql; });
    if (db == database_ && !kept) {
      statements_.push_back({std::string(sql), statement});
      return;
    }
  }
  sqlite3_finalize(statement);
}

size_t KavrelLogDbHelper::keptStatementCount() const {
  std::lock_guard lock(mutex_);
  return statements_.size();
}

sqlite3* KavrelLogDbHelper::database() const {
  std::lock_guard lock(mutex_);
  return database_;
}

bool KavrelLogDbHelper::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}
