/*
 * Serves every GET /media/<name>.mp4 from one generated MP4 that lives for the whole process,
 * shaped by an answer taken from a per-path script. answer applies the scripted kind: a plain
 * status page, a truncated or non-movie file, range handling with 206 and 416, or a stream that
 * sends a prefix and then stalls until the server stops. State keeps, for each request path, a
 * list of answers and how many were served, under a mutex. script and clearScripts edit it while
 * the route reads it through the shared pointer.
 */
#include "Tools/AdServer/MediaEndpoint.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>

#include "Platform/Media/Mp4Writer.h"
#include "Tools/AdServer/AdServer.h"

namespace kavrel::tools {

namespace {

constexpr const char* kNotAMovieBody =
    "<!DOCTYPE html><html><head><title>Error</title></head><body>The file is not available.</body></html>";

// A byte span [first, last] of a file.
struct ByteRange {
  // Both ends are inclusive, so {0, 0} is one byte.
  size_t first = 0;
  size_t last = 0;
};

std::optional<uint64_t> parseNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Accepts only a complete run of decimal digits; "", "12x" and anything with a sign give
  // nullopt.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// What a Range header asks of a file of `size` bytes: nothing (whole file) for no header, a malformed one
// or several ranges; a span; or an unsatisfiable request (`satisfiable` false).
struct RangeRequest {
  std::optional<ByteRange> range;
  bool satisfiable = true;
};

RangeRequest parseRange(const std::optional<std::string>& header, size_t size) {
  constexpr std::string_view kPrefix = "bytes=";
  // A missing header, another unit, or a comma-separated list all fall back to the whole file.
  if (!header || !header->starts_with(kPrefix) || header->find(',') != std::string::npos) return {};
  const std::string_view spec = std::string_view(*header).substr(kPrefix.size());
  const size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  const auto first = parseNumber(spec.substr(0, dash));
  const auto last = parseNumber(spec.substr(dash + 1));
  // With the start missing, for example "bytes=-100" on 1000 bytes, the answer is bytes 900..999.
  // A bare "-" parses neither number and returns the whole file.
  if (!first) {  // "-n": the last n bytes
    if (!last) return {};
    // "-0", or any suffix of an empty file, selects nothing and becomes a 416.
    if (*last == 0 || size == 0) return {std::nullopt, false};
    const size_t count = static_cast<size_t>(std::min<uint64_t>(*last, size));
    // A suffix longer than the file is clamped: "-5000" on 1000 bytes gives 0..999.
    return {ByteRange{size - count, size - 1}, true};
  }
  // An end that is present but not a number, as in "5-x", is treated as malformed and gets the
  // whole file.
  if (spec.size() > dash + 1 && !last) return {};
  // A reversed range such as "5-2" also gets the whole file rather than a 416.
  if (last && *last < *first) return {};
  // A start at or past the end, for example "bytes=1000-" on 1000 bytes, is unsatisfiable.
  if (*first >= size) return {std::nullopt, false};
  // An open or oversized end is clamped to the last byte: "500-" and "500-9999" on 1000 bytes both
  // give 500..999.
  const size_t end = last ? static_cast<size_t>(std::min<uint64_t>(*last, size - 1)) : size - 1;
  return {ByteRange{static_cast<size_t>(*first), end}, true};
}

// The first call, with 0 as its last argument, only measures the bare movie. The second passes the
// shortfall to kVideoFileSize as that argument.
std::string makeMovie() {
  namespace media = kavrel::platform::media;
  const auto bare = media::makeMinimalMp4(MediaEndpoint::kVideoDurationMs, MediaEndpoint::kVideoWidth,
                                          MediaEndpoint::kVideoHeight, /*moovAtEnd=*/false, 0);
  const auto bytes = media::makeMinimalMp4(MediaEndpoint::kVideoDurationMs, MediaEndpoint::kVideoWidth,
                                           MediaEndpoint::kVideoHeight, /*moovAtEnd=*/false,
                                           MediaEndpoint::kVideoFileSize - bare.size());
  return std::string(bytes.begin(), bytes.end());
}

void answer(const MediaEndpoint::Answer& scripted, const ServerRequest& request, ServerResponse& response) {
  using Kind = MediaEndpoint::Answer::Kind;
  if (scripted.kind == Kind::kStatus) {
    response.status = scripted.status;
    response.setHeader("Content-Type", "text/html");
    response.body = "<html><body>HTTP " + std::to_string(scripted.status) + "</body></html>";
    return;
  }
  const std::string& movie = MediaEndpoint::movie();
  std::string_view file = movie;
  // Ranges then apply to the truncated length, so Content-Range reports the shortened size.
  if (scripted.kind == Kind::kTruncatedFile) file = file.substr(0, std::min(scripted.bytes, file.size()));
  // The HTML page is still sent as video/mp4 with range support, so only its content shows it is
  // not a movie.
  if (scripted.kind == Kind::kNotAMovie) file = kNotAMovieBody;

  response.setHeader("Content-Type", "video/mp4");
  std::string_view body = file;
  // This kind sends no Accept-Ranges and ignores Range, answering 200 with the whole file.
  if (scripted.kind != Kind::kWholeFileIgnoringRange) {
    response.setHeader("Accept-Ranges", "bytes");
    // Example: "bytes=0-99" gives 206 with Content-Range "bytes 0-99/<size>" and 100 bytes of
    // body.
    const RangeRequest range = parseRange(request.header("Range"), file.size());
    if (!range.satisfiable) {
      response.status = 416;
      response.setHeader("Content-Range", "bytes */" + std::to_string(file.size()));
      return;
    }
    if (range.range) {
      response.status = 206;
      response.setHeader("Content-Range", "bytes " + std::to_string(range.range->first) + "-" +
                                              std::to_string(range.range->last) + "/" +
                                              std::to_string(file.size()));
      // The length is last − first + 1 because both ends are inclusive.
      body = file.substr(range.range->first, range.range->last - range.range->first + 1);
    }
  }
  if (scripted.kind != Kind::kStalledBody) {
    response.body = std::string(body);
    return;
  }
  // The movie string lives for the whole process, so the view stays valid on the server's thread.
  const std::string_view sent = body.substr(0, std::min(scripted.bytes, body.size()));
  // The stated length is the full range while only `sent` is written, so the client waits for
  // bytes that never come until the server stops.
  response.streamLength = body.size();
  response.stream = [sent](BodyWriter& writer) {
    // Waits only after a successful write; a failed write ends the stream at once.
    if (writer.write(sent)) writer.waitUntilServerStops();
  };
}

}  // namespace

struct MediaEndpoint::State {
  struct Script {
    std::vector<Answer> answers;
    size_t served = 0;
  };

