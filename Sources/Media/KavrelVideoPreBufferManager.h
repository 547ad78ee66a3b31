#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/Error.h"

namespace kavrel::platform::net {
struct URLRequest;
class URLSessionDataTask;
}  // namespace kavrel::platform::net

// The cache folder under Caches.
inline constexpr const char* KavrelVideoPreBufferDirectoryName = "kavrel_video_prebuffer";
// The domain of the default fetcher's refusal of an answer that is not 200 or 206; the code is the
// HTTP status.
inline constexpr const char* KavrelVideoPreBufferErrorDomain = "com.kavrel.sdk.video_prebuffer";

// One running download of the pre-buffer. `cancel` may be called from any thread, more than once.
class KavrelVideoPreBufferTask {
 public:
  virtual ~KavrelVideoPreBufferTask() = default;
  virtual void cancel() = 0;
};

// A pre-buffer task over one URL session data task.
class KavrelURLSessionPreBufferTask final : public KavrelVideoPreBufferTask {
 public:
  explicit KavrelURLSessionPreBufferTask(std::shared_ptr<kavrel::platform::net::URLSessionDataTask> dataTask)
      : dataTask_(std::move(dataTask)) {}
  void cancel() override;
  const std::shared_ptr<kavrel::platform::net::URLSessionDataTask>& dataTask() const { return dataTask_; }

 private:
  std::shared_ptr<kavrel::platform::net::URLSessionDataTask> dataTask_;
};

// Downloads the first bytes of a video (one HTTP range request) into a cache file, so that a later
// playback could start from local data. Prefetches are keyed by a caller-chosen task key; a new one for
// a key cancels the previous one. Only a 200 or 206 answer is written (at most the bytes asked for);
// anything else is a failure and writes nothing.
//
// Cache file of a prefetch: "<md5 of 'taskKey|url'>.part" in the cache directory, written atomically
// (mode 0600). Failures are logged in debug mode (tag "VideoPreBuffer"), cancellations are not.
//
// Thread-safe: the records are guarded by the manager's lock; fetches are started and cancelled outside
// it. Completions arrive on the fetcher's thread (the URL session's for the default fetcher), where the
// file is written; a completion that comes after the manager is gone does nothing.
class KavrelVideoPreBufferManager : public std::enable_shared_from_this<KavrelVideoPreBufferManager> {
 public:
  // The fetcher's answer: the body (empty when none) or an error.
  using FetchCompletion = std::function<void(std::vector<uint8_t> data,
                                             std::optional<kavrel::platform::foundation::Error> error)>;
  // Starts fetching `request` and answers its task; calls the completion once, on any thread.
  using Fetcher = std::function<std::shared_ptr<KavrelVideoPreBufferTask>(
      const kavrel::platform::net::URLRequest& request, FetchCompletion completion)>;

  // The process-wide manager (default directory and fetcher), made on first use. Thread-safe.
  static std::shared_ptr<KavrelVideoPreBufferManager> sharedManager();
  // cancelAll on the shared manager if it was made; makes nothing.
  static void cancelAllIfCreated();

  // An empty directory means defaultCacheDirectory(), an empty fetcher defaultFetcher(). Creates the
  // directory (failures ignored: the write tries again).
  static std::shared_ptr<KavrelVideoPreBufferManager> create(std::filesystem::path cacheDirectory = {},
                                                             Fetcher fetcher = nullptr);
  // "kavrel_video_prebuffer" under the Caches directory.
  static std::filesystem::path defaultCacheDirectory();
  // Fetches over a URL session of its own (made now, so it takes the process-wide Net defaults of this
  // moment). The body is collected only up to the end of the range the request asks for: a server that
  // ignores the range is cut off there instead of being read to the end. An answer other than 200 or
  // 206 completes with an error of KavrelVideoPreBufferErrorDomain.
  static Fetcher defaultFetcher();

  // Starts one prefetch of the first `prefetchBytes` bytes of `url` under `taskKey` (GET, "Range:
  // bytes=0-<prefetchBytes - 1>", time-out of the default player configuration's read time-out in whole
  // seconds, at least 1). Does nothing for an empty key or URL, a byte count below 1, or a URL that
  // doesn't parse.
  void prefetchWithTaskKey(const std::string& taskKey, const std::string& url, int64_t prefetchBytes);
  // Cancels the prefetch of `taskKey`: its result is dropped. Nothing for an empty or unknown key.
  void cancel(const std::string& taskKey);
  void cancelAll();
  // Where the prefetch of (taskKey, url) is written, whether or not it exists; nothing when either is
  // empty.
  std::optional<std::filesystem::path> cachedFileURLForTaskKey(const std::string& taskKey,
                                                               const std::string& url) const;
  const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
  size_t taskCountForTesting() const;

  KavrelVideoPreBufferManager(std::filesystem::path cacheDirectory, Fetcher fetcher);

 private:
  struct Record {
    std::shared_ptr<KavrelVideoPreBufferTask> task;
    bool cancelled = false;
  };

  void finish(const std::string& taskKey, const std::string& url, int64_t prefetchBytes,
              std::vector<uint8_t> data, const std::optional<kavrel::platform::foundation::Error>& error,
              const std::shared_ptr<Record>& record);
  bool ensureCacheDirectoryExists() const;

  const std::filesystem::path cacheDirectory_;
  const Fetcher fetcher_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Record>> records_;
};
