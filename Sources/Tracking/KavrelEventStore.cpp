#include "Sources/Tracking/KavrelEventStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Sources/Tracking/KavrelLogPipelineSupport.h"

namespace lp = kavrel::logpipeline;

namespace {

constexpr const char* kInsertSql =
    "INSERT INTO log_events (event_id, event_key, common_params, event_params, timestamp, status, "
    "retry_count, created_at) VALUES (?, ?, ?, ?, ?, ?, 0, ?)";
constexpr const char* kQueryPendingSql =
    "SELECT id, event_id, event_key, common_params, event_params, timestamp, status, retry_count, created_at "
    "FROM log_events WHERE status = ? ORDER BY created_at ASC, id ASC LIMIT ?";
constexpr const char* kMarkUploadingSql = "UPDATE log_events SET status = 1 WHERE id = ?";
constexpr const char* kMarkSuccessSql = "UPDATE log_events SET status = 2 WHERE id = ?";
constexpr const char* kMarkDeadSql = "UPDATE log_events SET status = 3 WHERE id = ?";
constexpr const char* kIncrementRetrySql = "UPDATE log_events SET retry_count = retry_count + 1 WHERE id = ?";
constexpr const char* kDeadOnFailureSql = "UPDATE log_events SET status = 3 WHERE id = ? AND retry_count > ?";
constexpr const char* kRestoreOnFailureSql =
    "UPDATE log_events SET status = 0 WHERE id = ? AND retry_count <= ?";
constexpr const char* kDeleteSuccessSql = "DELETE FROM log_events WHERE status = 2";
constexpr const char* kDeleteDeadSql = "DELETE FROM log_events WHERE status = 3";
constexpr const char* kDeleteExpiredSql = "DELETE FROM log_events WHERE created_at < ?";
constexpr const char* kRecoverUploadingSql = "UPDATE log_events SET status = 0 WHERE status = 1";
constexpr const char* kDeleteFinishedSql = "DELETE FROM log_events WHERE status IN (2,3)";
constexpr const char* kDeleteOldestSql =
    "DELETE FROM log_events WHERE id IN (SELECT id FROM log_events ORDER BY created_at ASC, id ASC LIMIT ?)";
constexpr const char* kPendingCountSql = "SELECT COUNT(*) FROM log_events WHERE status = 0";
// Stops counting at the limit, so a check after each batch costs the same however long the backlog is.
constexpr const char* kPendingCountUpToSql =
    "SELECT COUNT(*) FROM (SELECT 1 FROM log_events WHERE status = 0 LIMIT ?)";
constexpr const char* kTotalCountSql = "SELECT COUNT(*) FROM log_events";
// Row ids are distinct integers, so the span of the ids bounds the row count. Each bound is its own
// subquery: SQLite answers a lone MAX or MIN from the end of the table's b-tree, but MAX and MIN in one
// query make it scan every row, after every batch.
constexpr const char* kIdSpanSql =
    "SELECT COALESCE((SELECT MAX(id) FROM log_events) - (SELECT MIN(id) FROM log_events) + 1, 0)";
constexpr int64_t kByteLimitStepRows = 100;

[[noreturn]] void fail(sqlite3* db, const std::string& step) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
  lp::throwInternalInconsistency(step + ": " + (message != nullptr ? message : ""));
}

