/*
 * Starts loading a movie asset for a player item and reports what it learns through the item's
 * PlayerItemFeed. http and https URLs are fetched by a URLSession data task whose callbacks feed
 * the bytes to a MovieLoad; file URLs are read on one shared serial queue, seeking over bytes the
 * MP4 scanner can skip. MovieLoad turns the scanner's progress into reports: duration and size,
 * ready-to-play, loaded time ranges, and at most one failure. startLoading returns an opaque
 * handle, and releasing it cancels the download or stops the file read at its next loop turn.
 */
#include "Platform/Media/LinuxMediaEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/Mp4Boxes.h"
#include "Platform/Media/URLAsset.h"
#include "Platform/Net/URLSession.h"

namespace kavrel::platform::media {

namespace fnd = kavrel::platform::foundation;

namespace {

constexpr size_t kFileChunkBytes = 64 * 1024;

fnd::Error mediaError(int64_t code, std::string description) {
  return {kMediaErrorDomain, code, std::move(description), {}};
}

fnd::Error notAMovie(const std::string& detail) {
  return mediaError(kMediaErrorNotAMovie,
                    "The media is not a playable MP4 or QuickTime file: " + detail + ".");
}

fnd::Error fileUnreadable(int error) {
  return mediaError(kMediaErrorFileUnreadable,
                    std::string("The media file could not be read: ") + std::strerror(error) + ".");
}

fnd::Error urlError(int64_t code, std::string description, const std::string& url) {
  return {fnd::kURLErrorDomain, code, std::move(description), {{"NSErrorFailingURLStringKey", url}}};
}

// The movie facts of one download or file read, as its bytes come in. Used by one thread at a time.
class MovieLoad {
 public:
  explicit MovieLoad(PlayerItemFeed feed) : feed_(std::move(feed)) {}

  // The total that turns the scanner's offset into a loaded percentage; while it is unset, only
  // the completed load reports a range.
  void setExpectedBytes(uint64_t total) { expected_ = total; }
  Mp4StreamScanner& scanner() { return scanner_; }
  // Reported ready or failed for good: later bytes change nothing.
  bool done() const { return done_; }

  void consume(std::span<const uint8_t> bytes) {
    if (done_) return;
    scanner_.feed(bytes);
    advanced();
  }

  // After bytes were fed to the scanner or skipped.
  void advanced() {
    if (done_) return;
    if (scanner_.failed()) return fail(notAMovie(scanner_.error()));
    if (!announced_ && scanner_.movie()) {
      announced_ = true;
      const Mp4MovieInfo& movie = *scanner_.movie();
      feed_.setDuration(movie.durationTime());
      feed_.setPresentationSize({movie.width, movie.height});
      publishLoaded(false);
      feed_.setReadyToPlay();
      return;
    }
    if (announced_) publishLoaded(false);
  }

  // done_ is set only after the last advance and publish, since both return early once it is set.
  void finish() {
    if (done_) return;
    if (!scanner_.finish()) return fail(notAMovie(scanner_.error()));
    advanced();  // a movie box that ran to the end of the file is complete only now
    publishLoaded(true);
    done_ = true;
  }

  // done_ goes true before the report, so a load reports failure at most once and nothing after
  // it.
  void fail(fnd::Error error) {
    if (done_) return;
    done_ = true;
    feed_.setFailed(std::move(error));
  }

 private:
  // Example: 250,000 of 1,000,000 expected bytes gives 25 percent; a duration of 6000 at timescale
  // 600 then gives the range 0 to 1500, 2.5 seconds. The 128-bit products can't overflow, min caps
  // a body longer than promised, and an unchanged percentage sends nothing.
  void publishLoaded(bool complete) {
    const auto& movie = scanner_.movie();
    if (!movie || !movie->durationKnown) return;
    int percent = 100;
    if (!complete) {
      if (!expected_ || *expected_ == 0) return;
      const unsigned __int128 received = scanner_.offset();
      percent = static_cast<int>(std::min<unsigned __int128>(100, received * 100 / *expected_));
    }
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    const auto end = static_cast<int64_t>(static_cast<unsigned __int128>(movie->duration) * percent / 100);
    const auto timescale = static_cast<int32_t>(movie->timescale);
    feed_.setLoadedTimeRanges({TimeRange{MediaTime::make(0, timescale), MediaTime::make(end, timescale)}});
  }

