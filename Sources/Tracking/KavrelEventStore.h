#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Sources/Tracking/KavrelEventBuffer.h"
#include "Sources/Tracking/KavrelLogDbHelper.h"
#include "Sources/Tracking/KavrelLogEvent.h"

// Row statuses of the event store.
inline constexpr int64_t KavrelEventStoreStatusPending = 0;
inline constexpr int64_t KavrelEventStoreStatusUploading = 1;
inline constexpr int64_t KavrelEventStoreStatusSuccess = 2;
inline constexpr int64_t KavrelEventStoreStatusDead = 3;
// Storage limits before the log reporter applies its configuration.
inline constexpr int64_t KavrelEventStoreDefaultMaxEventCount = 5000;
inline constexpr int64_t KavrelEventStoreDefaultMaxDatabaseBytes = 10485760;

// The log pipeline's durable queue: the table `log_events` of one SQLite database, in which each event
// waits with an upload status and a retry count. Every operation runs under the store's lock, each write
// in one transaction ("BEGIN IMMEDIATE"), so a failure rolls the whole operation back; the database is
// opened (again) on demand before each operation.
//
// Failures throw KavrelException: NSInvalidArgumentException for programming errors (texts in the
// methods), NSInternalInconsistencyException for database failures, whose reason is the step's text,
// ": " and SQLite's message ("insert event failed: disk I/O error"), or "open event database failed: ..."
// when the database cannot be opened.
//
// Called from the event buffer's queue (inserts, pending counts) and the upload scheduler's queue (the
// rest); any thread is fine. Holds its database helper strongly.
class KavrelEventStore : public KavrelEventBufferStore {
 public:
  using Ids = std::vector<int64_t>;
  using Events = std::vector<std::shared_ptr<const KavrelLogEvent>>;
  using Records = std::vector<std::shared_ptr<const KavrelEventRecord>>;

  // A store on the shared helper (default path).
  static std::shared_ptr<KavrelEventStore> create();
  // A store with its own helper on `path` ("databasePath is required" when empty).
  static std::shared_ptr<KavrelEventStore> createWithDatabasePath(const std::string& path);
  // A store on `helper` ("databaseHelper is required" when null). Opens the database at once.
  static std::shared_ptr<KavrelEventStore> createWithDatabaseHelper(
      std::shared_ptr<KavrelLogDbHelper> helper);

  explicit KavrelEventStore(std::shared_ptr<KavrelLogDbHelper> helper);

  // Sets both limits ("maxEventCount must be > 0", "maxDatabaseBytes must be > 0").
  void configureStorageLimitsWithMaxEventCount(int64_t maxEventCount, int64_t maxDatabaseBytes);

  // Inserts every event as a pending row (one `created_at` for the batch), then enforces the limits,
  // all in one transaction. An empty list does nothing.
  void insertBatch(const Events& events);
  // The buffer's entry: `insertBatch`.
  void eventBuffer(const std::shared_ptr<KavrelEventBuffer>& buffer, const Events& events) override;

  // The oldest pending rows (by created_at, then id), at most `limit`; empty without touching the
  // database when `limit` < 1.
  Records queryPendingWithLimit(int64_t limit);
  // Status changes of an upload pass, one transaction each; an unknown id changes nothing; an empty list
  // does nothing.
  void markUploadingWithIds(const Ids& ids);
  void markSuccessWithIds(const Ids& ids);
  void markDeadWithIds(const Ids& ids);
  // One more failed pass for each row: dead once its retry count exceeds `maxUploadRetryCount`, else
  // pending again.
  void handleUploadFailureWithIds(const Ids& ids, int64_t maxUploadRetryCount);
  // Deletes finished, dead and expired rows (created before now − `dataExpireMs`), sets rows left
  // uploading back to pending, and enforces the limits, in one transaction.
  void performInitCleanupWithDataExpireMs(int64_t dataExpireMs);

  int64_t pendingCount();
  // The pending rows, counted no further than `limit` (0 when `limit` < 1): enough to compare with a batch
  // size without a scan of the whole backlog.
  int64_t pendingCountUpTo(int64_t limit);
  int64_t totalCount();
  // (page_count − freelist_count) × page_size, at least 0.
  int64_t activeDatabaseBytes();

  int64_t maxEventCount() const;
  int64_t maxDatabaseBytes() const;
  const std::shared_ptr<KavrelLogDbHelper>& databaseHelper() const { return databaseHelper_; }

  // Empties the shared helper slot when this store uses the shared helper (the connection stays open).
  void detachDatabaseHelper();
  // Closes this store's connection (and forgets it if shared); the next operation reopens it.
  void close();

 private:
  enum class Pragma { kPageSize, kPageCount, kFreelistCount };
  sqlite3* ensureDatabaseOpenLocked();
  void markWithStatementLocked(const Ids& ids, const char* sql);
  void enforceLimitsLocked(sqlite3* db);
  int64_t countLocked(sqlite3* db, const char* sql);
  int64_t pragmaLocked(sqlite3* db, Pragma pragma);
  int64_t activeBytesLocked(sqlite3* db);

  const std::shared_ptr<KavrelLogDbHelper> databaseHelper_;
  mutable std::mutex mutex_;
  int64_t maxEventCount_ = KavrelEventStoreDefaultMaxEventCount;
  int64_t maxDatabaseBytes_ = KavrelEventStoreDefaultMaxDatabaseBytes;
};
