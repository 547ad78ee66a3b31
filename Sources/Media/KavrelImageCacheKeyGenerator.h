#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KavrelImageTransformation;

// The keys of the image caches. The memory key describes the whole request (URL, target size,
// configuration, transformations), the disk key only the URL, so one download serves every shape of a
// request. Stateless; any thread.
class KavrelImageCacheKeyGenerator {
 public:
  KavrelImageCacheKeyGenerator() = delete;

  // "" for an empty URL; else the URL followed by "_w<width>", "_h<height>", "_c<configuration name or
  // DEFAULT when empty>" and "_t<key>" for each transformation in order (null entries are left out).
  static std::string generateMemoryCacheKeyWithURL(
      std::string_view URL, int64_t width, int64_t height, std::string_view configurationName,
      const std::vector<std::shared_ptr<const KavrelImageTransformation>>& transformations);
  // "" for an empty URL; else MD5 of the URL. Disk file names are made from this alone.
  static std::string generateDiskCacheKeyWithURL(std::string_view URL);
  // The MD5 of the text's bytes as 32 lower-case hexadecimal characters.
  static std::string MD5(std::string_view text);
};