  PlayerItemFeed feed_;
  Mp4StreamScanner scanner_;
  std::optional<uint64_t> expected_;
  bool announced_ = false;
  bool done_ = false;
  int lastPercent_ = -1;
};

// --- http(s) ------------------------------------------------------------------------------------------

// Lives in the task's callbacks, which run on the session's thread only.
struct HttpState {
  explicit HttpState(PlayerItemFeed feed) : load(std::move(feed)) {}
  MovieLoad load;
  bool checkedResponse = false;
  std::weak_ptr<net::URLSessionDataTask> task;

  // False (and the item failed) for an answer that is not the media.
  bool accept(const net::HTTPURLResponse& response) {
    checkedResponse = true;
    const int64_t status = response.statusCode();
    // Only a full or partial-content answer is taken as the media; a 404 or a 500 fails the item.
    if (status != 200 && status != 206) {
      load.fail(mediaError(kMediaErrorHTTPStatus,
                           "The server answered with HTTP status " + std::to_string(status) + "."));
      return false;
    }
    // Content-Length counts coded bytes; what arrives here is decoded.
    const auto coding = response.valueForHTTPHeaderField("Content-Encoding");
    // Expected bytes are set only for an uncoded body, so a gzip-coded download reports its range
    // only when it finishes.
    const bool identity = !coding || coding->empty() || fnd::lowercasedPosix(*coding) == "identity";
    if (const auto length = response.valueForHTTPHeaderField("Content-Length"); identity && length) {
      uint64_t total = 0;
      const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), total);
      // The whole header must parse as a number; "12abc" or an overflowing value leaves the total
      // unset.
      if (ec == std::errc() && end == length->data() + length->size()) load.setExpectedBytes(total);
    }
    return true;
  }

  // Held weakly because the loading handle owns the task; once the handle has let it go there is
  // nothing to cancel.
  void stop() {
    if (auto t = task.lock()) t->cancel();
  }
};

// What the item holds: dropping it cancels the download and ends the session.
struct HttpLoading {
  ~HttpLoading() {
    if (task) task->cancel();
  }
  std::shared_ptr<net::URLSession> session;
  std::shared_ptr<net::URLSessionDataTask> task;
};

std::shared_ptr<void> startHttp(const URLAsset& asset, PlayerItemFeed feed) {
  auto state = std::make_shared<HttpState>(std::move(feed));
  net::URLRequest request(asset.URL());
  for (const auto& [name, value] : asset.httpHeaderFields()) request.setValue(value, name);

  // The response is checked on the first bytes only. Once the load is done, which while bytes
  // arrive means failed, the download is cancelled because later bytes change nothing.
  auto receiver = [state](const std::shared_ptr<const net::HTTPURLResponse>& response, const uint8_t* bytes,
                          size_t size) {
    if (state->load.done()) return;
    if (!state->checkedResponse && !state->accept(*response)) return state->stop();
    state->load.consume({bytes, size});
    if (state->load.done()) state->stop();
  };
  // A transport error fails the item; an answer with no body, such as an empty 404, has its
  // response checked here because no bytes came earlier.
  auto completion = [state](std::shared_ptr<const net::HTTPURLResponse> response, std::vector<uint8_t>,
                            std::optional<fnd::Error> error) {
    if (state->load.done()) return;
    if (error) return state->load.fail(std::move(*error));
    if (!state->checkedResponse && (!response || !state->accept(*response))) return;
    state->load.finish();
  };

  auto loading = std::make_shared<HttpLoading>();
  loading->session = net::URLSession::create();
  loading->task = loading->session->dataTask(std::move(request), std::move(receiver), std::move(completion));
  // Set before resume so that even the first callback can cancel the task.
  state->task = loading->task;
  loading->task->resume();
  return loading;
}

