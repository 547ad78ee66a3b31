#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "Sources/Tracking/KavrelEventBuffer.h"
#include "Sources/Tracking/KavrelEventStore.h"
#include "Sources/Tracking/KavrelLogDbHelper.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using kavrel::test::RawDb;
using nlohmann::json;

class NoCommonParams : public KavrelEventBufferCommonParamsProvider {
 public:
  json commonParamsForEventBuffer(const std::shared_ptr<KavrelEventBuffer>&) override {
    return json::object();
  }
};

// The real store behind the real buffer, on a database whose size SQLite caps at will: the cap stands in
// for a disk that fills up and frees again.
class FullDiskTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::string path_ = (env_.dataRoot() / "db" / "log.db").string();
  std::shared_ptr<KavrelEventStore> store_ = KavrelEventStore::createWithDatabasePath(path_);
  std::shared_ptr<KavrelEventBuffer> buffer_ =
      KavrelEventBuffer::create(store_, std::make_shared<NoCommonParams>(), 1000, 0, nullptr, nullptr);

  void submit(const std::string& key, int count) {
    // Large parameters, so that every batch needs fresh pages.
    const json params = {{"payload", std::string(4000, 'x')}};
    for (int i = 0; i < count; ++i) buffer_->submitEventKey(key, params, i);
  }
  void flush() {
    bool done = false;
    buffer_->flushWithCompletion([&] { done = true; });
    env_.runUntilIdle();
    ASSERT_TRUE(done);
  }
  // Caps the database at its current size (`full`) or lifts the cap, on the store's own connection.
  void setDiskFull(bool full) {
    sqlite3* db = store_->databaseHelper()->database();
    ASSERT_NE(db, nullptr);
    const std::string sql = full ? "PRAGMA max_page_count = " + std::to_string(pageCount(db))
                                 : std::string("PRAGMA max_page_count = 1073741823");
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  static int64_t pageCount(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &stmt, nullptr);
    const int64_t pages = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return pages;
  }
};

TEST_F(FullDiskTest, ABatchRefusedByAFullDiskIsStoredOnceSpaceReturns) {
  submit("before", 5);
  flush();
  RawDb raw(path_);
  ASSERT_EQ(raw.count(), 5);

  setDiskFull(true);
  submit("during", 5);
  flush();
  EXPECT_EQ(raw.count(), 5);  // the failed transaction took no committed row with it
  submit("during", 3);
  flush();  // still full: the kept batch and the new events wait together
  EXPECT_EQ(raw.count(), 5);

  setDiskFull(false);
  submit("after", 2);
  flush();
  EXPECT_EQ(raw.count("event_key = 'before'"), 5);
  EXPECT_EQ(raw.count("event_key = 'during'"), 8);
  EXPECT_EQ(raw.count("event_key = 'after'"), 2);
  EXPECT_EQ(buffer_->droppedEventCount(), 0);
  // In submission order: the kept events went in ahead of the later ones.
  EXPECT_EQ(raw.scalar("SELECT event_key FROM log_events ORDER BY id LIMIT 1 OFFSET 12"), "during");
  EXPECT_EQ(raw.scalar("SELECT event_key FROM log_events ORDER BY id LIMIT 1 OFFSET 13"), "after");
}

}  // namespace
