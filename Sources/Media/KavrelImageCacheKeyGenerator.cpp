/*
 * Builds the keys of the two image caches: a readable memory key that joins the URL with the
 * requested size, configuration and transformation keys, and a disk key that is the MD5 hex of the
 * URL alone.
 */
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"

#include "Platform/Crypto/Crypto.h"
#include "Sources/Media/KavrelImageTransformation.h"

std::string KavrelImageCacheKeyGenerator::generateMemoryCacheKeyWithURL(
    std::string_view URL, int64_t width, int64_t height, std::string_view configurationName,
    const std::vector<std::shared_ptr<const KavrelImageTransformation>>& transformations) {
  if (URL.empty()) return "";
  std::string key(URL);
  key += "_w" + std::to_string(width);
  key += "_h" + std::to_string(height);
  key += "_c";
  key += configurationName.empty() ? std::string_view("DEFAULT") : configurationName;
  for (const auto& transformation : transformations) {
    if (transformation) key += "_t" + transformation->key();
  }
  return key;
}

std::string KavrelImageCacheKeyGenerator::generateDiskCacheKeyWithURL(std::string_view URL) {
  return URL.empty() ? std::string() : MD5(URL);
}

std::string KavrelImageCacheKeyGenerator::MD5(std::string_view text) {
  return kavrel::platform::crypto::md5Hex(text);
}
