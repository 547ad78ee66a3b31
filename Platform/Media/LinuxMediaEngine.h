#pragma once

#include <memory>
#include <mutex>

#include "Platform/Media/MediaEngine.h"

namespace kavrel::platform::dispatch {
class Queue;
}

namespace kavrel::platform::media {

// The Linux engine: fetches the asset's bytes and reads the movie's facts from its boxes (Mp4Boxes.h).
//
// - http and https: one URLSession per item (the process-wide CA file and connect-to map apply), a GET
//   with the asset's header fields, the body taken as it streams in and never kept whole. Only 200 and
//   206 answers are played; another status fails the item with kMediaErrorHTTPStatus, a transport
//   failure with the session's NSURLError.
// - file URLs ("file:///path", host empty or "localhost"): read on the serial queue
//   "com.kavrel.sdk.media-file", jumping over media data; an unreadable file fails with
//   kMediaErrorFileUnreadable.
// - anything else fails with NSURLError -1002 (unsupported) or -1000 (not a URL).
//
// Duration and presentation size are reported, then the ready status, as soon as the movie box has
// arrived (at once for a "fast start" file, at the end when the box comes last). The loaded range
// [0, duration x received / expected bytes] grows in whole-percent steps (expected: Content-Length
// without a content coding, or the file's size; unknown, the range appears when all has arrived).
// Bytes that are no MP4 or QuickTime movie, or a file that ends inside a box, fail the item with
// kMediaErrorNotAMovie and stop the download. Reports come from the session's thread or the file queue,
// in order. Thread-safe.
class LinuxMediaEngine final : public MediaEngine {
 public:
  LinuxMediaEngine() = default;
  std::shared_ptr<void> startLoading(const std::shared_ptr<const URLAsset>& asset,
                                     PlayerItemFeed feed) override;

 private:
  std::shared_ptr<dispatch::Queue> fileQueue();

  std::mutex mutex_;
  std::shared_ptr<dispatch::Queue> fileQueue_;
};

}  // namespace kavrel::platform::media
