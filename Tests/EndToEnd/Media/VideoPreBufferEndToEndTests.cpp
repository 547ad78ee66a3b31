/*
 * Checks the video pre-buffer manager end to end: it must keep the first requested bytes of a
 * video in a cache file, replace an earlier prefetch on the same task key, and write nothing for
 * failed answers. The fixture registers the media routes on the reference server. It then wraps
 * the manager's default fetcher so that `finished_` rises only after the manager's own completion
 * has run. Each test starts prefetches, pumps the main queue through `waitForFinished`, and reads
 * the file that `cachedFileURLForTaskKey` names for a key and URL.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/Dispatch/MainQueue.h"
#include "Sources/Media/KavrelVideoPreBufferManager.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/MediaEndpoint.h"

namespace kavrel::test {
namespace {

namespace fs = std::filesystem;
using kavrel::platform::dispatch::MainQueue;
using kavrel::tools::MediaEndpoint;

// Reads the file as raw bytes. A missing file gives an empty string, because the unopened stream
// yields end-of-file at once.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pre-buffer's own fetcher against the reference server; `finished_` counts the prefetches whose
// completion (and so any file write) is over.
class VideoPreBufferEndToEndTest : public ::testing::Test {
 protected:
  VideoPreBufferEndToEndTest() {
    media_.registerRoutes(server_.server());
    auto fetcher = KavrelVideoPreBufferManager::defaultFetcher();
    manager_ = KavrelVideoPreBufferManager::create(
        {}, [this, fetcher](const platform::net::URLRequest& request,
                            KavrelVideoPreBufferManager::FetchCompletion completion) {
          // The counter is raised after `completion` returns, so once a test sees the count the
          // manager has finished with the data, including any file write. Counting first could let
          // a test read a half-written file.
          return fetcher(request, [this, completion](std::vector<uint8_t> data,
                                                     std::optional<platform::foundation::Error> error) {
            completion(std::move(data), std::move(error));
            ++finished_;
          });
        });
  }

  static std::string mediaURL(const std::string& path) {
    return AdServerFixture::url(AdServerFixture::kAdHost, path);
  }
  bool waitForFinished(int count) {
    // Pumps the main queue until `count` fetches have finished or 20,000 ms pass. It returns false
    // on time-out, and the callers' ASSERTs turn that into a failure.
    return MainQueue::shared().runUntil([&] { return finished_ >= count; }, 20'000);
  }
  fs::path fileFor(const std::string& key, const std::string& url) {
    // The optional is dereferenced unchecked, so the manager must name a path for the key and URL
    // even when no file exists; the tests then probe that path with `fs::exists`.
    return *manager_->cachedFileURLForTaskKey(key, url);
  }

  TestEnvironment env_;
  AdServerFixture server_;
  tools::MediaEndpoint media_;
  std::atomic<int> finished_{0};
  std::shared_ptr<KavrelVideoPreBufferManager> manager_;
};

TEST_F(VideoPreBufferEndToEndTest, KeepsTheFirstBytesOfARangeOrOfAWholeFileAnswer) {
  const std::string ranged = mediaURL(MediaEndpoint::kVideoPath);
  const std::string whole = mediaURL("/media/whole.mp4");
  media_.script("/media/whole.mp4", MediaEndpoint::Answer::wholeFileIgnoringRange());
  // A length of 1024 becomes an inclusive range of offsets 0 to 1023, as the Range header check
  // below shows.
  manager_->prefetchWithTaskKey("ranged", ranged, 1024);
  manager_->prefetchWithTaskKey("whole", whole, 1000);
  ASSERT_TRUE(waitForFinished(2));

  const auto requests = server_.server().requestsForPath(MediaEndpoint::kVideoPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Range"), "bytes=0-1023");
  EXPECT_EQ(contents(fileFor("ranged", ranged)), MediaEndpoint::movie().substr(0, 1024));
  // The server sent the whole movie with 200; the file keeps what was asked for.
  EXPECT_EQ(contents(fileFor("whole", whole)), MediaEndpoint::movie().substr(0, 1000));
  // Both finished prefetches have left the manager's task table.
  EXPECT_EQ(manager_->taskCountForTesting(), 0u);
}

TEST_F(VideoPreBufferEndToEndTest, ASecondPrefetchOfTheKeyCancelsTheFirst) {
  const std::string stalled = mediaURL("/media/stalled.mp4");
  const std::string other = mediaURL("/media/other.mp4");
  media_.script("/media/stalled.mp4", MediaEndpoint::Answer::stalledBodyAfter(100));
  manager_->prefetchWithTaskKey("slot", stalled, 4096);
  // Waits until the server holds the stalled request, so the second prefetch cancels a fetch in
  // flight and not one still unsent.
  ASSERT_TRUE(server_.server().waitForRequestCount(1, 20'000));
  manager_->prefetchWithTaskKey("slot", other, 4096);
  // Two completions are expected: the cancelled fetch and its replacement.
  ASSERT_TRUE(waitForFinished(2));
  EXPECT_FALSE(fs::exists(fileFor("slot", stalled)));
  EXPECT_EQ(contents(fileFor("slot", other)), MediaEndpoint::movie().substr(0, 4096));
}

TEST_F(VideoPreBufferEndToEndTest, AnswersOtherThan200Or206WriteNothing) {
  // 204 is a success status, but it is neither 200 nor 206, so it must also write nothing.
  const int statuses[] = {404, 500, 204};
  int started = 0;
  for (int status : statuses) {
    const std::string path = "/media/status-" + std::to_string(status) + ".mp4";
    media_.script(path, MediaEndpoint::Answer::fail(status));
    // Each path is its own task key, so the three prefetches never cancel one another.
    manager_->prefetchWithTaskKey(path, mediaURL(path), 512);
    ++started;
  }
  ASSERT_TRUE(waitForFinished(started));
  for (int status : statuses) {
    const std::string path = "/media/status-" + std::to_string(status) + ".mp4";
    EXPECT_FALSE(fs::exists(fileFor(path, mediaURL(path)))) << status;
  }
}

}  // namespace
}  // namespace kavrel::test
