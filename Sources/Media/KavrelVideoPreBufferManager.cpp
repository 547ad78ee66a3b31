/*
 * Implements the pre-buffer manager. prefetchWithTaskKey builds a range GET, files a fresh Record
 * under the task key and hands the request to the fetcher. The fetcher's completion reaches
 * finish, which writes the bytes to the hashed cache file only while that same Record is still
 * filed under the key. Records are matched by pointer identity, so a stale completion or a
 * cancelled prefetch is dropped. The default fetcher streams the body, stops collecting at the
 * range end and cancels its own data task there.
 */
#include "Sources/Media/KavrelVideoPreBufferManager.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Foundation/UserDefaultsFile.h"
#include "Platform/Net/URLSession.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelVideoPlayerConfig.h"

namespace foundation = kavrel::platform::foundation;
namespace net = kavrel::platform::net;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "VideoPreBuffer";

// Holds the process-wide manager behind its own lock.
struct Shared {
  std::mutex mutex;
  std::shared_ptr<KavrelVideoPreBufferManager> manager;
};

Shared& shared() {
  // The Shared object is never deleted, so the pointer captured by the reset hook stays valid.
  static Shared* instance = [] {
    auto* created = new Shared();
    // On process reset the manager is moved out under the lock, so the next sharedManager() makes
    // a new one. It is then cancelled outside the lock.
    foundation::registerProcessReset([created] {
      std::shared_ptr<KavrelVideoPreBufferManager> manager;
      {
        std::lock_guard lock(created->mutex);
        manager = std::move(created->manager);
      }
      if (manager) manager->cancelAll();
    });
    return created;
  }();
  return *instance;
}

// The byte count a "bytes=0-<last>" range asks for; nothing for any other header.
std::optional<size_t> requestedLength(const net::URLRequest& request) {
  // For example, "bytes=0-1023" gives 1024. "bytes=0-" fails to parse, and "bytes=0-10-20" leaves
  // characters after the number; both give nothing.
  const auto range = request.valueForHTTPHeaderField("Range");
  constexpr std::string_view kPrefix = "bytes=0-";
  if (!range || !range->starts_with(kPrefix)) return std::nullopt;
  const char* first = range->data() + kPrefix.size();
  const char* last = range->data() + range->size();
  uint64_t end = 0;
  const auto [ptr, ec] = std::from_chars(first, last, end);
  // Rejecting an end of SIZE_MAX or more keeps the + 1 below from overflowing.
  if (ec != std::errc() || ptr != last || end >= std::numeric_limits<size_t>::max()) return std::nullopt;
  return static_cast<size_t>(end) + 1;
}

bool isWritableStatus(int64_t status) { return status == 200 || status == 206; }

foundation::Error statusError(int64_t status) {
  return {KavrelVideoPreBufferErrorDomain,
          status,
          "The server answered with HTTP status " + std::to_string(status) + ".",
          {}};
}

// What one default-fetcher download collected, shared by its receiver and completion (both on the
// session's thread, one after the other).
struct Download {
  // Nothing here means no cut-off: the whole body is collected.
  std::optional<size_t> limit;
  std::vector<uint8_t> bytes;
  int64_t status = 0;
  bool cutAtLimit = false;  // the download was stopped here because it had all it needed
  // Weak, so the download does not keep its own task alive; set before resume so the receiver can
  // cancel.
  std::weak_ptr<net::URLSessionDataTask> task;
};

}  // namespace

void KavrelURLSessionPreBufferTask::cancel() {
  if (dataTask_) dataTask_->cancel();
}

std::shared_ptr<KavrelVideoPreBufferManager> KavrelVideoPreBufferManager::sharedManager() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.manager) s.manager = create();
  return s.manager;
}

void KavrelVideoPreBufferManager::cancelAllIfCreated() {
  std::shared_ptr<KavrelVideoPreBufferManager> manager;
  {
    auto& s = shared();
    std::lock_guard lock(s.mutex);
    manager = s.manager;
  }
  if (manager) manager->cancelAll();
}

std::shared_ptr<KavrelVideoPreBufferManager> KavrelVideoPreBufferManager::create(fs::path cacheDirectory,
                                                                                 Fetcher fetcher) {
  if (cacheDirectory.empty()) cacheDirectory = defaultCacheDirectory();
  if (!fetcher) fetcher = defaultFetcher();
  return std::make_shared<KavrelVideoPreBufferManager>(std::move(cacheDirectory), std::move(fetcher));
}

