#pragma once

#include <filesystem>
#include <memory>

#include "Platform/Dispatch/Clock.h"

namespace kavrel::test {

// The first member of every unit-test fixture. It installs a ManualClock, binds the main queue to the
// test's thread with nothing pending, points the data root at a fresh temporary directory, and on
// destruction drains nothing, drops pending main-queue work, runs every registered singleton reset and
// removes the directory.
class TestEnvironment {
 public:
  struct Options {
    bool manualClock = true;
  };
  TestEnvironment();
  explicit TestEnvironment(Options options);
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  // The installed manual clock (null with `manualClock = false`).
  platform::dispatch::ManualClock* clock() const { return clock_.get(); }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }

  // Pumping shortcuts of the main queue.
  size_t runUntilIdle();
  void advanceBy(int64_t ms);

 private:
  std::shared_ptr<platform::dispatch::ManualClock> clock_;
  std::filesystem::path dataRoot_;
};

}  // namespace kavrel::test
