#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Error.h"

struct sqlite3;
struct sqlite3_stmt;

// File name of the log database, in the folder "KavrelAdSDK" under Application Support.
inline constexpr const char* KavrelLogDbHelperDatabaseName = "kavrel_log_report.db";
// Schema version; informational only (not written into the file).
inline constexpr int64_t KavrelLogDbHelperDatabaseVersion = 1;

// Owns one SQLite connection to the log database: finds the file, creates its folder, opens the
// connection (read-write, create, serialised), switches it to write-ahead logging, sets a busy timeout
// and creates the schema. Open and close run under the helper's own lock; the shared helper and the
// path override under a lock on the class. The connection handle is used by `KavrelEventStore` under
// the store's lock. Statements are prepared once per connection and kept until it closes. Any thread.
class KavrelLogDbHelper {
 public:
  // A helper on `path`, not opened yet. Throws KavrelException (NSInvalidArgumentException,
  // "databasePath is required") for an empty path.
  static std::shared_ptr<KavrelLogDbHelper> helperWithDatabasePath(const std::string& path);
  // The process-wide helper on the default path, created on first use.
  static std::shared_ptr<KavrelLogDbHelper> sharedHelper();
  // The override when one is set, else <Application Support>/KavrelAdSDK/kavrel_log_report.db (the
  // temporary directory in place of Application Support when there is none).
  static std::string defaultDatabasePath();

  // If `helper` is the shared helper, forgets it without closing it, so the next `sharedHelper` makes a
  // new connection while the old owner finishes with this one.
  static void detachSharedHelper(const std::shared_ptr<KavrelLogDbHelper>& helper);
  // Closes `helper`; if it is the shared helper, also forgets it.
  static void closeSharedHelper(const std::shared_ptr<KavrelLogDbHelper>& helper);

  // Closes and forgets the shared helper and clears the path override; run by the process resets.
  static void resetSharedHelper();
  // Testing hook: `resetSharedHelper`, then stores a path override (empty clears it).
  static void setDefaultDatabasePathForTesting(const std::string& path);

  explicit KavrelLogDbHelper(std::string path);
  ~KavrelLogDbHelper();
  KavrelLogDbHelper(const KavrelLogDbHelper&) = delete;
  KavrelLogDbHelper& operator=(const KavrelLogDbHelper&) = delete;

  // Opens and configures the connection unless it is open. Returns true on success; false with `error`
  // set (domain "com.kavrel.sdk.log_db_helper" with SQLite's result code, or the file system's error
  // when the folder cannot be made), leaving the helper closed.
  bool openDatabaseWithError(kavrel::platform::foundation::Error* error);
  // Closes the connection if any, finalising the statements kept for it. A closed helper reopens on the
  // next `openDatabaseWithError`.
  void close();

  // Statements kept per connection, so that an operation does not compile its SQL again each time.
  // `takeStatement` hands the caller the kept statement for `sql` on `db`, or prepares a new one (null
  // when SQLite refuses, the reason then in `db`'s error message); the caller owns it exclusively until
  // it gives it back with `returnStatement`, which resets it and clears its bindings, keeps it when `db`
  // is still this helper's connection and no statement for `sql` is kept yet, and finalises it
  // otherwise (the connection closed meanwhile, or two callers used the same text at once).
  sqlite3_stmt* takeStatement(sqlite3* db, std::string_view sql);
  void returnStatement(sqlite3* db, std::string_view sql, sqlite3_stmt* statement);
  // Statements kept for the open connection (tests).
  size_t keptStatementCount() const;

  // The connection, or null while closed.
  sqlite3* database() const;
  bool isOpen() const;
  const std::string& databasePath() const { return databasePath_; }

 private:
  const std::string databasePath_;
  mutable std::mutex mutex_;
  bool open_ = false;
  sqlite3* database_ = nullptr;
  struct KeptStatement {
    std::string sql;
    sqlite3_stmt* statement;
  };
  std::vector<KeptStatement> statements_;
};
