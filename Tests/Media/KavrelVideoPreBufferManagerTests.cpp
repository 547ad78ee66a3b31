/*
 * Tests of the video pre-buffer manager, run against a fake fetcher that records each request and
 * lets the test finish it by hand. A prefetch turns a task key, a URL and a byte count into one
 * ranged GET. Its completion writes the first bytes to a file named from the key and URL, or
 * writes nothing on failure, cancellation or a late answer. The tests check refused input, request
 * shape, file naming and mode, how a key replaces its own task, cancellation, redacted warning
 * logs and the lazily made shared manager.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Net/URLRequest.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelVideoPlayerConfig.h"
#include "Sources/Media/KavrelVideoPreBufferManager.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;
namespace net = kavrel::platform::net;
using Error = kavrel::platform::foundation::Error;

// The query part must never reach the log: the warning test expects everything after the host to
// be shown as "<redacted>".
constexpr const char* kUrl = "https://cdn.kavrel.example/v/ad.mp4?sig=secret";

// A task whose cancel() only counts calls, so a test can check that the manager cancelled it
// exactly once.
class FakeTask final : public KavrelVideoPreBufferTask {
 public:
  // Each call increments `cancels`.
  void cancel() override { ++cancels; }
  int cancels = 0;
};

// Records each fetch; the test completes it.
struct FakeFetcher {
  // One captured fetch: the request the manager built, the completion it handed over, and the task
  // returned for it.
  struct Call {
    net::URLRequest request;
    KavrelVideoPreBufferManager::FetchCompletion completion;
    std::shared_ptr<FakeTask> task;
  };
  std::vector<Call> calls;
  // Runs inside the fetch, after the call is recorded but before the task is returned, so a test
  // can act while the manager is still waiting on the fetcher.
  std::function<void()> duringFetch;

  KavrelVideoPreBufferManager::Fetcher fetcher() {
    // The lambda captures `this`, so the FakeFetcher must outlive every manager built from it.
    return [this](const net::URLRequest& request, KavrelVideoPreBufferManager::FetchCompletion completion) {
      auto task = std::make_shared<FakeTask>();
      calls.push_back({request, std::move(completion), task});
      if (duringFetch) duringFetch();
      return task;
    };
  }
};

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads the whole file as bytes, with no text-mode translation.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KavrelVideoPreBufferManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<KavrelVideoPreBufferManager> makeManager() {
    // An empty first argument and the fake fetcher. The cache directory it reports is still the
    // default one under the caches path.
    return KavrelVideoPreBufferManager::create({}, fake_.fetcher());
  }
  // The warnings written in debug mode.
  void captureLog() {
    // Debug mode must be on for warnings to reach the handler at all.
    KavrelLogger::setDebugMode(true);
    KavrelLogger::setOutputHandler([this](int64_t level, const std::string&, const std::string& message) {
      // Only warnings are kept. Other levels are dropped so the expected list stays exact.
      if (level == KavrelLogger::kLevelWarn) warnings_.push_back(message);
    });
  }

  TestEnvironment env_;
  FakeFetcher fake_;
  std::vector<std::string> warnings_;
};

TEST_F(KavrelVideoPreBufferManagerTest, RefusesWhatCannotBePrefetched) {
  auto manager = makeManager();
  struct Case {
    const char* key;
    const char* url;
    int64_t bytes;
  };
  const Case cases[] = {
      {"k", kUrl, 0}, {"k", kUrl, -5}, {"", kUrl, 10}, {"k", "", 10}, {"k", "https://a b/c", 10}};
  for (const auto& c : cases) manager->prefetchWithTaskKey(c.key, c.url, c.bytes);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(manager->taskCountForTesting(), 0u);
  // An empty key or URL has no cache path, while valid input gets a path even before anything is
  // written.
  EXPECT_FALSE(manager->cachedFileURLForTaskKey("", kUrl));
  EXPECT_FALSE(manager->cachedFileURLForTaskKey("k", ""));
}

TEST_F(KavrelVideoPreBufferManagerTest, AsksForTheFirstBytesWithTheReadTimeout) {
  auto manager = makeManager();
  EXPECT_EQ(manager->cacheDirectory(), platform::foundation::Paths::caches() / "kavrel_video_prebuffer");
  EXPECT_TRUE(fs::is_directory(manager->cacheDirectory()));
  // A single byte is asked for as the inclusive range 0-0. Later, 51200 bytes become 0-51199.
  manager->prefetchWithTaskKey("k", kUrl, 1);
  // The default config is read at each prefetch, not when the manager is made, so only the second
  // request sees the new timeout.
  KavrelVideoPlayerConfig::setDefaultConfig(
      KavrelVideoPlayerConfig::builder()->withReadTimeoutMs(400)->build());
  manager->prefetchWithTaskKey("k2", kUrl, 51200);
  ASSERT_EQ(fake_.calls.size(), 2u);
  const auto& first = fake_.calls[0].request;
  EXPECT_EQ(first.url, kUrl);
  EXPECT_EQ(first.httpMethod, "GET");
  EXPECT_EQ(first.valueForHTTPHeaderField("Range"), "bytes=0-0");
  // The timeout is in seconds: the default 15000 ms gives 15, and 400 ms gives 1 rather than 0.
  EXPECT_EQ(first.timeoutInterval, 15);
  EXPECT_EQ(fake_.calls[1].request.valueForHTTPHeaderField("Range"), "bytes=0-51199");
  EXPECT_EQ(fake_.calls[1].request.timeoutInterval, 1);
  EXPECT_EQ(manager->taskCountForTesting(), 2u);
}

TEST_F(KavrelVideoPreBufferManagerTest, WritesAtMostTheRequestedBytesToTheKeyedFile) {
  auto manager = makeManager();
  manager->prefetchWithTaskKey("ad-1", kUrl, 4);
  // Ten bytes arrive for a 4-byte prefetch, and only the first four are written.
  fake_.calls[0].completion(bytes("0123456789"), std::nullopt);
  const fs::path expected =
      manager->cacheDirectory() / (platform::crypto::md5Hex(std::string("ad-1|") + kUrl) + ".part");
  EXPECT_EQ(manager->cachedFileURLForTaskKey("ad-1", kUrl), expected);
  EXPECT_EQ(contents(expected), "0123");
  struct stat info {};
  ASSERT_EQ(::stat(expected.c_str(), &info), 0);
  // The cached file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A finished task is removed from the map.
  EXPECT_EQ(manager->taskCountForTesting(), 0u);

  // The same URL under another key is another file.
  manager->prefetchWithTaskKey("ad-2", kUrl, 100);
  fake_.calls[1].completion(bytes("abc"), std::nullopt);
  EXPECT_EQ(contents(*manager->cachedFileURLForTaskKey("ad-2", kUrl)), "abc");
  // Writing ad-2 leaves ad-1's file unchanged.
  EXPECT_EQ(contents(expected), "0123");
}

TEST_F(KavrelVideoPreBufferManagerTest, ANewPrefetchOfTheKeyCancelsTheOldOne) {
  auto manager = makeManager();
  manager->prefetchWithTaskKey("slot", "https://cdn.kavrel.example/first.mp4", 8);
  manager->prefetchWithTaskKey("slot", "https://cdn.kavrel.example/second.mp4", 8);
  // The old task for the key is cancelled when the new prefetch replaces it, and the map keeps one
  // entry per key.
  EXPECT_EQ(fake_.calls[0].task->cancels, 1);
  EXPECT_EQ(manager->taskCountForTesting(), 1u);
  fake_.calls[0].completion(bytes("first"), std::nullopt);  // arrives anyway: dropped
  fake_.calls[1].completion(bytes("second"), std::nullopt);
  // The replaced task's answer still arrives, but it is dropped and its file is never written.
  EXPECT_FALSE(fs::exists(*manager->cachedFileURLForTaskKey("slot", "https://cdn.kavrel.example/first.mp4")));
  EXPECT_EQ(contents(*manager->cachedFileURLForTaskKey("slot", "https://cdn.kavrel.example/second.mp4")),
            "second");
}

TEST_F(KavrelVideoPreBufferManagerTest, ACancelWhileTheFetchStartsStopsItsTask) {
  auto manager = makeManager();
  // The cancel runs before the fetcher returns the task, so no task is stored yet for "k". The
  // manager still has to cancel the task once it gets it.
  fake_.duringFetch = [&] { manager->cancel("k"); };
  manager->prefetchWithTaskKey("k", kUrl, 8);
  EXPECT_EQ(fake_.calls[0].task->cancels, 1);
  EXPECT_EQ(manager->taskCountForTesting(), 0u);
  fake_.calls[0].completion(bytes("late"), std::nullopt);
  // The late answer of the cancelled fetch writes nothing.
  EXPECT_FALSE(fs::exists(*manager->cachedFileURLForTaskKey("k", kUrl)));
}

TEST_F(KavrelVideoPreBufferManagerTest, FailuresWriteNothingAndOnlyRealOnesAreLogged) {
  captureLog();
  auto manager = makeManager();
  manager->prefetchWithTaskKey("a", kUrl, 8);
  manager->prefetchWithTaskKey("b", kUrl, 8);
  manager->prefetchWithTaskKey("c", kUrl, 8);
  manager->prefetchWithTaskKey("d", kUrl, 8);
  warnings_.clear();
  // A cancellation error writes nothing and logs nothing, and so does not appear in the expected
  // warnings.
  fake_.calls[0].completion({}, Error{"NSURLErrorDomain", -999, "cancelled", {}});
  // Partial data that comes with an error is discarded, not written.
  fake_.calls[1].completion(bytes("partial"),
                            Error{"NSURLErrorDomain", -1005, "The network connection was lost.", {}});
  fake_.calls[2].completion(
      {}, Error{KavrelVideoPreBufferErrorDomain, 404, "The server answered with HTTP status 404.", {}});
  // No data and no error is still a failure: it logs with an empty error text.
  fake_.calls[3].completion({}, std::nullopt);
  for (const char* key : {"a", "b", "c", "d"})
    EXPECT_FALSE(fs::exists(*manager->cachedFileURLForTaskKey(key, kUrl)));
  EXPECT_EQ(warnings_,
            (std::vector<std::string>{
                "prefetch failed, taskKey=b, url=https://cdn.kavrel.example/<redacted>, error=The network "
                "connection was lost.",
                "prefetch failed, taskKey=c, url=https://cdn.kavrel.example/<redacted>, error=The server "
                "answered with HTTP status 404.",
                "prefetch failed, taskKey=d, url=https://cdn.kavrel.example/<redacted>, error=",
            }));
}

TEST_F(KavrelVideoPreBufferManagerTest, CancelAllStopsEveryTaskAndLateAnswersAreDropped) {
  auto manager = makeManager();
  manager->prefetchWithTaskKey("a", kUrl, 8);
  manager->prefetchWithTaskKey("b", kUrl, 8);
  // Cancelling an unknown key does nothing and must not disturb the other tasks.
  manager->cancel("unknown");
  manager->cancelAll();
  EXPECT_EQ(fake_.calls[0].task->cancels, 1);
  EXPECT_EQ(fake_.calls[1].task->cancels, 1);
  EXPECT_EQ(manager->taskCountForTesting(), 0u);
  fake_.calls[0].completion(bytes("x"), std::nullopt);
  EXPECT_FALSE(fs::exists(*manager->cachedFileURLForTaskKey("a", kUrl)));

  // A completion after the manager is gone does nothing.
  manager->prefetchWithTaskKey("c", kUrl, 8);
  auto completion = fake_.calls[2].completion;
  const fs::path path = *manager->cachedFileURLForTaskKey("c", kUrl);
  manager.reset();
  // This completion outlived the manager and writes no file.
  completion(bytes("x"), std::nullopt);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(KavrelVideoPreBufferManagerTest, SharedManagerIsMadeOnceAndOnlyWhenAskedFor) {
  // Cancelling when no shared manager exists must not create one, nor its cache directory.
  KavrelVideoPreBufferManager::cancelAllIfCreated();
  EXPECT_FALSE(fs::exists(KavrelVideoPreBufferManager::defaultCacheDirectory()));
  auto shared = KavrelVideoPreBufferManager::sharedManager();
  // Each call returns the same instance, and the first call creates the directory.
  EXPECT_EQ(shared, KavrelVideoPreBufferManager::sharedManager());
  EXPECT_TRUE(fs::exists(KavrelVideoPreBufferManager::defaultCacheDirectory()));
}

}  // namespace
}  // namespace kavrel::test
