#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What one ad shows: images, video, HTML, texts and their sizes. Part of KavrelAdResponseData.
//
// Fixed at construction except two fields: `creativeType` (the server's value until the data object first
// derives its own and writes it back) and `videoDurationMs` (learned from the video player when the server
// sent none). Those two are atomic, since the write-back happens on the loader's response queue and the
// duration is written on the main queue while other threads may read. Any thread; shared as
// std::shared_ptr<KavrelAdResponseMaterial>. Copying returns the same object.
class KavrelAdResponseMaterial : public std::enable_shared_from_this<KavrelAdResponseMaterial> {
 public:
  // Every stored field, in order.
  struct Fields {
    int64_t creativeType = 0;  // 0 unknown, 1 image, 2 image with text, 3 video, 4 image group, 5 rich HTML
    std::optional<std::string> imageUrl;
    std::vector<std::string> imageList;  // image group, server order
    std::optional<std::string> videoUrl;
    std::optional<std::string> title;
    std::optional<std::string> adDescription;
    std::optional<int64_t> imageWidth;
    std::optional<int64_t> imageHeight;
    std::optional<std::string> imageMimeType;
    std::optional<int64_t> videoWidth;
    std::optional<int64_t> videoHeight;
    std::optional<std::string> videoMimeType;
    std::optional<int64_t> videoFileSize;  // bytes
    int64_t videoDurationMs = 0;           // 0: unknown
    std::optional<std::string> source;     // advertiser or source name shown on the ad
    std::optional<std::string> htmlUrl;
    std::optional<std::string> htmlSnippet;
    std::optional<std::string> videoCoverUrl;
  };

  // Stores the fields as given. Never fails.
  static std::shared_ptr<KavrelAdResponseMaterial> create(Fields fields);

  KavrelAdResponseMaterial(const KavrelAdResponseMaterial&) = delete;
  KavrelAdResponseMaterial& operator=(const KavrelAdResponseMaterial&) = delete;

  int64_t creativeType() const { return creativeType_.load(std::memory_order_relaxed); }
  void setCreativeType(int64_t creativeType) { creativeType_.store(creativeType, std::memory_order_relaxed); }
  const std::optional<std::string>& imageUrl() const { return fields_.imageUrl; }
  const std::vector<std::string>& imageList() const { return fields_.imageList; }
  const std::optional<std::string>& videoUrl() const { return fields_.videoUrl; }
  const std::optional<std::string>& title() const { return fields_.title; }
  const std::optional<std::string>& adDescription() const { return fields_.adDescription; }
  const std::optional<int64_t>& imageWidth() const { return fields_.imageWidth; }
  const std::optional<int64_t>& imageHeight() const { return fields_.imageHeight; }
  const std::optional<std::string>& imageMimeType() const { return fields_.imageMimeType; }
  const std::optional<int64_t>& videoWidth() const { return fields_.videoWidth; }
  const std::optional<int64_t>& videoHeight() const { return fields_.videoHeight; }
  const std::optional<std::string>& videoMimeType() const { return fields_.videoMimeType; }
  const std::optional<int64_t>& videoFileSize() const { return fields_.videoFileSize; }
  int64_t videoDurationMs() const { return videoDurationMs_.load(std::memory_order_relaxed); }
  void setVideoDurationMs(int64_t durationMs) {
    videoDurationMs_.store(durationMs, std::memory_order_relaxed);
  }
  // Stores `durationMs` only while the stored duration is 0 or less, as one atomic step, so that of two
  // racing writers exactly one wins. Returns whether it stored it.
  bool storeVideoDurationIfUnknown(int64_t durationMs);
  const std::optional<std::string>& source() const { return fields_.source; }
  const std::optional<std::string>& htmlUrl() const { return fields_.htmlUrl; }
  const std::optional<std::string>& htmlSnippet() const { return fields_.htmlSnippet; }
  const std::optional<std::string>& videoCoverUrl() const { return fields_.videoCoverUrl; }

  std::shared_ptr<KavrelAdResponseMaterial> copy() { return shared_from_this(); }
  std::shared_ptr<const KavrelAdResponseMaterial> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseMaterial(Fields&& fields);

  // `creativeType` and `videoDurationMs` of `fields_` are unused: these two hold the live values.
  const Fields fields_;
  std::atomic<int64_t> creativeType_;
  std::atomic<int64_t> videoDurationMs_;
};
