/*
 * Tests the SQLite-backed event store: inserting batches, querying pending rows, changing status,
 * counting retries, enforcing row and byte limits, cleaning up at start, rolling back on errors,
 * reusing prepared statements, and letting two connections write at once. Each fixture builds a
 * test environment whose data root holds the database and whose clock supplies the created-at time
 * the store writes. The fixture opens the store and a second raw connection on the same file. The
 * raw connection reads rows, forces statuses and installs failing triggers behind the store's
 * back. A final test checks that an event nested hundreds of thousands of levels deep is freed
 * without exhausting the stack.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::RawDb;
using nlohmann::json;

// One day in milliseconds, used to age rows against the cleanup expiry.
constexpr int64_t kDayMs = 86'400'000;

// Builds an event with id "E-<n>" and timestamp 1000 + n from a process-wide counter, so ids never
// repeat within a test run. The timestamp is the event's own; the row's created-at comes from the
// environment clock instead. The helper takes params before common, but passes them to create in
// the order common, params.
std::shared_ptr<const KavrelLogEvent> event(const std::string& key, json params = json::object(),
                                            json common = json::object()) {
  // Atomic because the concurrent-writer test calls this helper from two threads.
  static std::atomic<int> n{0};
  return KavrelLogEvent::create("E-" + std::to_string(++n), key, common, params, 1000 + n);
}

// Members initialise in declaration order, and that order is needed. The environment comes first
// so its data root exists. The store then creates the database and schema. Only after that does
// the raw connection open the same path.
class EventStoreTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::string path_ = (env_.dataRoot() / "db" / "log.db").string();
  std::shared_ptr<KavrelEventStore> store_ = KavrelEventStore::createWithDatabasePath(path_);
  RawDb raw_{path_};

  // Ids of up to limit pending rows, in the store's query order, which the tests rely on being
  // oldest first.
  std::vector<int64_t> pendingIds(int64_t limit = 100) {
    std::vector<int64_t> ids;
    for (const auto& r : store_->queryPendingWithLimit(limit)) ids.push_back(r->recordId());
    return ids;
  }
  // Inserts all keys as one batch, so every row gets the same created-at.
  void insertKeys(const std::vector<std::string>& keys) {
    KavrelEventStore::Events batch;
    for (const auto& k : keys) batch.push_back(event(k));
    store_->insertBatch(batch);
  }
};

// The default constructor places the file under application support, switches it to WAL and
// creates the table with both indexes.
TEST_F(EventStoreTest, FreshInstallCreatesTheDefaultFileInWriteAheadLogMode) {
  auto store = KavrelEventStore::create();
  const auto expected =
      kavrel::platform::foundation::Paths::applicationSupport() / "KavrelAdSDK" / "kavrel_log_report.db";
  EXPECT_EQ(store->databaseHelper()->databasePath(), expected.string());
  ASSERT_TRUE(std::filesystem::exists(expected));
  RawDb raw(expected.string());
  EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
  // Sorting the names before group_concat gives one stable string for the table and its two
  // indexes.
  EXPECT_EQ(raw.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE "
                       "tbl_name='log_events' ORDER BY name)"),
            "idx_log_events_created_at,idx_log_events_status,log_events");
  // The connection waits for a competing writer instead of failing at once.
  sqlite3* db = store->databaseHelper()->database();
  // Queries the store's own connection, because busy_timeout is a per-connection setting and the
  // raw connection would report its own value.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_GE(sqlite3_column_int64(stmt, 0), 1000);
  sqlite3_finalize(stmt);
}

TEST_F(EventStoreTest, InsertStoresJsonTextsAndOneCreatedAtPerBatchInOrder) {
  // A fixed clock makes the created-at of every row checkable.
  env_.clock()->setNowMs(1'700'000'123'456);
  // Event b's params are an array; the store writes "{}" for any value that is not an object.
  store_->insertBatch({event("a", json::object(), {{"app", "x/y"}, {"n", 2}}), event("b", json::array({1})),
                       event("c", {{"k", "v"}})});
  const auto records = store_->queryPendingWithLimit(10);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->eventKey(), "a");
  EXPECT_EQ(records[1]->eventKey(), "b");
  EXPECT_EQ(records[2]->eventKey(), "c");
  EXPECT_EQ(json::parse(*records[0]->commonParams()), json({{"app", "x/y"}, {"n", 2}}));
  EXPECT_EQ(*records[0]->eventParams(), "{}");
  EXPECT_EQ(*records[1]->eventParams(), "{}");  // not an object
  EXPECT_EQ(*records[2]->eventParams(), R"({"k":"v"})");
  for (const auto& r : records) {
    EXPECT_EQ(r->createdAt(), 1'700'000'123'456);
    EXPECT_EQ(r->status(), KavrelEventStoreStatusPending);
    EXPECT_EQ(r->retryCount(), 0);
  }
  // Ids grow in insertion order within a batch.
  EXPECT_LT(records[0]->recordId(), records[1]->recordId());
  EXPECT_EQ(store_->queryPendingWithLimit(2).size(), 2u);
}

TEST_F(EventStoreTest, InvalidUtf8InParametersIsReplacedNotLost) {
  // The byte 0xFF is not valid UTF-8. The stored text keeps "ok" and puts the replacement
  // character U+FFFD (EF BF BD) in place of the bad byte, rather than dropping the field.
  store_->insertBatch({event("bad", {{"msg", std::string("ok\xff")}})});
  const auto records = store_->queryPendingWithLimit(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(json::parse(*records[0]->eventParams())["msg"], "ok\xEF\xBF\xBD");
}

// Consecutive events of a batch reuse the texts of the parts their maps share: every stored text must
// still be exactly what the serialiser writes for that map, also where JSON equality hides a difference
// in the text (1 and 1.0, 0.0 and -0.0, a nested change, a key added or removed, first or last).
TEST_F(EventStoreTest, EveryRowOfABatchHoldsTheSerialisersTextOfItsOwnMaps) {
  // Each entry below is either base itself or base with one key changed by with(). Neighbouring
  // rows therefore share most of their text, which is the case where reused text could go stale.
  const json base = {{"app", {{"id", "A1"}, {"v", 2}}}, {"d", 1}, {"s", "x"}, {"seq", 1}};
  auto with = [&](const char* key, json value) {
    json map = base;
    map[key] = std::move(value);
    return map;
  };
  json withoutKey = base;
  withoutKey.erase("d");
  json withoutLast = base;
  withoutLast.erase("seq");
  const std::vector<json> maps = {
      base,
      with("seq", 2),
      with("d", 1.0),
      with("d", 1.0),
      with("d", -0.0),
      with("d", 0.0),
      with("d", 1u),
      with("app", {{"id", "A1"}, {"v", 2.0}}),
      with("app", {{"id", "A2"}, {"v", 2}}),
      with("0", true),
      base,
      withoutLast,
      base,
      with("z", 1),
      withoutKey,
      json::object(),
      base,
      json::array({1}),
      with("s", std::string("bad\xff")),
      with("s", std::string("bad\xff")),
      with("s", "a/b\\c\"d\x01\x7f\u00e9 \t"),
      with("k\"\n\u00e9", "v"),
      with("d", INT64_MIN),
      with("d", UINT64_MAX),
      with("s", json::array({1, 2.5, nullptr, "t"})),
      with("s", json::array({1.0, 2.5, nullptr, "t"})),
      base,
  };
  KavrelEventStore::Events batch;
  // The same map serves as both common and event params, so both columns must match the same
  // expected text.
  for (const auto& map : maps) batch.push_back(event("k", map, map));
  store_->insertBatch(batch);

  const auto records = store_->queryPendingWithLimit(100);
  ASSERT_EQ(records.size(), maps.size());
  for (size_t i = 0; i < maps.size(); ++i) {
    // Non-empty objects must equal the serialiser's output exactly. The empty object and the array
    // row must both be stored as "{}".
    const std::string expected =
        maps[i].is_object() && !maps[i].empty() ? kavrel::platform::foundation::serializeJson(maps[i]) : "{}";
    // value_or makes a missing column show up as "<null>" instead of matching an expected text.
    EXPECT_EQ(records[i]->commonParams().value_or("<null>"), expected) << "row " << i;
    EXPECT_EQ(records[i]->eventParams().value_or("<null>"), expected) << "row " << i;
  }
}

// Limit of 5 rows. First o1,o2 go in at t, then o3..o5 at t+1, giving five rows. o1 is then marked
// uploading. Adding n1..n3 makes eight rows, so the three oldest ids (o1,o2,o3) are deleted even
// though o1 is uploading.
TEST_F(EventStoreTest, RowLimitDeletesOldestRowsOfAnyStatus) {
  // The default byte limit keeps the byte check out of the way, so only the row limit acts.
  store_->configureStorageLimitsWithMaxEventCount(5, KavrelEventStoreDefaultMaxDatabaseBytes);
  insertKeys({"o1", "o2"});
  // Advancing the clock gives each batch its own created-at.
  env_.clock()->advance(1);
  insertKeys({"o3", "o4", "o5"});
  store_->markUploadingWithIds({pendingIds(1)});  // o1 is uploading: still the oldest
  env_.clock()->advance(1);
  insertKeys({"n1", "n2", "n3"});
  EXPECT_EQ(raw_.scalar("SELECT group_concat(event_key) FROM (SELECT event_key FROM log_events ORDER BY id)"),
            "o4,o5,n1,n2,n3");
}

// pendingCountUpTo caps its answer at the given limit; a limit of 0 gives 0.
TEST_F(EventStoreTest, PendingCountStopsAtItsLimitAndIdGapsDeleteNothingUnderTheRowLimit) {
  insertKeys({"a", "b", "c", "d", "e"});
  EXPECT_EQ(store_->pendingCountUpTo(3), 3);
  EXPECT_EQ(store_->pendingCountUpTo(10), 5);
  EXPECT_EQ(store_->pendingCountUpTo(0), 0);
  store_->configureStorageLimitsWithMaxEventCount(5, KavrelEventStoreDefaultMaxDatabaseBytes);
  const auto ids = pendingIds();
  // b, c and d finish; a and e stay pending.
  store_->markSuccessWithIds({ids[1], ids[2], ids[3]});
  EXPECT_EQ(store_->pendingCountUpTo(10), 2);
  // Inserting f first removes the finished b, c and d, leaving a, e, f. That is three rows under
  // the limit of 5, even though ids a..f span six values. A limit measured by id span would
  // wrongly delete more.
  insertKeys({"f"});  // the finished rows go: three rows left whose ids span six
  EXPECT_EQ(raw_.scalar("SELECT group_concat(event_key) FROM (SELECT event_key FROM log_events ORDER BY id)"),
            "a,e,f");
}

TEST_F(EventStoreTest, ByteLimitDeletesOldestRowsInStepsUntilUnderTheLimit) {
  const std::string big(2000, 'x');
  // Six batches of 50 rows, each row carrying 2000 characters, one clock tick apart.
  for (int b = 0; b < 6; ++b) {
    KavrelEventStore::Events batch;
    for (int i = 0; i < 50; ++i) batch.push_back(event("k" + std::to_string(b), {{"big", big}}));
    store_->insertBatch(batch);
    env_.clock()->advance(1);
  }
  ASSERT_EQ(raw_.count(), 300);
  // Half the current size, so roughly half the rows must go.
  const int64_t limit = store_->activeDatabaseBytes() / 2;
  store_->configureStorageLimitsWithMaxEventCount(5000, limit);
  // The insert is what triggers the byte check.
  insertKeys({"last"});
  EXPECT_LE(store_->activeDatabaseBytes(), limit);
  const int64_t left = raw_.count();
  EXPECT_GT(left, 0);
  EXPECT_LT(left, 301);
  // Steps of at most 100 rows: what survives is the newest rows, within one step of the limit.
  EXPECT_EQ(raw_.count("event_key = 'last'"), 1);
  // With 301 rows and steps of at most 100, the store takes at most two steps before it falls
  // under half the bytes. At least 101 rows therefore remain.
  EXPECT_GE(left, 301 - 200);
}

TEST_F(EventStoreTest, MarksChangeStatusAndFinishedRowsWaitForTheNextInsert) {
  insertKeys({"a", "b", "c"});
  const auto ids = pendingIds();
  // The unknown id 999 is ignored without an error.
  store_->markUploadingWithIds({ids[0], ids[1], ids[2], 999});
  EXPECT_EQ(store_->pendingCount(), 0);
  store_->markSuccessWithIds({ids[0]});
  store_->markDeadWithIds({ids[1]});
  // Status codes seen here: 2 success, 3 dead, 1 uploading; the cleanup test shows 0 as pending.
  EXPECT_EQ(raw_.scalar("SELECT group_concat(status) FROM (SELECT status FROM log_events ORDER BY id)"),
            "2,3,1");
  // Finished rows still count until the next insert purges them.
  EXPECT_EQ(store_->totalCount(), 3);
  insertKeys({"d"});
  EXPECT_EQ(raw_.scalar("SELECT group_concat(event_key) FROM (SELECT event_key FROM log_events ORDER BY id)"),
            "c,d");
}

// Maximum 50 retries. at50 goes 50→51, which is beyond 50, so it becomes dead (3). at49 goes
// 49→50, which is not beyond, so it returns to pending (0). fresh goes 0→1 and stays pending. With
// a maximum of 0, fresh's next failure (1→2) makes it dead.
TEST_F(EventStoreTest, UploadFailureCountsRetriesAndMakesRowsDeadBeyondTheMaximum) {
  insertKeys({"at50", "at49", "fresh"});
  const auto ids = pendingIds();
  raw_.exec("UPDATE log_events SET retry_count = 50, status = 1 WHERE event_key = 'at50'");
  raw_.exec("UPDATE log_events SET retry_count = 49, status = 1 WHERE event_key = 'at49'");
  store_->handleUploadFailureWithIds(ids, 50);
  EXPECT_EQ(raw_.rows("SELECT status, retry_count FROM log_events ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"3", "51"}, {"0", "50"}, {"0", "1"}}));

  store_->handleUploadFailureWithIds({ids[2]}, 0);
  EXPECT_EQ(raw_.scalar("SELECT status FROM log_events WHERE event_key = 'fresh'"), "3");
}

// "old" is made at t0 and the rest at t0+2d; cleanup runs at t0+8d with a 7-day expiry. "old" is 8
// days old and is deleted. The others are 6 days old: done and dead go because they are finished,
// and uploading returns to pending.
TEST_F(EventStoreTest, InitCleanupDeletesFinishedAndExpiredRowsAndRecoversUploading) {
  insertKeys({"old"});
  env_.clock()->advance(2 * kDayMs);
  insertKeys({"recent", "done", "dead", "uploading"});
  env_.clock()->advance(6 * kDayMs);
  raw_.exec("UPDATE log_events SET status = 2 WHERE event_key = 'done'");
  raw_.exec("UPDATE log_events SET status = 3 WHERE event_key = 'dead'");
  raw_.exec("UPDATE log_events SET status = 1 WHERE event_key = 'uploading'");
  store_->performInitCleanupWithDataExpireMs(604'800'000);
  EXPECT_EQ(raw_.rows("SELECT event_key, status FROM log_events ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"recent", "0"}, {"uploading", "0"}}));
}

TEST_F(EventStoreTest, FailingInsertRollsBackTheWholeBatchAndTheNextBatchWorks) {
  // The trigger aborts only the insert of "boom", in the middle of the batch.
  raw_.exec(
      "CREATE TRIGGER boom BEFORE INSERT ON log_events WHEN NEW.event_key = 'boom' "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  try {
    insertKeys({"a", "boom", "c"});
    FAIL() << "expected a failure";
  } catch (const KavrelException& e) {
    // The reason is the fixed prefix followed by SQLite's error text.
    EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
    EXPECT_EQ(e.reason(), "insert event failed: injected");
  }
  // No rows are left, so a's insert was rolled back with the batch. The next batch succeeding
  // shows no transaction was left open.
  EXPECT_EQ(raw_.count(), 0);
  insertKeys({"d", "e"});
  EXPECT_EQ(raw_.count(), 2);
}

TEST_F(EventStoreTest, FailingStatusUpdateKeepsEveryRowAsBefore) {
  insertKeys({"a", "b"});
  const auto ids = pendingIds();
  store_->markUploadingWithIds(ids);
  // Only b's change to success is aborted, yet a's change in the same call must be undone too.
  raw_.exec(
      "CREATE TRIGGER nope BEFORE UPDATE OF status ON log_events WHEN NEW.status = 2 AND OLD.event_key = 'b' "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_THROW(store_->markSuccessWithIds(ids), KavrelException);
  EXPECT_EQ(raw_.count("status = 1"), 2);
}

TEST_F(EventStoreTest, ClosedStoreReopensOnNextUseButZeroLimitQueryDoesNotOpen) {
  insertKeys({"a"});
  store_->close();
  EXPECT_FALSE(store_->databaseHelper()->isOpen());
  // A zero limit returns empty before touching the connection, so the store stays closed.
  EXPECT_TRUE(store_->queryPendingWithLimit(0).empty());
  EXPECT_FALSE(store_->databaseHelper()->isOpen());
  // Any other use reopens the connection, and the row written before close is still there.
  EXPECT_EQ(store_->pendingCount(), 1);
  EXPECT_TRUE(store_->databaseHelper()->isOpen());
}

// Statements are prepared once per connection: every statement alive on the connection is one the helper
// keeps (none leaks), repeating operations adds none, and closing finalises them all.
TEST_F(EventStoreTest, StatementsAreKeptPerConnectionAndFinalisedWhenItCloses) {
  const auto& helper = store_->databaseHelper();
  // Walks every statement SQLite still holds prepared on the store's current connection.
  auto liveStatements = [&] {
    size_t n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(helper->database(), nullptr); s != nullptr;
         s = sqlite3_next_stmt(helper->database(), s)) {
      ++n;
    }
    return n;
  };
  // Each round trip uses insert, mark, failure handling and cleanup. The failure puts the rows
  // back to pending with retry 1. The one-day expiry keeps the freshly made rows, so pending grows
  // by two each time.
  auto roundTrip = [&] {
    insertKeys({"a", "b"});
    store_->markUploadingWithIds(pendingIds());
    store_->handleUploadFailureWithIds(pendingIds(), 50);
    store_->performInitCleanupWithDataExpireMs(kDayMs);
    EXPECT_GE(store_->pendingCount(), 2);
  };
  roundTrip();
  const size_t kept = helper->keptStatementCount();
  // At least eight distinct statements are kept after one round trip.
  EXPECT_GE(kept, 8u);
  EXPECT_EQ(liveStatements(), kept);
  roundTrip();
  EXPECT_EQ(helper->keptStatementCount(), kept);
  EXPECT_EQ(liveStatements(), kept);

  store_->close();
  // Closing empties the helper's statement cache.
  EXPECT_EQ(helper->keptStatementCount(), 0u);
  roundTrip();  // prepared again on the new connection
  EXPECT_EQ(liveStatements(), helper->keptStatementCount());
  // Three round trips × 2 rows = 6, all pending and newer than the expiry.
  EXPECT_EQ(raw_.count(), 6);  // three round trips, every row pending again after its failure
}

TEST_F(EventStoreTest, ProgrammingErrorsAndUnopenableDatabasesThrowTheirTexts) {
  // Returns "name/reason" of a thrown KavrelException, or "no exception" if the call returns.
  auto reasonOf = [](const std::function<void()>& fn) {
    try {
      fn();
    } catch (const KavrelException& e) {
      return e.name() + "/" + e.reason();
    }
    return std::string("no exception");
  };
  EXPECT_EQ(reasonOf([] { KavrelEventStore::createWithDatabaseHelper(nullptr); }),
            "NSInvalidArgumentException/databaseHelper is required");
  EXPECT_EQ(reasonOf([] { KavrelEventStore::createWithDatabasePath(""); }),
            "NSInvalidArgumentException/databasePath is required");
  EXPECT_EQ(reasonOf([&] { store_->configureStorageLimitsWithMaxEventCount(0, 1); }),
            "NSInvalidArgumentException/maxEventCount must be > 0");
  EXPECT_EQ(reasonOf([&] { store_->configureStorageLimitsWithMaxEventCount(1, 0); }),
            "NSInvalidArgumentException/maxDatabaseBytes must be > 0");
  const auto dir = env_.dataRoot() / "a-directory";
  std::filesystem::create_directories(dir);
  // A directory cannot be opened as a database. Only the prefix is checked, since SQLite's own
  // message follows it.
  EXPECT_EQ(reasonOf([&] {
              KavrelEventStore::createWithDatabasePath(dir.string());
            }).rfind("NSInternalInconsistencyException/open event database failed: ", 0),
            0u);
}

TEST_F(EventStoreTest, TwoConnectionsWritingAtOnceWaitForEachOtherInsteadOfLosingBatches) {
  // A re-initialised pipeline opens a second connection while the old one may still be writing.
  auto second = KavrelEventStore::createWithDatabasePath(path_);
  // Each writer inserts 20 batches of 20 rows, 400 per key. The busy timeout makes each connection
  // wait for the other's write lock, so neither batch is lost.
  auto writer = [](std::shared_ptr<KavrelEventStore> store, const std::string& key) {
    for (int b = 0; b < 20; ++b) {
      KavrelEventStore::Events batch;
      for (int i = 0; i < 20; ++i) batch.push_back(event(key));
      store->insertBatch(batch);
    }
  };
  std::thread t1(writer, store_, "one");
  std::thread t2(writer, second, "two");
  t1.join();
  t2.join();
  EXPECT_EQ(raw_.count("event_key = 'one'"), 400);
  EXPECT_EQ(raw_.count("event_key = 'two'"), 400);
}

// An event frees its maps innermost first for speed; a publisher's parameters may nest far deeper than
// any stack allows, so that must stop at a bounded depth and leave the rest to the JSON type.
TEST(LogEventTest, MapsNestedDeeperThanAnyStackAllowsAreFreedWhole) {
  // Depth 300,000, alternating arrays and objects, so freeing must handle both container kinds
  // past the bounded depth.
  constexpr int kDepth = 300'000;
  json deep = "leaf";
  for (int i = 0; i < kDepth; ++i) {
    json outer = i % 2 == 0 ? json::array() : json::object();
    if (outer.is_array()) {
      outer.push_back(std::move(deep));
    } else {
      outer["k"] = std::move(deep);
    }
    deep = std::move(outer);
  }
  json params = {{"flat", "v"}, {"nested", {{"a", {1, 2, {{"b", "c"}}}}}}};
  // The deep chain sits beside ordinary flat and nested members, which must stay intact.
  params["deep"] = std::move(deep);
  json common = {{"app_info", {{"app_id", "A1"}}}, {"seq", 1}};
  auto logEvent = KavrelLogEvent::create("E-deep", "k", common, std::move(params), 1);
  const json* inner = &logEvent->eventParams().at("deep");
  // Steps three levels into the chain, by index 0 for arrays and by key "k" for objects, to show
  // creation kept the nesting.
  for (int i = 0; i < 3; ++i) inner = inner->is_array() ? &inner->at(0) : &inner->at("k");
  EXPECT_TRUE(inner->is_structured());
  EXPECT_EQ(logEvent->eventParams().at("nested").dump(), R"({"a":[1,2,{"b":"c"}]})");
  EXPECT_EQ(logEvent->commonParams(), common);
  // Drops the last owner, which frees the whole chain.
  logEvent.reset();  // must neither overflow the stack nor leak (LeakSanitizer)
}

}  // namespace
