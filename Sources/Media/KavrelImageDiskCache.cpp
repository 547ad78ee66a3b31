/*
 * Keeps downloaded image bytes as one file per URL, named by the URL's MD5 disk key, and uses each
 * file's modification time as its last-use time. The factory methods clamp the limits and create
 * the directory. Reads, writes, clearing and sizing all take the one mutex. A write ends with a
 * trim that lists the directory, sorts it by that time and deletes the oldest files. Values for
 * the log lines are gathered inside the guarded, locked section and written after it.
 */
#include "Sources/Media/KavrelImageDiskCache.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UserDefaultsFile.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace fs = std::filesystem;
namespace foundation = kavrel::platform::foundation;

namespace {

constexpr std::string_view kTag = "ImageDiskCache";
constexpr const char* kDirectoryName = "kavrel_image_cache";

// Recency comes from the process clock rather than the file system's coarse timestamps, so that it
// follows the clock the rest of the library (and its tests) run on.
void touch(const fs::path& path) {
  // The process clock's milliseconds become a sys_time and then a file-clock time; if setting it
  // fails, the file keeps its earlier time.
  const std::chrono::sys_time<std::chrono::milliseconds> now{
      std::chrono::milliseconds(kavrel::platform::dispatch::clock().nowMs())};
  std::error_code ec;
  fs::last_write_time(path, std::chrono::file_clock::from_sys(now), ec);
}

// An unreadable time sorts before every readable one, so the trim evicts such a file first.
int64_t modifiedMs(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::numeric_limits<int64_t>::min();  // the distant past
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::file_clock::to_sys(time).time_since_epoch())
      .count();
}

// True only when a file was actually removed without error; a missing file gives false, which
// makes the trim skip it without subtracting its size.
bool deleteFile(const fs::path& path) {
  std::error_code ec;
  return fs::remove(path, ec) && !ec;
}

// Sizes of 0 or less mean the default: toUnsigned(-1, 52428800) gives 52428800, while
// toUnsigned(1, 52428800) gives 1.
uint64_t toUnsigned(int64_t value, uint64_t fallback) {
  return value > 0 ? static_cast<uint64_t>(value) : fallback;
}

}  // namespace

std::shared_ptr<KavrelImageDiskCache> KavrelImageDiskCache::create() {
  return create(static_cast<int64_t>(KavrelImageDiskCacheDefaultMaxSizeBytes));
}

std::shared_ptr<KavrelImageDiskCache> KavrelImageDiskCache::create(int64_t maxSizeBytes) {
  return create(std::nullopt, maxSizeBytes,
                static_cast<int64_t>(KavrelImageDiskCacheDefaultMaxFileSizeBytes));
}

std::shared_ptr<KavrelImageDiskCache> KavrelImageDiskCache::create(std::optional<fs::path> directory,
                                                                   int64_t maxSizeBytes,
                                                                   int64_t maxFileSizeBytes) {
  const uint64_t total = toUnsigned(maxSizeBytes, KavrelImageDiskCacheDefaultMaxSizeBytes);
  const uint64_t file = toUnsigned(maxFileSizeBytes, KavrelImageDiskCacheDefaultMaxFileSizeBytes);
  // The file limit never exceeds the total: create(nullopt, 1000, 0) gives a total of 1000 and a
  // file limit of min(10485760, 1000) = 1000.
  auto cache = std::make_shared<KavrelImageDiskCache>(directory ? *directory : defaultCacheDirectory(), total,
                                                      std::min(file, total));
  cache->ensureCacheDirectoryExists();
  return cache;
}

// Normalising collapses "." and redundant ".." parts, so every path built from the directory
// starts the same way.
KavrelImageDiskCache::KavrelImageDiskCache(fs::path directory, uint64_t maxSizeBytes,
                                           uint64_t maxFileSizeBytes)
    : cacheDirectory_(directory.lexically_normal()),
      maxSizeBytes_(maxSizeBytes),
      maxFileSizeBytes_(maxFileSizeBytes) {}

fs::path KavrelImageDiskCache::defaultCacheDirectory() {
  return foundation::Paths::caches() / kDirectoryName;
}

fs::path KavrelImageDiskCache::cacheFileURLForURL(std::string_view URL) const {
  return cacheDirectory_ / KavrelImageCacheKeyGenerator::generateDiskCacheKeyWithURL(URL);
}

void KavrelImageDiskCache::ensureCacheDirectoryExists() const {
  foundation::Paths::ensureDirectory(cacheDirectory_);
}

