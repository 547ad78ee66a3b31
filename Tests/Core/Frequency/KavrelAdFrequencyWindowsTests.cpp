/*
 * Checks that the frequency manager's minute, hour, day, week and month window starts follow the
 * local calendar rather than fixed-length arithmetic. A table of instants is fed through all five
 * StartForTimestampMs methods. It covers minute and hour edges, Sunday-based weeks, the year end,
 * both daylight-saving changes and an instant before 1970. Two further tests check that the 23-
 * and 25-hour changeover days keep their real length, and that the extreme int64_t inputs give a
 * start near the input instead of wrapping.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "Core/Frequency/FrequencyTestSupport.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using kavrel::test::localMs;

// CTest runs every suite with TZ=Europe/Berlin: summer time from 2024-03-31 02:00 (+1 → +2) to
// 2024-10-27 03:00 (+2 → +1).
struct WindowCase {
  // Row label handed to SCOPED_TRACE so a failing expectation names its row.
  const char* name;
  // The instant under test. In every row the trailing argument of localMs picks the offset, 2 in
  // summer time and 1 in winter time, and that argument is all that tells the two 02:30 rows of
  // the fall-back day apart.
  int64_t timestampMs;
  int64_t minuteStart;
  int64_t hourStart;
  // Four-argument localMs calls give local midnight of that date, which is what day, week and
  // month starts are compared with.
  int64_t dayStart;
  // Weeks start on Sunday at local midnight: Wednesday 2024-06-12 maps to Sunday 2024-06-09,
  // Friday 2024-03-01 maps to Sunday 2024-02-25 across the month edge, and Sunday 2023-12-31 is
  // its own week start.
  int64_t weekStart;
  int64_t monthStart;
};

// env_ is declared before manager_, so the test environment exists when create() runs and, with
// members destroyed in reverse order, outlives the manager.
class FrequencyWindowsTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::shared_ptr<KavrelAdFrequencyManager> manager_ = KavrelAdFrequencyManager::create();
};

// Worked example for the -500 row: flooring the second gives -1000 ms, 23:59:59 UTC on 1969-12-31,
// which at offset 1 is 00:59:59 on 1970-01-01. So the minute starts at 00:59 and the day and month
// are 1970-01-01, while the week goes back to Sunday 1969-12-28. Truncating toward zero would give
// 0 ms, 01:00, instead.
TEST_F(FrequencyWindowsTest, WindowStartsFollowTheLocalCalendar) {
  // A start keeps the offset that was in force at the start itself, not at the instant. In the
  // spring-change week, Wednesday 2024-04-03 is in summer time, but its week began at midnight
  // 2024-03-31 at offset 1. On the fall-back day, both 02:30 rows share the day start at offset 2.
  const std::vector<WindowCase> cases = {
      {"summer wednesday 09:59:59.999", localMs(2024, 6, 12, 9, 59, 59, 999, 2),
       localMs(2024, 6, 12, 9, 59, 0, 0, 2), localMs(2024, 6, 12, 9, 0, 0, 0, 2), localMs(2024, 6, 12, 2),
       localMs(2024, 6, 9, 2), localMs(2024, 6, 1, 2)},
      {"summer wednesday 10:00:00.000 starts a new minute and hour", localMs(2024, 6, 12, 10, 0, 0, 0, 2),
       localMs(2024, 6, 12, 10, 0, 0, 0, 2), localMs(2024, 6, 12, 10, 0, 0, 0, 2), localMs(2024, 6, 12, 2),
       localMs(2024, 6, 9, 2), localMs(2024, 6, 1, 2)},
      {"sunday is the first day of its week", localMs(2024, 8, 25, 0, 0, 0, 1, 2), localMs(2024, 8, 25, 2),
       localMs(2024, 8, 25, 2), localMs(2024, 8, 25, 2), localMs(2024, 8, 25, 2), localMs(2024, 8, 1, 2)},
      {"saturday belongs to the week of the sunday before", localMs(2024, 8, 31, 23, 59, 59, 999, 2),
       localMs(2024, 8, 31, 23, 59, 0, 0, 2), localMs(2024, 8, 31, 23, 0, 0, 0, 2), localMs(2024, 8, 31, 2),
       localMs(2024, 8, 25, 2), localMs(2024, 8, 1, 2)},
      {"week running back into the previous month", localMs(2024, 3, 1, 12, 0, 0, 0, 1),
       localMs(2024, 3, 1, 12, 0, 0, 0, 1), localMs(2024, 3, 1, 12, 0, 0, 0, 1), localMs(2024, 3, 1, 1),
       localMs(2024, 2, 25, 1), localMs(2024, 3, 1, 1)},
      {"last millisecond of the year", localMs(2023, 12, 31, 23, 59, 59, 999, 1),
       localMs(2023, 12, 31, 23, 59, 0, 0, 1), localMs(2023, 12, 31, 23, 0, 0, 0, 1),
       localMs(2023, 12, 31, 1), localMs(2023, 12, 31, 1), localMs(2023, 12, 1, 1)},
      // Spring forward: 02:00 CET becomes 03:00 CEST; the day has 23 hours and starts at midnight CET.
      {"last instant before the spring change", localMs(2024, 3, 31, 1, 59, 59, 999, 1),
       localMs(2024, 3, 31, 1, 59, 0, 0, 1), localMs(2024, 3, 31, 1, 0, 0, 0, 1), localMs(2024, 3, 31, 1),
       localMs(2024, 3, 31, 1), localMs(2024, 3, 1, 1)},
      {"first instant after the spring change", localMs(2024, 3, 31, 3, 0, 0, 0, 2),
       localMs(2024, 3, 31, 3, 0, 0, 0, 2), localMs(2024, 3, 31, 3, 0, 0, 0, 2), localMs(2024, 3, 31, 1),
       localMs(2024, 3, 31, 1), localMs(2024, 3, 1, 1)},
      {"week holding the spring change", localMs(2024, 4, 3, 9, 0, 0, 0, 2),
       localMs(2024, 4, 3, 9, 0, 0, 0, 2), localMs(2024, 4, 3, 9, 0, 0, 0, 2), localMs(2024, 4, 3, 2),
       localMs(2024, 3, 31, 1), localMs(2024, 4, 1, 2)},
      // Fall back: 03:00 CEST becomes 02:00 CET, so 02:00-03:00 happens twice and the day has 25 hours.
      {"02:30 summer time on the fall-back day", localMs(2024, 10, 27, 2, 30, 0, 0, 2),
       localMs(2024, 10, 27, 2, 30, 0, 0, 2), localMs(2024, 10, 27, 2, 0, 0, 0, 2), localMs(2024, 10, 27, 2),
       localMs(2024, 10, 27, 2), localMs(2024, 10, 1, 2)},
      {"the repeated 02:30, winter time", localMs(2024, 10, 27, 2, 30, 0, 0, 1),
       localMs(2024, 10, 27, 2, 30, 0, 0, 1), localMs(2024, 10, 27, 2, 0, 0, 0, 1), localMs(2024, 10, 27, 2),
       localMs(2024, 10, 27, 2), localMs(2024, 10, 1, 2)},
      {"the 25th hour of the fall-back day", localMs(2024, 10, 27, 23, 59, 59, 999, 1),
       localMs(2024, 10, 27, 23, 59, 0, 0, 1), localMs(2024, 10, 27, 23, 0, 0, 0, 1),
       localMs(2024, 10, 27, 2), localMs(2024, 10, 27, 2), localMs(2024, 10, 1, 2)},
      // Before 1970 the second is floored, not truncated toward zero.
      {"half a second before the epoch", -500, localMs(1970, 1, 1, 0, 59, 0, 0, 1),
       localMs(1970, 1, 1, 0, 0, 0, 0, 1), localMs(1970, 1, 1, 1), localMs(1969, 12, 28, 1),
       localMs(1970, 1, 1, 1)},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ keeps the loop running after a mismatch, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manager_->minuteStartForTimestampMs(c.timestampMs), c.minuteStart);
    EXPECT_EQ(manager_->hourStartForTimestampMs(c.timestampMs), c.hourStart);
    EXPECT_EQ(manager_->dayStartForTimestampMs(c.timestampMs), c.dayStart);
    EXPECT_EQ(manager_->weekStartForTimestampMs(c.timestampMs), c.weekStart);
    EXPECT_EQ(manager_->monthStartForTimestampMs(c.timestampMs), c.monthStart);
  }
}

// Subtracting a day start from the next day's start fails if days are taken as a fixed 86 400 000
// ms.
TEST_F(FrequencyWindowsTest, DaylightSavingDaysKeepTheirRealLength) {
  const int64_t springDay = localMs(2024, 3, 31, 1);
  const int64_t fallDay = localMs(2024, 10, 27, 2);
  // From midnight 2024-03-31 at offset 1 to midnight 2024-04-01 at offset 2 is 24 h minus the
  // skipped hour, 23 × 3 600 000 ms. The fall-back day gains its repeated hour, 25 h.
  EXPECT_EQ(manager_->dayStartForTimestampMs(localMs(2024, 4, 1, 0, 0, 0, 0, 2)) - springDay, 23 * 3'600'000);
  EXPECT_EQ(manager_->dayStartForTimestampMs(localMs(2024, 10, 28, 0, 0, 0, 0, 1)) - fallDay, 25 * 3'600'000);
}

TEST_F(FrequencyWindowsTest, ExtremeTimesGiveANearbyStartWithoutOverflow) {
  // 32 days is longer than any calendar month, so every window start, the month's included, must
  // lie within this distance of the input.
  constexpr int64_t kMonthMs = 32LL * 86'400'000;
  const int64_t latest = std::numeric_limits<int64_t>::max();
  const int64_t earliest = std::numeric_limits<int64_t>::min();
  for (int64_t start :
       {manager_->minuteStartForTimestampMs(latest), manager_->hourStartForTimestampMs(latest),
        manager_->dayStartForTimestampMs(latest), manager_->weekStartForTimestampMs(latest),
        manager_->monthStartForTimestampMs(latest)}) {
    // A start that wrapped during its arithmetic would fall far below max(). No start can exceed
    // max(), so only the lower bound needs checking.
    EXPECT_GE(start, latest - kMonthMs);
  }
  for (int64_t start :
       {manager_->minuteStartForTimestampMs(earliest), manager_->hourStartForTimestampMs(earliest),
        manager_->dayStartForTimestampMs(earliest), manager_->weekStartForTimestampMs(earliest),
        manager_->monthStartForTimestampMs(earliest)}) {
    // Mirror of the check above: a wrapped result near min() would jump to a large positive value.
    EXPECT_LE(start, earliest + kMonthMs);
  }
}

}  // namespace
