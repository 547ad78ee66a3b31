#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Media/MediaEngine.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/Mp4Writer.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerItem.h"
#include "Support/Platform/LoopbackHttpPeer.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::media {
namespace {

namespace fnd = kavrel::platform::foundation;
namespace dispatch = kavrel::platform::dispatch;
using kavrel::test::LoopbackHttpPeer;
using Bytes = std::vector<uint8_t>;

// Timescale 1000, so ms(2999) is 2999/1000 seconds and compares exactly with the player's time.
MediaTime ms(int64_t value) { return MediaTime::make(value, 1000); }

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// holdAfter and closeAfter stay unset by default, which gives a plain complete answer.
LoopbackHttpPeer::Answer answer(int status, std::string body,
                                std::vector<std::pair<std::string, std::string>> headers = {},
                                std::optional<size_t> holdAfter = std::nullopt,
                                std::optional<size_t> closeAfter = std::nullopt) {
  LoopbackHttpPeer::Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(headers);
  a.holdAfter = holdAfter;
  a.closeAfter = closeAfter;
  return a;
}

// What an item reported, from whichever thread the engine used, waited for by pumping the main queue.
class ItemWatch {
 public:
  explicit ItemWatch(const std::shared_ptr<PlayerItem>& item) : item_(item) {
    tokens_.push_back(item->observeStatus(
        [this, weak = std::weak_ptr<PlayerItem>(item)](PlayerItemStatus status) {
          std::lock_guard lock(mutex_);
          statuses_.push_back(status);
          // Facts must be readable by the time the status says ready.
          if (auto i = weak.lock(); i && status == PlayerItemStatus::kReadyToPlay) {
            durationAtReady_ = i->duration();
          }
        },
        {.initial = true}));
    tokens_.push_back(item->observeLoadedTimeRanges(
        [this](const std::vector<TimeRange>& ranges) {
          std::lock_guard lock(mutex_);
          // Keeps only the end of the last range, in milliseconds; empty reports add nothing.
          if (!ranges.empty()) loadedEnds_.push_back(ranges.back().endNanoseconds() / 1'000'000);
        },
        {.initial = true}));
  }