// A statement borrowed from the connection's kept ones for the scope and given back (reset, bindings
// cleared) when it ends, also while an exception unwinds, before the transaction is rolled back.
class Statement {
 public:
  Statement(KavrelLogDbHelper& helper, sqlite3* db, const char* sql, const char* prepareFailure)
      : helper_(helper), db_(db), sql_(sql), stmt_(helper.takeStatement(db, sql)) {
    if (stmt_ == nullptr) fail(db, prepareFailure);
  }
  ~Statement() { helper_.returnStatement(db_, sql_, stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void restart() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void bindText(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // Binds without a copy: `text` must stay unchanged until the next `restart` or the statement's end.
  void bindTextInPlace(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void bindInt64(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  // Steps a statement that returns no rows; anything but "done" fails with `failure`.
  void stepDone(const char* failure) {
    if (sqlite3_step(stmt_) != SQLITE_DONE) fail(db_, failure);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  KavrelLogDbHelper& helper_;
  sqlite3* db_;
  const char* sql_;
  sqlite3_stmt* stmt_;
};

// Runs a statement without parameters or rows (transaction control, cleanup and limit statements).
void execute(KavrelLogDbHelper& helper, sqlite3* db, const char* sql) {
  Statement statement(helper, db, sql, "execute SQL failed");
  statement.stepDone("execute SQL failed");
}

// Runs `body` inside "BEGIN IMMEDIATE"; any failure rolls back before the exception leaves, so the
// database is never left inside an open transaction.
template <typename Body>
void inTransaction(KavrelLogDbHelper& helper, sqlite3* db, Body&& body) {
  execute(helper, db, "BEGIN IMMEDIATE TRANSACTION");
  try {
    body();
    execute(helper, db, "COMMIT");
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<std::string> columnText(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  const int bytes = sqlite3_column_bytes(stmt, column);
  if (text == nullptr) return std::string();
  return std::string(text, static_cast<size_t>(bytes));
}

}  // namespace

std::shared_ptr<KavrelEventStore> KavrelEventStore::create() {
  return createWithDatabaseHelper(KavrelLogDbHelper::sharedHelper());
}

std::shared_ptr<KavrelEventStore> KavrelEventStore::createWithDatabasePath(const std::string& path) {
  return createWithDatabaseHelper(KavrelLogDbHelper::helperWithDatabasePath(path));
}

std::shared_ptr<KavrelEventStore> KavrelEventStore::createWithDatabaseHelper(
    std::shared_ptr<KavrelLogDbHelper> helper) {
  return std::make_shared<KavrelEventStore>(std::move(helper));
}

KavrelEventStore::KavrelEventStore(std::shared_ptr<KavrelLogDbHelper> helper)
    : databaseHelper_(std::move(helper)) {
  if (!databaseHelper_) lp::throwInvalidArgument("databaseHelper is required");
  std::lock_guard lock(mutex_);
  ensureDatabaseOpenLocked();
}

void KavrelEventStore::configureStorageLimitsWithMaxEventCount(int64_t maxEventCount,
                                                               int64_t maxDatabaseBytes) {
  if (maxEventCount < 1) lp::throwInvalidArgument("maxEventCount must be > 0");
  if (maxDatabaseBytes < 1) lp::throwInvalidArgument("maxDatabaseBytes must be > 0");
  std::lock_guard lock(mutex_);
  maxEventCount_ = maxEventCount;
  maxDatabaseBytes_ = maxDatabaseBytes;
}

int64_t KavrelEventStore::maxEventCount() const {
  std::lock_guard lock(mutex_);
  return maxEventCount_;
}

int64_t KavrelEventStore::maxDatabaseBytes() const {
  std::lock_guard lock(mutex_);
  return maxDatabaseBytes_;
}

sqlite3* KavrelEventStore::ensureDatabaseOpenLocked() {
  kavrel::platform::foundation::Error error;
  if (!databaseHelper_->openDatabaseWithError(&error) || databaseHelper_->database() == nullptr) {
    lp::throwInternalInconsistency("open event database failed: " +
                                   (error.description.empty() ? std::string("unknown") : error.description));
  }
  return databaseHelper_->database();
}

void KavrelEventStore::insertBatch(const Events& events) {
  if (events.empty()) return;
  std::lock_guard lock(mutex_);
  sqlite3* db = ensureDatabaseOpenLocked();
  inTransaction(*databaseHelper_, db, [&] {
    {
      // Consecutive events mostly share their common parameters (all but "seq") and many of their own:
      // the writers serialise only what changed since the previous event. Every event of the batch is
      // held by `events` while they remember it. The texts are bound in place, so the writers outlive
      // the statement and each row's bindings are cleared before the next row's texts are written.
      lp::JsonMapTextWriter commonTexts;
      lp::JsonMapTextWriter eventTexts;
      Statement insert(*databaseHelper_, db, kInsertSql, "prepare insert failed");
      const int64_t now = lp::nowMs();
      for (const auto& event : events) {
        if (event) {
          insert.bindTextInPlace(1, event->eventId());
          insert.bindTextInPlace(2, event->eventKey());
          insert.bindTextInPlace(3, commonTexts.textOf(event->commonParams()));
          insert.bindTextInPlace(4, eventTexts.textOf(event->eventParams()));
          insert.bindInt64(5, event->timestamp());
        } else {
          insert.bindTextInPlace(1, "");
          insert.bindTextInPlace(2, "");
          insert.bindTextInPlace(3, "{}");
          insert.bindTextInPlace(4, "{}");
          insert.bindInt64(5, 0);
        }
        insert.bindInt64(6, KavrelEventStoreStatusPending);
        insert.bindInt64(7, now);
        insert.stepDone("insert event failed");
        insert.restart();  // the next row's texts replace this row's
      }
    }
    enforceLimitsLocked(db);
  });
}

void KavrelEventStore::eventBuffer(const std::shared_ptr<KavrelEventBuffer>&, const Events& events) {
  insertBatch(events);
}

KavrelEventStore::Records KavrelEventStore::queryPendingWithLimit(int64_t limit) {
  Records records;
  if (limit < 1) return records;
  std::lock_guard lock(mutex_);
  sqlite3* db = ensureDatabaseOpenLocked();
  Statement query(*databaseHelper_, db, kQueryPendingSql, "prepare query pending failed");
  query.bindInt64(1, KavrelEventStoreStatusPending);
  query.bindInt64(2, limit);
  sqlite3_stmt* stmt = query.get();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    records.push_back(KavrelEventRecord::create(
        sqlite3_column_int64(stmt, 0), columnText(stmt, 1).value_or(""), columnText(stmt, 2).value_or(""),
        columnText(stmt, 3), columnText(stmt, 4), sqlite3_column_int64(stmt, 5),
        sqlite3_column_int64(stmt, 6), sqlite3_column_int64(stmt, 7), sqlite3_column_int64(stmt, 8)));
  }
  if (rc != SQLITE_DONE) fail(db, "query pending failed");
  return records;
}

void KavrelEventStore::markWithStatementLocked(const Ids& ids, const char* sql) {
  sqlite3* db = ensureDatabaseOpenLocked();
  inTransaction(*databaseHelper_, db, [&] {
    Statement update(*databaseHelper_, db, sql, "prepare id update failed");
    for (const int64_t id : ids) {
      update.restart();
      update.bindInt64(1, id);
      update.stepDone("id update failed");
    }
  });
}

void KavrelEventStore::markUploadingWithIds(const Ids& ids) {
  if (ids.empty()) return;
  std::lock_guard lock(mutex_);
  markWithStatementLocked(ids, kMarkUploadingSql);
}

void KavrelEventStore::markSuccessWithIds(const Ids& ids) {
  if (ids.empty()) return;
  std::lock_guard lock(mutex_);
  markWithStatementLocked(ids, kMarkSuccessSql);
}

void KavrelEventStore::markDeadWithIds(const Ids& ids) {
  if (ids.empty()) return;
  std::lock_guard lock(mutex_);
  markWithStatementLocked(ids, kMarkDeadSql);
}

void KavrelEventStore::handleUploadFailureWithIds(const Ids& ids, int64_t maxUploadRetryCount) {
  if (ids.empty()) return;
  std::lock_guard lock(mutex_);
  sqlite3* db = ensureDatabaseOpenLocked();
  inTransaction(*databaseHelper_, db, [&] {
    Statement increment(*databaseHelper_, db, kIncrementRetrySql, "prepare failure update failed");
    Statement dead(*databaseHelper_, db, kDeadOnFailureSql, "prepare failure update failed");
    Statement restore(*databaseHelper_, db, kRestoreOnFailureSql, "prepare failure update failed");
    for (const int64_t id : ids) {
      increment.restart();
      increment.bindInt64(1, id);
      increment.stepDone("id update failed");
      dead.restart();
      dead.bindInt64(1, id);
      dead.bindInt64(2, maxUploadRetryCount);
      dead.stepDone("mark dead on failure failed");
      restore.restart();
      restore.bindInt64(1, id);
      restore.bindInt64(2, maxUploadRetryCount);
      restore.stepDone("restore pending on failure failed");
    }
  });
}

void KavrelEventStore::performInitCleanupWithDataExpireMs(int64_t dataExpireMs) {
  std::lock_guard lock(mutex_);
  sqlite3* db = ensureDatabaseOpenLocked();
  const int64_t now = lp::nowMs();
  // Saturate: a huge age limit keeps everything rather than wrapping into the future.
  const int64_t cutoff = dataExpireMs > 0 && now < INT64_MIN + dataExpireMs
                             ? INT64_MIN
                             : now - std::max<int64_t>(dataExpireMs, 0);
  inTransaction(*databaseHelper_, db, [&] {
    execute(*databaseHelper_, db, kDeleteSuccessSql);
    execute(*databaseHelper_, db, kDeleteDeadSql);
    {
      Statement expire(*databaseHelper_, db, kDeleteExpiredSql, "execute SQL failed");
      expire.bindInt64(1, cutoff);
      expire.stepDone("execute SQL failed");
    }
    execute(*databaseHelper_, db, kRecoverUploadingSql);
    enforceLimitsLocked(db);
  });
}

void KavrelEventStore::enforceLimitsLocked(sqlite3* db) {
  execute(*databaseHelper_, db, kDeleteFinishedSql);
  // Counting every row is only needed when the ids span more than the limit.
  const int64_t count = countLocked(db, kIdSpanSql) > maxEventCount_ ? countLocked(db, kTotalCountSql) : 0;
  if (count > maxEventCount_) {
    Statement deleteOldest(*databaseHelper_, db, kDeleteOldestSql, "execute SQL failed");
    deleteOldest.bindInt64(1, count - maxEventCount_);
    deleteOldest.stepDone("execute SQL failed");
  }
  // Freed pages go to the free list and stop counting, so each step shrinks the measure; deleting at
  // most 100 rows per step keeps one over-limit insert from emptying the table.
  while (activeBytesLocked(db) > maxDatabaseBytes_) {
    const int64_t rows = countLocked(db, kTotalCountSql);
    if (rows <= 0) break;
    Statement deleteOldest(*databaseHelper_, db, kDeleteOldestSql, "execute SQL failed");
    deleteOldest.bindInt64(1, std::min(rows, kByteLimitStepRows));
    deleteOldest.stepDone("execute SQL failed");
  }
}

int64_t KavrelEventStore::countLocked(sqlite3* db, const char* sql) {
  Statement count(*databaseHelper_, db, sql, "prepare count failed");
  const int rc = sqlite3_step(count.get());
  if (rc == SQLITE_ROW) return sqlite3_column_int64(count.get(), 0);
  if (rc == SQLITE_DONE) return 0;
  fail(db, "count failed");
}

int64_t KavrelEventStore::pragmaLocked(sqlite3* db, Pragma pragma) {
  // Pragma names come from this fixed list only; nothing outside reaches the statement text.
  const char* sql = "PRAGMA page_size";
  switch (pragma) {
    case Pragma::kPageSize:
      sql = "PRAGMA page_size";
      break;
    case Pragma::kPageCount:
      sql = "PRAGMA page_count";
      break;
    case Pragma::kFreelistCount:
      sql = "PRAGMA freelist_count";
      break;
  }
  Statement statement(*databaseHelper_, db, sql, "prepare pragma failed");
  if (sqlite3_step(statement.get()) == SQLITE_ROW) return sqlite3_column_int64(statement.get(), 0);
  return 0;
}

int64_t KavrelEventStore::activeBytesLocked(sqlite3* db) {
  const int64_t pageSize = pragmaLocked(db, Pragma::kPageSize);
  const int64_t pageCount = pragmaLocked(db, Pragma::kPageCount);
  const int64_t freelist = pragmaLocked(db, Pragma::kFreelistCount);
  const int64_t live = std::max<int64_t>(pageCount - freelist, 0);
  if (pageSize > 0 && live > INT64_MAX / pageSize) return INT64_MAX;
  return live * pageSize;
}

int64_t KavrelEventStore::pendingCount() {
  std::lock_guard lock(mutex_);
  return countLocked(ensureDatabaseOpenLocked(), kPendingCountSql);
}

int64_t KavrelEventStore::pendingCountUpTo(int64_t limit) {
  if (limit < 1) return 0;
  std::lock_guard lock(mutex_);
  sqlite3* db = ensureDatabaseOpenLocked();
  Statement count(*databaseHelper_, db, kPendingCountUpToSql, "prepare count failed");
  count.bindInt64(1, limit);
  if (sqlite3_step(count.get()) == SQLITE_ROW) return sqlite3_column_int64(count.get(), 0);
  fail(db, "count failed");
}

int64_t KavrelEventStore::totalCount() {
  std::lock_guard lock(mutex_);
  return countLocked(ensureDatabaseOpenLocked(), kTotalCountSql);
}

int64_t KavrelEventStore::activeDatabaseBytes() {
  std::lock_guard lock(mutex_);
  return activeBytesLocked(ensureDatabaseOpenLocked());
}

void KavrelEventStore::detachDatabaseHelper() { KavrelLogDbHelper::detachSharedHelper(databaseHelper_); }

void KavrelEventStore::close() {
  std::lock_guard lock(mutex_);
  KavrelLogDbHelper::closeSharedHelper(databaseHelper_);
}
