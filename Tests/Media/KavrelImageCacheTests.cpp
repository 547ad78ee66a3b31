/*
 * Checks the image caches. The key generator builds memory keys from the whole request and disk
 * keys from the URL alone. KavrelImageMemoryCache keeps decoded images under a byte budget with
 * least-recently-used eviction. KavrelImageDiskCache stores raw bytes as one file per key under
 * total and per-file limits, trimming by last use. Each test gets its own TestEnvironment, whose
 * clock orders disk use times; helpers make bitmaps and byte buffers of known size so costs can be
 * worked out by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/UI/Image.h"
#include "Sources/Media/KavrelCircleCropTransformation.h"
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"
#include "Sources/Media/KavrelImageDiskCache.h"
#include "Sources/Media/KavrelImageMemoryCache.h"
#include "Sources/Media/KavrelRoundCornerTransformation.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
namespace ui = kavrel::platform::ui;
using Bytes = std::vector<uint8_t>;
using Transformations = std::vector<std::shared_ptr<const KavrelImageTransformation>>;

constexpr const char* kURL = "https://cdn.example/ads/img.png?v=1";

// Pixels take w×h×4 bytes at scale 1, so bitmap(10, 10) costs 400.
std::shared_ptr<const ui::Image> bitmap(int w, int h) {
  return ui::Image::bitmap(w, h, 1, Bytes(static_cast<size_t>(w) * h * 4, 0x7f));
}

Bytes bytes(size_t size, uint8_t fill = 0xAB) { return Bytes(size, fill); }

// Sorted so the listing compares equal to a sorted list whatever order the directory yields.
std::vector<std::string> fileNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class KavrelImageCacheTest : public ::testing::Test {
 protected:
  // Supplies the clock whose advances order disk use times, and the data root for a custom
  // directory.
  kavrel::test::TestEnvironment env_;
};

// --- keys ----------------------------------------------------------------------------------------------

TEST_F(KavrelImageCacheTest, MemoryKeysDescribeTheWholeRequestAndDiskKeysTheURLAlone) {
  const Transformations round8 = {KavrelRoundCornerTransformation::createWithRadiusPx(8)};
  // The key joins URL, width, height, config and each transformation's name; a radius of 8 shows
  // as 8.0.
  EXPECT_EQ(KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(kURL, 120, 80, "ARGB_8888", round8),
            std::string(kURL) + "_w120_h80_cARGB_8888_tround_8.0");
  // An empty config becomes DEFAULT, negative sizes pass through as written, and transformations
  // appear in list order.
  EXPECT_EQ(KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(
                kURL, 0, -1, "",
                {KavrelRoundCornerTransformation::createWithRadiusPx(2.5),
                 KavrelCircleCropTransformation::create()}),
            std::string(kURL) + "_w0_h-1_cDEFAULT_tround_2.5_tcircle_crop");
  // An empty URL gives an empty key, whatever the rest.
  EXPECT_EQ(KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL("", 120, 80, "ARGB_8888", round8),
            "");

  const std::vector<std::string> variants = {
      KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(kURL, 120, 80, "ARGB_8888", {}),
      KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(kURL, 121, 80, "ARGB_8888", {}),
      KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(kURL, 120, 80, "RGB_565", {}),
      KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(kURL, 120, 80, "ARGB_8888", round8),
  };
  // Changing width, config or transformations alone still gives a distinct key.
  EXPECT_EQ(std::set<std::string>(variants.begin(), variants.end()).size(), variants.size());

  EXPECT_EQ(KavrelImageCacheKeyGenerator::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The disk key is the MD5 hex digest of the URL, with no size or transformation part.
  EXPECT_EQ(KavrelImageCacheKeyGenerator::generateDiskCacheKeyWithURL("https://a.example/x.png"),
            "77122632fe0fa51a81f1424ddefa15c6");
  // An empty URL yields no key, not a digest.
  EXPECT_EQ(KavrelImageCacheKeyGenerator::generateDiskCacheKeyWithURL(""), "");
}

// --- memory cache --------------------------------------------------------------------------------------

TEST_F(KavrelImageCacheTest, CostIsTheDecodedByteSize) {
  // 10×5 pixels at 4 bytes is 200.
  EXPECT_EQ(KavrelImageMemoryCache::costForImage(bitmap(10, 5)), 200u);
  // Without pixels: scale × points, 4 bytes a pixel.
  EXPECT_EQ(KavrelImageMemoryCache::costForImage(ui::Image::bitmap(10, 5, 2)), 200u);
  EXPECT_EQ(KavrelImageMemoryCache::costForImage(ui::Image::bitmap(3, 3, 2)), 36u);  // 1.5 points, ceil-free
  // A null image costs nothing.
  EXPECT_EQ(KavrelImageMemoryCache::costForImage(nullptr), 0u);
}

TEST_F(KavrelImageCacheTest, BudgetDefaultsToAnEighthOfPhysicalMemory) {
  const uint64_t expected = kavrel::platform::foundation::physicalMemory() / 8;
  ASSERT_GT(expected, 0u);
  EXPECT_EQ(KavrelImageMemoryCache::defaultMaxSizeBytes(), expected);
  // 0 and negative budgets fall back to the default; a positive one is taken as given.
  EXPECT_EQ(KavrelImageMemoryCache::create(0)->maxSizeBytes(), expected);
  EXPECT_EQ(KavrelImageMemoryCache::create(-5)->maxSizeBytes(), expected);
  EXPECT_EQ(KavrelImageMemoryCache::create(1234)->maxSizeBytes(), 1234u);
}

TEST_F(KavrelImageCacheTest, EvictionRemovesTheLeastRecentlyUsedByCost) {
  auto cache = KavrelImageMemoryCache::create(1000);  // 400 bytes an image: two fit
  const auto a = bitmap(10, 10), b = bitmap(10, 10), c = bitmap(10, 10);
  // a and b fill 800 of the 1000.
  cache->setImage(a, "a");
  cache->setImage(b, "b");
  EXPECT_EQ(cache->imageForKey("a"), a);  // a is now the most recent
  // c brings the total to 1200, so the least recent, b, is evicted, leaving 800.
  cache->setImage(c, "c");
  EXPECT_EQ(cache->imageForKey("b"), nullptr);
  EXPECT_EQ(cache->imageForKey("a"), a);
  EXPECT_EQ(cache->imageForKey("c"), c);
  EXPECT_EQ(cache->sizeBytes(), 800u);

  // Replacing counts the new cost only.
  cache->setImage(bitmap(5, 5), "c");
  // 400 for a plus 100 for the 5×5 image that replaced c's 400.
  EXPECT_EQ(cache->sizeBytes(), 500u);
  cache->removeImageForKey("a");
  EXPECT_EQ(cache->sizeBytes(), 100u);

  // An image above the budget goes at once, with everything older.
  cache->setImage(bitmap(20, 20), "big");
  EXPECT_EQ(cache->imageForKey("big"), nullptr);
  EXPECT_EQ(cache->imageForKey("c"), nullptr);
  EXPECT_EQ(cache->sizeBytes(), 0u);

  // A null image or an empty key is not stored.
  cache->setImage(nullptr, "x");
  cache->setImage(a, "");
  EXPECT_EQ(cache->sizeBytes(), 0u);
  cache->setImage(a, "a");
  cache->clear();
  EXPECT_EQ(cache->imageForKey("a"), nullptr);
  EXPECT_EQ(cache->sizeBytes(), 0u);
}

// --- disk cache ----------------------------------------------------------------------------------------

TEST_F(KavrelImageCacheTest, DiskCacheRoundTripsThroughAReopenedCacheUnderTheKeyAlone) {
  // Default construction uses the caches directory and the default limits.
  auto cache = KavrelImageDiskCache::create();
  const fs::path dir = kavrel::platform::foundation::Paths::caches() / "kavrel_image_cache";
  EXPECT_EQ(cache->cacheDirectory(), dir);
  EXPECT_EQ(cache->maxSizeBytes(), KavrelImageDiskCacheDefaultMaxSizeBytes);
  EXPECT_EQ(cache->maxFileSizeBytes(), KavrelImageDiskCacheDefaultMaxFileSizeBytes);

  Bytes data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>(i * 7));
  const std::string hostile = "https://x.example/../../etc/passwd?name=/tmp/evil";
  cache->setData(data, kURL);
  cache->setData(bytes(10), hostile);

  // A second instance over the same directory reads the files the first one wrote.
  auto reopened = KavrelImageDiskCache::create();
  EXPECT_EQ(reopened->dataForURL(kURL), data);
  EXPECT_EQ(reopened->dataForURL(hostile), bytes(10));
  EXPECT_EQ(reopened->dataForURL("https://x.example/other"), std::nullopt);
  EXPECT_EQ(reopened->dataForURL(""), std::nullopt);
  // 5000 plus 10 bytes, counted from the files on disk.
  EXPECT_EQ(reopened->sizeBytes(), 5010u);
  // Nothing of the URLs reaches the file system: one file per URL, named by its key.
  std::vector<std::string> keys = {KavrelImageCacheKeyGenerator::MD5(kURL),
                                   KavrelImageCacheKeyGenerator::MD5(hostile)};
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(fileNames(dir), keys);
  EXPECT_EQ(reopened->cacheFileURLForURL(kURL), dir / KavrelImageCacheKeyGenerator::MD5(kURL));
  struct stat info {};
  ASSERT_EQ(::stat(reopened->cacheFileURLForURL(kURL).c_str(), &info), 0);
  // Cache files are readable and writable by the owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Clear on one instance removes the files, so the first instance now misses too.
  reopened->clear();
  EXPECT_TRUE(fileNames(dir).empty());
  EXPECT_EQ(cache->dataForURL(kURL), std::nullopt);
}

TEST_F(KavrelImageCacheTest, DamagedFilesReadAsMisses) {
  // Total limit 10000, file limit 1000.
  auto cache = KavrelImageDiskCache::create(std::nullopt, 10'000, 1000);
  const fs::path emptyFile = cache->cacheFileURLForURL("https://x.example/empty");
  std::ofstream(emptyFile).close();
  const fs::path oversized = cache->cacheFileURLForURL("https://x.example/big");
  // 1001 bytes is one over the file limit.
  std::ofstream(oversized, std::ios::binary) << std::string(1001, 'x');
  const fs::path directory = cache->cacheFileURLForURL("https://x.example/dir");
  fs::create_directories(directory / "inner");

  // An empty file and an oversized file both read as misses and are deleted on the read.
  EXPECT_EQ(cache->dataForURL("https://x.example/empty"), std::nullopt);
  EXPECT_FALSE(fs::exists(emptyFile));
  EXPECT_EQ(cache->dataForURL("https://x.example/big"), std::nullopt);
  EXPECT_FALSE(fs::exists(oversized));
  // A directory at the key's path is a miss but is not deleted, and it adds nothing to sizeBytes.
  EXPECT_EQ(cache->dataForURL("https://x.example/dir"), std::nullopt);
  EXPECT_TRUE(fs::exists(directory / "inner"));  // not a cache file: left alone
  EXPECT_EQ(cache->sizeBytes(), 0u);

  // A write replaces whatever occupies the name once it is a file again.
  cache->setData(bytes(10), "https://x.example/empty");
  EXPECT_EQ(cache->dataForURL("https://x.example/empty"), bytes(10));
}

TEST_F(KavrelImageCacheTest, FileLimitIsInclusiveAndARefusedWriteDropsTheOlderFile) {
  auto cache = KavrelImageDiskCache::create(std::nullopt, 10'000, 100);
  // Exactly 100 bytes fits a limit of 100.
  cache->setData(bytes(100), "https://x.example/a");
  EXPECT_EQ(cache->dataForURL("https://x.example/a"), bytes(100));
  // 101 bytes is refused, and the 100-byte file already under that key is deleted, so the key
  // misses.
  cache->setData(bytes(101), "https://x.example/a");
  EXPECT_EQ(cache->dataForURL("https://x.example/a"), std::nullopt);
  EXPECT_FALSE(fs::exists(cache->cacheFileURLForURL("https://x.example/a")));
  // Empty data and an empty URL are ignored, leaving the size at 0.
  cache->setData(Bytes{}, "https://x.example/b");
  cache->setData(bytes(5), "");
  EXPECT_EQ(cache->sizeBytes(), 0u);
}

TEST_F(KavrelImageCacheTest, LimitsFallBackToDefaultsAndTheFileLimitNeverExceedsTheTotal) {
  struct Case {
    int64_t total, file;
    uint64_t expectedTotal, expectedFile;
  };
  // A limit of 0 or below falls back to its default, and the file limit is capped at the total. So
  // 100/500 gives 100/100 and 1000/0 gives 1000/1000, while a file limit under the total stays as
  // given.
  const Case cases[] = {
      {0, 0, KavrelImageDiskCacheDefaultMaxSizeBytes, KavrelImageDiskCacheDefaultMaxFileSizeBytes},
      {-1, -1, KavrelImageDiskCacheDefaultMaxSizeBytes, KavrelImageDiskCacheDefaultMaxFileSizeBytes},
      {100, 500, 100, 100},
      {1000, 0, 1000, 1000},
      {50'000'000, 20, 50'000'000, 20},
  };
  for (const auto& c : cases) {
    auto cache = KavrelImageDiskCache::create(std::nullopt, c.total, c.file);
    EXPECT_EQ(cache->maxSizeBytes(), c.expectedTotal) << c.total << "/" << c.file;
    EXPECT_EQ(cache->maxFileSizeBytes(), c.expectedFile) << c.total << "/" << c.file;
  }
  // Called with 300 alone, the total becomes 300 and the file limit is capped to match.
  EXPECT_EQ(KavrelImageDiskCache::create(300)->maxSizeBytes(), 300u);
  EXPECT_EQ(KavrelImageDiskCache::create(300)->maxFileSizeBytes(), 300u);
  const fs::path custom = env_.dataRoot() / "elsewhere" / "." / "images";
  // A custom directory is normalized, dropping the "." segment, and is created.
  EXPECT_EQ(KavrelImageDiskCache::create(custom, 0, 0)->cacheDirectory(), custom.lexically_normal());
  EXPECT_TRUE(fs::is_directory(custom));
}

TEST_F(KavrelImageCacheTest, TrimmingDropsTheOldestFilesDownToFourFifthsOfTheBudget) {
  // Total and file limit are both 100; a trim stops once the total is at most 80.
  auto cache = KavrelImageDiskCache::create(std::nullopt, 100, 100);
  cache->setData(bytes(40), "https://x.example/1");
  // Clock advances give each write a later use time.
  env_.clock()->advance(1000);
  cache->setData(bytes(40), "https://x.example/2");
  env_.clock()->advance(1000);
  cache->setData(bytes(40), "https://x.example/3");
  // Three 40-byte files make 120, over 100; dropping the oldest, 1, leaves 80.
  EXPECT_EQ(cache->dataForURL("https://x.example/1"), std::nullopt);
  EXPECT_EQ(cache->sizeBytes(), 80u);

  // A read counts as use: 2 is now newer than 3.
  env_.clock()->advance(1000);
  EXPECT_EQ(cache->dataForURL("https://x.example/2"), bytes(40));
  env_.clock()->advance(1000);
  // 2, 3 and 4 make 120 again; by use, 3 is now the oldest, so it goes and 80 remains.
  cache->setData(bytes(40), "https://x.example/4");
  EXPECT_EQ(cache->dataForURL("https://x.example/3"), std::nullopt);
  EXPECT_EQ(cache->dataForURL("https://x.example/2"), bytes(40));
  env_.clock()->advance(1000);
  EXPECT_EQ(cache->dataForURL("https://x.example/4"), bytes(40));  // 4 is now the newest

  // Hidden files (a writer's temporary files) neither count nor get trimmed.
  std::ofstream(cache->cacheDirectory() / ".partial", std::ios::binary) << std::string(500, 'x');
  EXPECT_EQ(cache->sizeBytes(), 80u);
  env_.clock()->advance(1000);
  // Files 2 and 4 plus the new 30 bytes make 110; after the read of 4, 2 is older than 4.
  cache->setData(bytes(30), "https://x.example/5");
  EXPECT_TRUE(fs::exists(cache->cacheDirectory() / ".partial"));
  EXPECT_EQ(cache->sizeBytes(), 70u);  // 110 > 100: the oldest (2) went
  EXPECT_EQ(cache->dataForURL("https://x.example/2"), std::nullopt);
}

}  // namespace