  bool waitFor(PlayerItemStatus status) {
    // Succeeds once the latest reported status matches; 15'000 is the bound passed to runUntil.
    return dispatch::MainQueue::shared().runUntil([&] { return last() == status; }, 15'000);
  }
  bool waitForLoadedEnd(int64_t endMs) {
    return dispatch::MainQueue::shared().runUntil(
        [&] {
          std::lock_guard lock(mutex_);
          return !loadedEnds_.empty() && loadedEnds_.back() == endMs;
        },
        15'000);
  }
  PlayerItemStatus last() {
    std::lock_guard lock(mutex_);
    return statuses_.back();
  }
  std::vector<PlayerItemStatus> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<int64_t> loadedEnds() {
    std::lock_guard lock(mutex_);
    return loadedEnds_;
  }
  MediaTime durationAtReady() {
    std::lock_guard lock(mutex_);
    return durationAtReady_;
  }

 private:
  // Holds the item for as long as the watch lives; DestroyingTheItemStopsItsDownload drops the
  // watch before the item for this reason.
  std::shared_ptr<PlayerItem> item_;
  std::mutex mutex_;
  std::vector<PlayerItemStatus> statuses_;
  std::vector<int64_t> loadedEnds_;
  MediaTime durationAtReady_;
  // Declared last, so destroyed first: the tokens go before the mutex and lists their callbacks
  // write to.
  std::vector<PlayerItem::Token> tokens_;
};

// A loopback port nobody listens on.
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so bind lets the kernel choose a free port. Closing the socket leaves that
  // port with no listener.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// An item that must fail: where from, and the error's domain, code and a piece of its description.
struct FailureCase {
  const char* name;
  std::string url;
  std::string domain;
  int64_t code;
  std::string text;
  net::HTTPHeaderMap headers = {};
};

void expectFailure(const FailureCase& c) {
  auto item = PlayerItem::create(URLAsset::create(c.url, c.headers));
  ItemWatch watch(item);
  // Waits for kFailed; a status that never arrives ends this case through ASSERT.
  ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kFailed)) << c.name;
  const auto error = item->error();
  ASSERT_TRUE(error) << c.name;
  EXPECT_EQ(error->domain, c.domain) << c.name;
  EXPECT_EQ(error->code, c.code) << c.name << ": " << error->description;
  EXPECT_NE(error->description.find(c.text), std::string::npos) << c.name << ": " << error->description;
  const auto statuses = watch.statuses();  // the watch may have come after the failure
  // Failure must not follow a brief ready state: no kReadyToPlay may appear among the reports.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), PlayerItemStatus::kReadyToPlay), 0) << c.name;
}

class LinuxMediaEngineTest : public ::testing::Test {
 protected:
  // The Linux engine is the default: nothing is installed.
  std::string writeFile(const std::string& name, const Bytes& bytes) {
    // Files go under the test's data root, so each test starts without files from others.
    const auto path = env_.dataRoot() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  static std::shared_ptr<PlayerItem> itemFor(const std::string& url, net::HTTPHeaderMap headers = {}) {
    return PlayerItem::create(URLAsset::create(url, std::move(headers)));
  }

  kavrel::test::TestEnvironment env_;
};

TEST_F(LinuxMediaEngineTest, FileMoviesBecomeReadyWithTheirFacts) {
  struct Case {
    const char* name;
    Bytes file;
    int64_t durationMs;
    ui::Size size;
  };
  const std::vector<Case> cases = {
      {"fast start", makeMinimalMp4(3000, 640, 360, false), 3000, {640, 360}},
      {"movie box last", makeMinimalMp4(4500, 1280, 720, true, 1 << 20), 4500, {1280, 720}},
      {"rotated", makeMinimalMp4(2000, 640, 360, false, 512, true), 2000, {360, 640}},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    // Spaces become hyphens so the case name can serve as a file name.
    std::replace(name.begin(), name.end(), ' ', '-');
    const std::string path = writeFile(name + ".mp4", c.file);
    auto item = itemFor("file://" + path);
    ItemWatch watch(item);
    ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay)) << c.name;
    // The duration was read inside the status callback at kReadyToPlay, so it was already set when
    // ready was reported.
    EXPECT_EQ(watch.durationAtReady(), ms(c.durationMs)) << c.name;
    EXPECT_EQ(item->presentationSize(), c.size) << c.name;
    // A local file is reported loaded to its full duration, starting at zero.
    ASSERT_TRUE(watch.waitForLoadedEnd(c.durationMs)) << c.name;
    EXPECT_EQ(item->loadedTimeRanges().front().start, MediaTime::zero()) << c.name;
    EXPECT_FALSE(item->error()) << c.name;
  }
  // "localhost" names this machine too.
  auto local = itemFor("file://localhost" + writeFile("local.mp4", makeMinimalMp4(1000, 8, 8, false)));
  ItemWatch watch(local);
  EXPECT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay));
}

TEST_F(LinuxMediaEngineTest, PlaysAFileToItsEndOnTheClock) {
  auto item = itemFor("file://" + writeFile("clip.mp4", makeMinimalMp4(3000, 640, 360, false)));
  ItemWatch watch(item);
  ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay));
  ASSERT_TRUE(watch.waitForLoadedEnd(3000));
  int ends = 0;
  auto token = item->addDidPlayToEndObserver([&] { ++ends; });
  auto player = Player::create(item);
  player->play();
  // On the test clock, 2999 ms in, the item has not ended. One more millisecond reaches 3000,
  // fires the end observer once and stops the player.
  env_.advanceBy(2999);
  EXPECT_EQ(ends, 0);
  EXPECT_EQ(player->currentTime(), ms(2999));
  env_.advanceBy(1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(player->rate(), 0);
}

