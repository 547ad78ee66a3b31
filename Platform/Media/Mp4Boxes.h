#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Media/MediaTime.h"

namespace kavrel::platform::media {

// Reading the box structure of MP4 (ISO base media) and QuickTime files: only what a player needs before
// it can play, the movie's duration (moov/mvhd) and the size its video is presented at (moov/trak/tkhd
// of the first enabled video track, after the track's transform).
//
// Everything here is bounded: every box size is checked against what its parent has left, 64-bit sizes
// included; boxes are only entered along moov/trak/mdia, so nesting never goes deeper than that; the
// movie box is held in memory only up to a cap. Malformed, hostile or truncated input gives an error
// text and never reads outside the bytes given. Pure functions and a plain value class; any thread.

struct Mp4MovieInfo {
  // The movie's timescale (units per second) and duration in those units. `durationKnown` is false when
  // the header says "unknown" (all bits set), as fragmented files do.
  uint32_t timescale = 0;
  uint64_t duration = 0;
  bool durationKnown = false;
  // The first enabled video track's size after its transform matrix (a rotated track swaps the sides);
  // 0 x 0 when the movie has no such track.
  double width = 0;
  double height = 0;

  // The duration as a media time: indefinite when unknown.
  MediaTime durationTime() const;
};

struct Mp4ParseResult {
  std::optional<Mp4MovieInfo> movie;  // set exactly when the input is a well-formed movie
  std::string error;                  // why not, otherwise
};

// A whole file held in memory: well-formed when its top-level boxes tile it exactly, it starts with a
// box an MP4 or QuickTime file starts with, and it has a movie box that parses. The first movie box
// counts.
Mp4ParseResult parseMp4(std::span<const uint8_t> file);
// The payload of one 'moov' box (the bytes after its header).
Mp4ParseResult parseMovieBox(std::span<const uint8_t> payload);

// The top level of a file read front to back in pieces of any size, as it downloads. Keeps only the
// bytes of the movie box (up to `maxMovieBoxBytes`) and a box header; media data is counted and dropped.
// The movie is known as soon as its box has arrived, wherever it sits in the file.
class Mp4StreamScanner {
 public:
  static constexpr uint64_t kDefaultMaxMovieBoxBytes = 64ull << 20;

  explicit Mp4StreamScanner(uint64_t maxMovieBoxBytes = kDefaultMaxMovieBoxBytes);

  // Consumes the next bytes of the file. Returns false once the file is known to be malformed (then
  // `error()` says why and later bytes are ignored).
  bool feed(std::span<const uint8_t> bytes);
  // How many of the next bytes the scanner would drop unseen (payload of a box it skips); a reader that
  // can seek may jump over them and call `skip`. UINT64_MAX when the box runs to the end of the file.
  uint64_t skippableBytes() const;
  // Passes over `count` bytes (at most `skippableBytes()`) without reading them.
  void skip(uint64_t count);
  // The end of the file. Returns false when the file is malformed: it ended inside a box or a box
  // header, or it holds no movie box.
  bool finish();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Set once the movie box has arrived and parsed.
  const std::optional<Mp4MovieInfo>& movie() const { return movie_; }
  // Bytes consumed so far (fed and skipped).
  uint64_t offset() const { return offset_; }

 private:
  enum class Phase { kHeader, kSkipping, kMovie, kToEnd };
  bool fail(std::string error);
  bool startBox(uint32_t type, uint64_t size, size_t headerSize);
  bool completeMovie();

  const uint64_t maxMovieBoxBytes_;
  Phase phase_ = Phase::kHeader;
  uint64_t offset_ = 0;
  uint64_t boxStart_ = 0;
  uint32_t boxType_ = 0;
  uint64_t remaining_ = 0;  // bytes left of the box being skipped or collected
  bool movieToEnd_ = false;
  bool sawFirstBox_ = false;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> movieBytes_;
  std::optional<Mp4MovieInfo> movie_;
  std::string error_;
};

// A four-character code as text ("moov"), with bytes outside printable ASCII as \xNN.
std::string fourCCText(uint32_t type);

}  // namespace kavrel::platform::media
