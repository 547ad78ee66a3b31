#pragma once

#include <cstdint>

namespace kavrel::platform::media {

// Errors an item fails with besides the transport's own (those keep their NSURLError domain and code).
// Each description is a full sentence fit for a log line; none carries the URL or the file's path.
inline constexpr const char* kMediaErrorDomain = "com.kavrel.platform.media";
enum MediaErrorCode : int64_t {
  // The server answered with a status other than 200 or 206 ("The server answered with HTTP status 404.").
  kMediaErrorHTTPStatus = 1,
  // The bytes are no well-formed MP4 or QuickTime movie; the description says what is wrong.
  kMediaErrorNotAMovie = 2,
  // A file URL whose file can't be opened or read.
  kMediaErrorFileUnreadable = 3,
};

}  // namespace kavrel::platform::media