// --- files --------------------------------------------------------------------------------------------

struct FileLoading {
  // The queued read holds its own reference to the flag, so the flag outlives the handle; the read
  // then stops without a report.
  ~FileLoading() { cancelled->store(true); }
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

void readFile(const std::string& path, MovieLoad& load, const std::atomic<bool>& cancelled) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return load.fail(fileUnreadable(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return load.fail(fileUnreadable(errno));
  if (!S_ISREG(info.st_mode)) return load.fail(fileUnreadable(S_ISDIR(info.st_mode) ? EISDIR : EINVAL));
  const auto size = static_cast<uint64_t>(info.st_size);
  load.setExpectedBytes(size);

  std::vector<uint8_t> buffer(kFileChunkBytes);
  while (!load.done() && !cancelled.load()) {
    Mp4StreamScanner& scanner = load.scanner();
    // Example: at offset 100 with 10,000 skippable bytes in a 5,000-byte file, the jump is 4,900
    // and lands on the end of the file; the next read returns 0 and finishes the load.
    const uint64_t left = size > scanner.offset() ? size - scanner.offset() : 0;
    const uint64_t jump = std::min(scanner.skippableBytes(), left);
    if (jump > 0) {
      if (::lseek(fd, static_cast<off_t>(scanner.offset() + jump), SEEK_SET) < 0) {
        return load.fail(fileUnreadable(errno));
      }
      scanner.skip(jump);
      load.advanced();
      continue;
    }
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return load.fail(fileUnreadable(errno));
    if (got == 0) return load.finish();
    load.consume({buffer.data(), static_cast<size_t>(got)});
  }
}

// The local path of a file URL, or nothing when the URL names no local file.
std::optional<std::string> localPath(const fnd::URLComponents& url) {
  const auto host = url.host();
  if (host && !host->empty() && fnd::lowercasedPosix(*host) != "localhost") return std::nullopt;
  std::string path = url.path();
  // A relative path is refused, and so is an embedded NUL, which would cut short the C string
  // handed to open.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

std::shared_ptr<dispatch::Queue> LinuxMediaEngine::fileQueue() {
  std::lock_guard lock(mutex_);
  // Created on first use under the mutex and shared by every file load, so files are read one at a
  // time in request order.
  if (!fileQueue_) fileQueue_ = dispatch::Queue::createSerial("com.kavrel.sdk.media-file");
  return fileQueue_;
}

std::shared_ptr<void> LinuxMediaEngine::startLoading(const std::shared_ptr<const URLAsset>& asset,
                                                     PlayerItemFeed feed) {
  const std::string& url = asset->URL();
  const auto components = fnd::URLComponents::parse(url);
  // A URL that doesn't parse or has no scheme becomes a bad URL; any other scheme that isn't
  // http(s) or file, such as ftp, is unsupported.
  const std::string scheme =
      components && components->scheme() ? fnd::lowercasedPosix(*components->scheme()) : "";
  if (scheme == "http" || scheme == "https") return startHttp(*asset, std::move(feed));

  auto loading = std::make_shared<FileLoading>();
  std::optional<fnd::Error> refused;
  std::optional<std::string> path;
  if (scheme == "file") {
    path = localPath(*components);
    if (!path) refused = urlError(fnd::kURLErrorBadURL, "bad URL", url);
  } else {
    refused = scheme.empty() ? urlError(fnd::kURLErrorBadURL, "bad URL", url)
                             : urlError(fnd::kURLErrorUnsupportedURL, "unsupported URL", url);
  }
  // Even a refusal is reported from the loader's thread, as every other report is.
  fileQueue()->async([feed = std::move(feed), refused, path, cancelled = loading->cancelled] {
    MovieLoad load(feed);
    if (refused) return load.fail(*refused);
    // path is set whenever refused is empty, because only a file URL with a usable local path gets
    // here.
    readFile(*path, load, *cancelled);
  });
  return loading;
}

}  // namespace kavrel::platform::media
