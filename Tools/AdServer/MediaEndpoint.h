#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavrel::tools {

class AdServer;

// The video files of the reference server: GET /media/<name>.mp4, where the canned video ads point.
// Every such path serves one movie made for the server (Platform/Media's writer): a fast-start MP4 whose
// boxes give the duration and size below and that is exactly kVideoFileSize bytes long, the figures the
// ad fixtures announce. A single "Range: bytes=…" is answered 206 with Content-Range (416 when it lies
// past the end); no range, or several, get the whole file with 200.
//
// A path can be scripted, as the tracking endpoint's are, with one answer or a sequence (the last one
// then repeats): an HTTP failure, a body that stalls, a file cut short, a body that is no movie, or a
// whole-file answer that ignores the range. The server records every request (AdServer::requests), so
// tests read the Range headers there.
//
// Thread-safe; the registered handler shares the endpoint's state, so the endpoint object may go away
// before the server.
class MediaEndpoint {
 public:
  static constexpr const char* kVideoPath = "/media/video.mp4";
  static constexpr int64_t kVideoDurationMs = 15000;
  static constexpr uint32_t kVideoWidth = 720;
  static constexpr uint32_t kVideoHeight = 1280;
  static constexpr size_t kVideoFileSize = 1'048'576;

  // How one request of a path is answered.
  struct Answer {
    enum class Kind { kMovie, kStatus, kStalledBody, kTruncatedFile, kNotAMovie, kWholeFileIgnoringRange };
    Kind kind = Kind::kMovie;
    int status = 200;  // kStatus
    size_t bytes = 0;  // kStalledBody: bytes sent before the stall; kTruncatedFile: the file's length

    // The movie, ranges honoured (the unscripted answer).
    static Answer movie() { return {}; }
    // `status` with a short HTML page.
    static Answer fail(int status) { return {Kind::kStatus, status, 0}; }
    // The movie's headers (its full length announced) and its first `bytes`, then nothing until the
    // server stops.
    static Answer stalledBodyAfter(size_t bytes) { return {Kind::kStalledBody, 200, bytes}; }
    // A complete answer whose file is only the movie's first `bytes` (it ends inside a box).
    static Answer truncatedFile(size_t bytes) { return {Kind::kTruncatedFile, 200, bytes}; }
    // 200 with an HTML page, typed video/mp4.
    static Answer notAMovie() { return {Kind::kNotAMovie, 200, 0}; }
    // 200 with the whole movie even when a range was asked for.
    static Answer wholeFileIgnoringRange() { return {Kind::kWholeFileIgnoringRange, 200, 0}; }
  };

  MediaEndpoint();
  ~MediaEndpoint();

  // Registers the GET route on `server`. Call once per server.
  void registerRoutes(AdServer& server);

  // Answers every request for `path` with `answer` until changed.
  void script(const std::string& path, Answer answer);
  // One answer per request for `path`, in order; the last one then repeats. An empty list unscripts it.
  void script(const std::string& path, std::vector<Answer> answers);
  void clearScripts();

  // The bytes of the movie served (made once, on first use).
  static const std::string& movie();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kavrel::tools
