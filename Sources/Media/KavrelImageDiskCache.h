#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr uint64_t KavrelImageDiskCacheDefaultMaxSizeBytes = 52428800;      // 50 MB
inline constexpr uint64_t KavrelImageDiskCacheDefaultMaxFileSizeBytes = 10485760;  // 10 MB

// Downloaded image bytes as files, one per URL, in a directory of the app's Caches ("kavrel_image_cache"
// by default). A file is named by the URL's disk key alone (32 lower-case hexadecimal characters, no
// extension), so no URL text ever becomes part of a path; it holds the body exactly as downloaded, is
// written atomically (mode 0600) and its modification time, set from the process clock, is the last time
// it was written or read. After each write the directory is trimmed oldest first to 80 % of the budget
// once it exceeds it.
//
// A miss and a failure look alike (nothing); no operation reports or throws. Thread-safe: every
// operation, file work included, runs under the cache's lock; log lines are written after it is released.
class KavrelImageDiskCache {
 public:
  // The default directory, 50 MB in all, 10 MB a file.
  static std::shared_ptr<KavrelImageDiskCache> create();
  // The default directory, `maxSizeBytes` in all, 10 MB a file.
  static std::shared_ptr<KavrelImageDiskCache> create(int64_t maxSizeBytes);
  // `directory` (nothing: the default), sizes of 0 or less replaced by the defaults, the file limit
  // lowered to the total limit when it exceeds it. The directory is created (errors ignored).
  static std::shared_ptr<KavrelImageDiskCache> create(std::optional<std::filesystem::path> directory,
                                                      int64_t maxSizeBytes, int64_t maxFileSizeBytes);
  KavrelImageDiskCache(std::filesystem::path directory, uint64_t maxSizeBytes, uint64_t maxFileSizeBytes);

  // "<Caches>/kavrel_image_cache".
  static std::filesystem::path defaultCacheDirectory();

  const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
  uint64_t maxSizeBytes() const { return maxSizeBytes_; }
  uint64_t maxFileSizeBytes() const { return maxFileSizeBytes_; }

  // The bytes cached for `URL`, the file then counting as just used; nothing for an empty URL, no file,
  // a file that can't be read, or a file that is empty or larger than the file limit (which is deleted).
  std::optional<std::vector<uint8_t>> dataForURL(std::string_view URL);
  // Stores `data` for `URL` and trims. Nothing for an empty URL or empty data; data beyond the file limit
  // is not stored and deletes any older file of the URL. A failed write leaves no file.
  void setData(std::span<const uint8_t> data, std::string_view URL);
  // Deletes every cached file.
  void clear();
  // The summed size of the cached files (0 when the directory can't be listed).
  uint64_t sizeBytes() const;
  // The file that holds (or would hold) the bytes of `URL`: the directory plus its disk key. The
  // directory itself for an empty URL.
  std::filesystem::path cacheFileURLForURL(std::string_view URL) const;

 private:
  struct CachedFile {
    std::filesystem::path path;
    uint64_t size = 0;
    int64_t modifiedMs = 0;
  };

  void ensureCacheDirectoryExists() const;
  // The regular, not hidden, files of the directory with their sizes and modification times.
  std::vector<CachedFile> cacheFilesLocked() const;
  // Returns the names and sizes of the evicted files, for logging.
  std::vector<std::pair<std::string, uint64_t>> trimToSizeLocked();

  const std::filesystem::path cacheDirectory_;
  const uint64_t maxSizeBytes_;
  const uint64_t maxFileSizeBytes_;
  mutable std::mutex mutex_;
};