TEST_F(LinuxMediaEngineTest, UnplayableFilesAndURLsFailWithAClearError) {
  const Bytes movieLast = makeMinimalMp4(3000, 640, 360, true);
  std::filesystem::create_directories(env_.dataRoot() / "folder.mp4");
  const std::vector<FailureCase> cases = {
      {"missing file", "file://" + (env_.dataRoot() / "none.mp4").string(), kMediaErrorDomain,
       kMediaErrorFileUnreadable, "The media file could not be read: No such file or directory."},
      {"directory", "file://" + (env_.dataRoot() / "folder.mp4").string(), kMediaErrorDomain,
       kMediaErrorFileUnreadable, "Is a directory"},
      {"text", "file://" + writeFile("notes.mp4", Bytes(200, 'a')), kMediaErrorDomain, kMediaErrorNotAMovie,
       "The media is not a playable MP4 or QuickTime file: it begins with 'aaaa'"},
      {"truncated", "file://" + writeFile("cut.mp4", Bytes(movieLast.begin(), movieLast.end() - 100)),
       kMediaErrorDomain, kMediaErrorNotAMovie, "ends inside box 'moov'"},
      {"empty", "file://" + writeFile("empty.mp4", {}), kMediaErrorDomain, kMediaErrorNotAMovie,
       "the file is empty."},
      {"other scheme", "ftp://127.0.0.1/v.mp4", fnd::kURLErrorDomain, fnd::kURLErrorUnsupportedURL,
       "unsupported"},
      {"no URL", "just words", fnd::kURLErrorDomain, fnd::kURLErrorBadURL, "bad URL"},
      {"remote file host", "file://elsewhere/tmp/v.mp4", fnd::kURLErrorDomain, fnd::kURLErrorBadURL,
       "bad URL"},
  };
  for (const auto& c : cases) expectFailure(c);
}

TEST_F(LinuxMediaEngineTest, DownloadsOverHttpWithTheAssetHeaders) {
  LoopbackHttpPeer peer;
  const Bytes file = makeMinimalMp4(6000, 1920, 1080, true, 200'000);
  peer.answer("/v.mp4", answer(200, asText(file), {{"Content-Type", "video/mp4"}}));
  // A 206 partial answer with a Content-Range is still accepted as a movie.
  peer.answer("/part.mp4",
              answer(206, asText(makeMinimalMp4(800, 4, 4, false)), {{"Content-Range", "bytes 0-99/100"}}));

  auto item = itemFor(peer.url("/v.mp4?sig=1"), {{"X-Kavrel-Token", "abc"}});
  ItemWatch watch(item);
  ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay));
  EXPECT_EQ(watch.durationAtReady(), ms(6000));
  EXPECT_EQ(item->presentationSize(), (ui::Size{1920, 1080}));
  ASSERT_TRUE(watch.waitForLoadedEnd(6000));
  const auto requests = peer.requests();
  // One GET fetched the whole file. The query string is kept in the target, and the asset's header
  // arrives, looked up here in lower case.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v.mp4?sig=1");
  EXPECT_EQ(requests[0].headers.at("x-kavrel-token"), "abc");

  auto partial = itemFor(peer.url("/part.mp4"));
  ItemWatch partialWatch(partial);
  EXPECT_TRUE(partialWatch.waitFor(PlayerItemStatus::kReadyToPlay));
}