  std::mutex mutex;
  std::map<std::string, Script> scripts;

  Answer take(const std::string& path) {
    std::lock_guard lock(mutex);
    const auto it = scripts.find(path);
    // Paths with no script get the plain movie, and these requests are not counted.
    if (it == scripts.end() || it->second.answers.empty()) return Answer::movie();
    auto& script = it->second;
    // Answers are used in order and the last repeats: with {A, B}, requests get A, B, B, B…
    const size_t index = std::min(script.served, script.answers.size() - 1);
    ++script.served;
    return script.answers[index];
  }
};

MediaEndpoint::MediaEndpoint() : state_(std::make_shared<State>()) {}

MediaEndpoint::~MediaEndpoint() = default;

const std::string& MediaEndpoint::movie() {
  // Built once on first use and never freed, which keeps views into it valid on server threads for
  // the process's life.
  static const std::string* bytes = new std::string(makeMovie());
  return *bytes;
}

void MediaEndpoint::registerRoutes(AdServer& server) {
  auto state = state_;
  server.registerRoutes("GET", "/media/[^/]+\\.mp4",
                        [state](const ServerRequest& request, ServerResponse& response) {
                          // The script is keyed by the request path as received, so scripts must
                          // use that exact path.
                          answer(state->take(request.path), request, response);
                        });
}

void MediaEndpoint::script(const std::string& path, Answer answer) {
  script(path, std::vector<Answer>{answer});
}

void MediaEndpoint::script(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lock(state_->mutex);
  // Scripting an empty list removes the path's script, which restores the default movie.
  if (answers.empty()) {
    state_->scripts.erase(path);
    return;
  }
  state_->scripts[path] = State::Script{std::move(answers), 0};
}

void MediaEndpoint::clearScripts() {
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

}  // namespace kavrel::tools