KavrelVideoPreBufferManager::KavrelVideoPreBufferManager(fs::path cacheDirectory, Fetcher fetcher)
    : cacheDirectory_(cacheDirectory.lexically_normal()), fetcher_(std::move(fetcher)) {
  ensureCacheDirectoryExists();
}

fs::path KavrelVideoPreBufferManager::defaultCacheDirectory() {
  return foundation::Paths::caches() / KavrelVideoPreBufferDirectoryName;
}

KavrelVideoPreBufferManager::Fetcher KavrelVideoPreBufferManager::defaultFetcher() {
  auto session = net::URLSession::create();
  return [session](const net::URLRequest& request,
                   FetchCompletion completion) -> std::shared_ptr<KavrelVideoPreBufferTask> {
    auto download = std::make_shared<Download>();
    download->limit = requestedLength(request);
    auto receiver = [download](const std::shared_ptr<const net::HTTPURLResponse>& response,
                               const uint8_t* bytes, size_t size) {
      // Taken from each chunk's response, 0 without one. It is the fallback when the completion
      // carries no response.
      download->status = response ? response->statusCode() : 0;
      if (!isWritableStatus(download->status) || download->cutAtLimit) return;
      // bytes.size() is below the limit here, because reaching the limit sets cutAtLimit, so room
      // can't wrap. With a limit of 1024, 1000 bytes held and a 100-byte chunk, room is 24: 24
      // bytes are kept and the task is cancelled.
      const size_t room = download->limit ? *download->limit - download->bytes.size() : size;
      download->bytes.insert(download->bytes.end(), bytes, bytes + std::min(size, room));
      if (download->limit && download->bytes.size() >= *download->limit) {
        download->cutAtLimit = true;
        if (auto task = download->task.lock()) task->cancel();
      }
    };
    auto finished = [download, completion = std::move(completion)](
                        std::shared_ptr<const net::HTTPURLResponse> response, std::vector<uint8_t>,
                        std::optional<foundation::Error> error) {
      // Checked before the error, because the self-inflicted cancel would otherwise be reported as
      // a failure.
      if (download->cutAtLimit) return completion(std::move(download->bytes), std::nullopt);
      if (error) return completion({}, std::move(error));
      const int64_t status = response ? response->statusCode() : download->status;
      if (!isWritableStatus(status)) return completion({}, statusError(status));
      completion(std::move(download->bytes), std::nullopt);
    };
    // The completion's own body argument is ignored; the bytes come from the receiver.
    auto task = session->dataTask(request, std::move(receiver), std::move(finished));
    download->task = task;
    task->resume();
    return std::make_shared<KavrelURLSessionPreBufferTask>(task);
  };
}

void KavrelVideoPreBufferManager::prefetchWithTaskKey(const std::string& taskKey, const std::string& url,
                                                      int64_t prefetchBytes) {
  // A URL that URLComponents can't parse is dropped here without any log.
  if (taskKey.empty() || prefetchBytes <= 0 || url.empty() || !foundation::URLComponents::parse(url)) return;
  // Cancelling first marks the key's earlier Record cancelled, so its late completion writes
  // nothing.
  cancel(taskKey);

  net::URLRequest request(url);
  request.httpMethod = "GET";
  const int64_t readTimeoutMs = KavrelVideoPlayerConfig::defaultConfig()->readTimeoutMs();
  // A read time-out of 15000 ms gives 15 s; 800 ms gives 0, raised to 1.
  request.timeoutInterval = static_cast<double>(std::max<int64_t>(readTimeoutMs / 1000, 1));
  // A prefetchBytes of 1024 sends "bytes=0-1023", which the default fetcher reads back as a limit
  // of 1024.
  request.setValue("bytes=0-" + std::to_string(prefetchBytes - 1), "Range");

  auto record = std::make_shared<Record>();
  {
    std::lock_guard lock(mutex_);
    // Filed before the fetcher runs, so a cancel during the fetcher call finds the record and
    // marks it.
    records_[taskKey] = record;
  }
  std::weak_ptr<KavrelVideoPreBufferManager> weak = weak_from_this();
  // The completion holds the manager weakly and the Record strongly; finish compares that Record
  // with the one currently filed.
  auto task = fetcher_(request, [weak, taskKey, url, prefetchBytes, record](
                                    std::vector<uint8_t> data, std::optional<foundation::Error> error) {
    if (auto self = weak.lock()) self->finish(taskKey, url, prefetchBytes, std::move(data), error, record);
  });
  bool cancelNow = false;
  {
    std::lock_guard lock(mutex_);
    // A cancel that came while the fetcher was starting found no task to stop: stop it here.
    if (record->cancelled) {
      cancelNow = true;
    } else if (auto it = records_.find(taskKey); it != records_.end() && it->second == record) {
      record->task = task;
    }
  }
  // Task cancellation happens outside the lock, as in cancel.
  if (cancelNow && task) task->cancel();
  if (KavrelLogger::isDebugMode()) {
    KavrelLog::dFormat(kTag, "prefetch submit, taskKey=%@, prefetchBytes=%lld, url=%@", taskKey,
                       prefetchBytes, KavrelLog::redactURL(url));
  }
}