// A fast-start movie is ready while it still downloads; time runs up to the loaded part, waits there,
// and goes on once the rest arrived.
TEST_F(LinuxMediaEngineTest, ProgressiveDownloadPlaysWhatHasArrived) {
  LoopbackHttpPeer peer;
  const Bytes file = makeMinimalMp4(10'000, 640, 360, false, 400'000);
  // The peer sends a quarter of the body and then holds the rest until release.
  peer.answer("/v.mp4", answer(200, asText(file), {}, /*holdAfter=*/file.size() / 4));
  auto item = itemFor(peer.url("/v.mp4"));
  ItemWatch watch(item);
  ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay));
  ASSERT_TRUE(dispatch::MainQueue::shared().runUntil([&] {
    // Waits until the peer is holding and at least 2400 ms are reported loaded, so the amount
    // loaded is stable before playback.
    return peer.heldCount() == 1 && !watch.loadedEnds().empty() && watch.loadedEnds().back() >= 2400;
  }));
  const int64_t loadedMs = watch.loadedEnds().back();
  EXPECT_LT(loadedMs, 10'000);

  int ends = 0;
  auto token = item->addDidPlayToEndObserver([&] { ++ends; });
  auto player = Player::create(item);
  player->play();
  env_.advanceBy(8000);
  // Eight seconds of clock time ran, but playback stopped at the loaded end and waited there.
  EXPECT_EQ(player->currentTime().nanoseconds() / 1'000'000, loadedMs);

  peer.release();
  ASSERT_TRUE(watch.waitForLoadedEnd(10'000));
  // After the rest arrives, the remaining clock time brings playback exactly to the end.
  env_.advanceBy(10'000 - loadedMs);
  EXPECT_EQ(ends, 1);
  // The loaded range only grew, in whole-percent steps.
  const auto steps = watch.loadedEnds();
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  // Whole-percent steps from 0% to 100% give at most 101 reports.
  EXPECT_LE(steps.size(), 101u);
}

TEST_F(LinuxMediaEngineTest, HttpFailuresFailTheItem) {
  LoopbackHttpPeer peer;
  const Bytes good = makeMinimalMp4(3000, 640, 360, false, 50'000);
  const Bytes movieLast = makeMinimalMp4(3000, 640, 360, true, 50'000);
  peer.answer("/missing.mp4", answer(404, "<html>not here</html>", {{"Content-Type", "text/html"}}));
  peer.answer("/empty404.mp4", answer(404, ""));
  // The status fails the item even though the body is a valid movie.
  peer.answer("/error.mp4", answer(500, asText(good)));
  peer.answer("/page.mp4", answer(200, "<!DOCTYPE html><html></html>", {{"Content-Type", "text/html"}}));
  peer.answer("/cut.mp4", answer(200, asText(Bytes(movieLast.begin(), movieLast.end() - 50))));
  const std::vector<FailureCase> cases = {
      {"404 with a page", peer.url("/missing.mp4"), kMediaErrorDomain, kMediaErrorHTTPStatus,
       "The server answered with HTTP status 404."},
      {"404 without a body", peer.url("/empty404.mp4"), kMediaErrorDomain, kMediaErrorHTTPStatus,
       "status 404"},
      {"500 with a movie", peer.url("/error.mp4"), kMediaErrorDomain, kMediaErrorHTTPStatus, "status 500"},
      {"a web page", peer.url("/page.mp4"), kMediaErrorDomain, kMediaErrorNotAMovie, "begins with 'CTYP'"},
      {"file cut short", peer.url("/cut.mp4"), kMediaErrorDomain, kMediaErrorNotAMovie,
       "ends inside box 'moov'"},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(closedPort()) + "/v.mp4",
       fnd::kURLErrorDomain, fnd::kURLErrorCannotConnectToHost, ""},
      {"header with a line break",
       peer.url("/v.mp4"),
       fnd::kURLErrorDomain,
       fnd::kURLErrorBadURL,
       "",
       {{"X-A", "v\r\nInjected: 1"}}},
  };
  for (const auto& c : cases) expectFailure(c);
  // A download that breaks off after the movie box was ready first: ready, then failed with the
  // transport's error. The body waits until the watch is on.
  peer.answer("/late-break.mp4",
              answer(200, asText(good), {}, /*holdAfter=*/0, /*closeAfter=*/good.size() / 2));
  auto broken = itemFor(peer.url("/late-break.mp4"));
  // The watch starts before release, so it sees every step: unknown, ready, then failed.
  ItemWatch watch(broken);
  peer.release();
  ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kFailed));
  EXPECT_EQ(watch.statuses(), (std::vector{PlayerItemStatus::kUnknown, PlayerItemStatus::kReadyToPlay,
                                           PlayerItemStatus::kFailed}));
  EXPECT_EQ(broken->error()->domain, fnd::kURLErrorDomain);
  EXPECT_EQ(broken->error()->code, fnd::kURLErrorNetworkConnectionLost);
}

TEST_F(LinuxMediaEngineTest, DestroyingTheItemStopsItsDownload) {
  LoopbackHttpPeer peer;
  const Bytes file = makeMinimalMp4(3000, 640, 360, false, 300'000);
  peer.answer("/v.mp4", answer(200, asText(file), {}, /*holdAfter=*/1000));
  auto item = itemFor(peer.url("/v.mp4"));
  // The weak pointer observes the item's lifetime without extending it.
  std::weak_ptr<PlayerItem> weak = item;
  {
    // The scope destroys the watch and its strong reference before item.reset().
    ItemWatch watch(item);
    ASSERT_TRUE(watch.waitFor(PlayerItemStatus::kReadyToPlay));
    ASSERT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return peer.heldCount() == 1; }));
  }
  item.reset();
  // Expiring right after reset shows that the last strong reference was the test's own.
  EXPECT_TRUE(weak.expired());
  // The peer finds nobody reading any more; the rest goes nowhere.
  peer.release();
  // After release the peer's writes find no reader, and the held answer ends.
  EXPECT_TRUE(dispatch::MainQueue::shared().runUntil([&] { return peer.heldCount() == 0; }));
}

}  // namespace
}  // namespace kavrel::platform::media