std::optional<std::vector<uint8_t>> KavrelImageDiskCache::dataForURL(std::string_view URL) {
  if (URL.empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> data;
  std::optional<uint64_t> invalidSize;
  KavrelImageRunGuarded(kTag, "Error reading disk cache", [&] {
    std::lock_guard lock(mutex_);
    const fs::path path = cacheFileURLForURL(URL);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return;
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return;
    // A zero-length file, or one over this instance's file limit, is deleted so it is not read
    // again; its size is kept for the warning.
    if (size == 0 || size > maxFileSizeBytes_) {
      deleteFile(path);
      invalidSize = size;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(size);
    // A short or failed read returns without touching the file, so it keeps its older use time and
    // counts as a miss.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return;
    // Marking the file as just used moves it to the end of the oldest-first trim order.
    touch(path);
    data = std::move(bytes);
  });
  if (invalidSize && KavrelLog::isLoggable(KavrelLogger::kLevelWarn)) {
    KavrelLog::wFormat(kTag, "Disk cache file invalid or too large: %@ (%llu bytes)",
                       KavrelLog::redactURL(URL), *invalidSize);
  }
  if (data && KavrelLog::isLoggable(KavrelLogger::kLevelVerbose)) {
    KavrelLog::vFormat(kTag, "Disk cache hit: %@ (%lu bytes)", KavrelLog::redactURL(URL),
                       static_cast<uint64_t>(data->size()));
  }
  return data;
}

void KavrelImageDiskCache::setData(std::span<const uint8_t> data, std::string_view URL) {
  if (URL.empty() || data.empty()) return;
  bool tooLarge = false;
  std::optional<std::string> failure;
  bool stored = false;
  std::vector<std::pair<std::string, uint64_t>> evicted;
  KavrelImageRunGuarded(kTag, "Error writing disk cache", [&] {
    std::lock_guard lock(mutex_);
    // The directory is ensured on every write, so a directory removed since creation is made again
    // before the file is replaced.
    ensureCacheDirectoryExists();
    const fs::path path = cacheFileURLForURL(URL);
    if (data.size() > maxFileSizeBytes_) {
      // Any older file for the URL is deleted, so stale bytes are not served after newer ones were
      // refused.
      deleteFile(path);
      tooLarge = true;
      return;
    }
    std::string why;
    // On false, the text placed in `why` is kept for the warning, and no trim runs.
    if (!foundation::defaults_file::replaceAtomically(
            path, std::string(reinterpret_cast<const char*>(data.data()), data.size()), &why)) {
      failure = why;
      return;
    }
    // The fresh file gets the current process time, so the trim below removes it last.
    touch(path);
    stored = true;
    evicted = trimToSizeLocked();
  });
  // Every line below is written in debug mode only, warnings included.
  if (!KavrelLogger::isDebugMode()) return;
  const std::string redacted = KavrelLog::redactURL(URL);
  if (tooLarge) {
    KavrelLog::wFormat(kTag, "Disk cache skip, file too large: %@ (%lu > %lu bytes)", redacted,
                       static_cast<uint64_t>(data.size()), maxFileSizeBytes_);
  }
  if (failure) KavrelLog::wFormat(kTag, "IO error writing disk cache: %@", *failure);
  if (stored) {
    KavrelLog::vFormat(kTag, "Disk cache put: %@ (%lu bytes)", redacted, static_cast<uint64_t>(data.size()));
  }
  for (const auto& [name, size] : evicted)
    KavrelLog::vFormat(kTag, "LRU evicted: %@ (%lu bytes)", name, size);
}

void KavrelImageDiskCache::clear() {
  KavrelImageRunGuarded(kTag, "Error clearing disk cache", [&] {
    std::lock_guard lock(mutex_);
    // Only the files the listing returns are deleted: hidden files, subdirectories and the
    // directory itself stay.
    for (const auto& file : cacheFilesLocked()) deleteFile(file.path);
  });
  KavrelLog::d(kTag, "Disk cache cleared");
}

uint64_t KavrelImageDiskCache::sizeBytes() const {
  uint64_t total = 0;
  KavrelImageRunGuarded(kTag, "Error calculating disk cache size", [&] {
    std::lock_guard lock(mutex_);
    for (const auto& file : cacheFilesLocked()) total += file.size;
  });
  return total;
}

// If the directory can't be opened, or stepping through it fails, the listing ends with what it
// has gathered so far; an entry whose type or size can't be read is skipped.
std::vector<KavrelImageDiskCache::CachedFile> KavrelImageDiskCache::cacheFilesLocked() const {
  std::vector<CachedFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(cacheDirectory_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    std::error_code entryError;
    if (name.empty() || name.front() == '.' || !it->is_regular_file(entryError)) continue;
    const uint64_t size = it->file_size(entryError);
    if (entryError) continue;
    files.push_back({path, size, modifiedMs(path)});
  }
  return files;
}

std::vector<std::pair<std::string, uint64_t>> KavrelImageDiskCache::trimToSizeLocked() {
  std::vector<std::pair<std::string, uint64_t>> evicted;
  auto files = cacheFilesLocked();
  uint64_t total = 0;
  for (const auto& file : files) total += file.size;
  if (files.empty() || total <= maxSizeBytes_) return evicted;
  // Files are sorted oldest first by the process-clock time; stable_sort keeps the listing order
  // among files with equal times.
  std::stable_sort(files.begin(), files.end(),
                   [](const CachedFile& a, const CachedFile& b) { return a.modifiedMs < b.modifiedMs; });
  // The trim goes down to 80 % of the budget rather than to the budget itself. For example, a
  // 52428800-byte budget gives a target of 41943040, so a 55 MB directory loses its oldest files
  // until at most that much is left.
  const auto target = static_cast<uint64_t>(static_cast<long double>(maxSizeBytes_) * 0.8L);
  for (const auto& file : files) {
    if (total <= target) break;
    // A file that can't be deleted stays counted, and the loop moves on to the next oldest.
    if (!deleteFile(file.path)) continue;
    // std::min keeps the running total from wrapping below zero.
    total -= std::min(total, file.size);
    evicted.emplace_back(file.path.filename().string(), file.size);
  }
  return evicted;
}