void KavrelVideoPreBufferManager::finish(const std::string& taskKey, const std::string& url,
                                         int64_t prefetchBytes, std::vector<uint8_t> data,
                                         const std::optional<foundation::Error>& error,
                                         const std::shared_ptr<Record>& record) {
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(taskKey);
    // A newer prefetch of the key, or a cancel, replaced this one.
    if (it == records_.end() || it->second != record) return;
    records_.erase(it);
    if (record->cancelled) return;
  }
  // Only a non-empty body without an error is written; an empty one falls through to the failure
  // log below.
  if (!error && !data.empty()) {
    // Caps what a custom fetcher returns at the byte count asked for.
    const size_t count = std::min<uint64_t>(data.size(), static_cast<uint64_t>(prefetchBytes));
    // The directory may have been removed since creation, so it is made again before each write.
    ensureCacheDirectoryExists();
    const auto path = cachedFileURLForTaskKey(taskKey, url);
    std::string failure;
    // A write failure is logged as a warning even outside debug mode.
    if (!foundation::defaults_file::replaceAtomically(
            *path, std::string(reinterpret_cast<const char*>(data.data()), count), &failure)) {
      KavrelLog::wFormat(kTag, "prefetch write failed, taskKey=%@, error=%@", taskKey, failure);
    }
    return;
  }
  // Covers cancellations, including tasks stopped by cancel; these are not logged.
  if (error && error->code == foundation::kURLErrorCancelled) return;
  if (KavrelLogger::isDebugMode()) {
    KavrelLog::wFormat(kTag, "prefetch failed, taskKey=%@, url=%@, error=%@", taskKey,
                       KavrelLog::redactURL(url), error ? error->description : std::string());
  }
}

// The Record is marked and erased under the lock; the task is cancelled afterwards. The task may
// still be null while the fetcher is starting, and then prefetchWithTaskKey cancels it instead.
void KavrelVideoPreBufferManager::cancel(const std::string& taskKey) {
  if (taskKey.empty()) return;
  std::shared_ptr<KavrelVideoPreBufferTask> task;
  {
    std::lock_guard lock(mutex_);
    auto it = records_.find(taskKey);
    if (it == records_.end()) return;
    it->second->cancelled = true;
    task = it->second->task;
    records_.erase(it);
  }
  if (task) task->cancel();
}

void KavrelVideoPreBufferManager::cancelAll() {
  // The keys are copied first, because cancel takes the same lock. Prefetches added after the copy
  // are not cancelled.
  std::vector<std::string> keys;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, record] : records_) keys.push_back(key);
  }
  for (const auto& key : keys) cancel(key);
}

std::optional<fs::path> KavrelVideoPreBufferManager::cachedFileURLForTaskKey(const std::string& taskKey,
                                                                             const std::string& url) const {
  if (taskKey.empty() || url.empty()) return std::nullopt;
  // Hashing key and URL together gives a file name of fixed length without URL characters; the
  // same key with another URL gets another file.
  return cacheDirectory_ / (kavrel::platform::crypto::md5Hex(taskKey + "|" + url) + ".part");
}

size_t KavrelVideoPreBufferManager::taskCountForTesting() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

bool KavrelVideoPreBufferManager::ensureCacheDirectoryExists() const {
  return foundation::Paths::ensureDirectory(cacheDirectory_);
}
