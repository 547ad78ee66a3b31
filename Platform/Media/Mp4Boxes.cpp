/*
 * Reads the MP4/QuickTime box structure to find the movie's timescale, duration and presented
 * video size. Mp4StreamScanner takes bytes in chunks of any size, gathers each box header, skips
 * every box but the first 'moov', and buffers that moov up to maxMovieBoxBytes_. Callers may jump
 * over skipped bytes through skippableBytes and skip. Once the moov is complete it goes to
 * parseMovieBox, which walks its children with forEachBox, reading 'mvhd' for time and each 'trak'
 * for size. The first failure is kept, buffers are freed and later feeds return false; finish must
 * be called at end of input to reject truncated files or a missing moov.
 */
#include "Platform/Media/Mp4Boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kavrel::platform::media {

namespace {

// Packs four characters big-endian, so "moov" equals the type word exactly as be32 reads it from a
// header.
constexpr uint32_t fourCC(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

constexpr uint32_t kMoov = fourCC("moov");
constexpr uint32_t kMvhd = fourCC("mvhd");
constexpr uint32_t kTrak = fourCC("trak");
constexpr uint32_t kTkhd = fourCC("tkhd");
constexpr uint32_t kMdia = fourCC("mdia");
constexpr uint32_t kHdlr = fourCC("hdlr");
constexpr uint32_t kVide = fourCC("vide");
constexpr uint32_t kUuid = fourCC("uuid");

// Boxes an MP4 or QuickTime file may begin with; anything else is some other kind of file.
constexpr uint32_t kFirstBoxTypes[] = {fourCC("ftyp"), fourCC("styp"), fourCC("moov"), fourCC("mdat"),
                                       fourCC("free"), fourCC("skip"), fourCC("wide"), fourCC("pnot"),
                                       fourCC("pdin"), fourCC("uuid"), fourCC("meta"), fourCC("sidx")};

// The largest header: a 64-bit size and a 16-byte extended type.
constexpr size_t kMaxHeaderBytes = 32;

// Box fields are stored big-endian; p must hold at least 4 bytes here and 8 for be64.
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t be64(const uint8_t* p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// Appended piece by piece: GCC 12 misreads `"'" + std::string` as an overlapping copy (-Wrestrict) at -O3.
std::string boxName(uint32_t type) {
  std::string name = "'";
  name += fourCCText(type);
  name += '\'';
  return name;
}

struct Header {
  uint32_t type = 0;
  uint64_t size = 0;  // whole box, header included; 0 when it runs to the end of its parent
  // 8 for a plain header, 16 with a 64-bit size, plus 16 more when the type is 'uuid'.
  size_t headerSize = 0;
};

// kNeedMore lets the streaming scanner wait for more bytes, while forEachBox treats it as a
// cut-off header.
enum class HeaderStatus { kOk, kNeedMore, kMalformed };

// Reads the header at the front of `bytes`. kNeedMore when `bytes` stops inside it.
HeaderStatus readHeader(std::span<const uint8_t> bytes, Header* out, std::string* error) {
  if (bytes.size() < 8) return HeaderStatus::kNeedMore;
  const uint32_t size32 = be32(bytes.data());
  out->type = be32(bytes.data() + 4);
  out->headerSize = 8;
  out->size = size32;
  // A 32-bit size of 1 means the real size follows as 64 bits after the type; a size of 0 means
  // the box runs to the end of its parent.
  if (size32 == 1) {
    if (bytes.size() < 16) return HeaderStatus::kNeedMore;
    out->size = be64(bytes.data() + 8);
    out->headerSize = 16;
    if (out->size < 16) {
      *error = "box " + boxName(out->type) + " has a 64-bit size of " + std::to_string(out->size) +
               ", smaller than its header";
      return HeaderStatus::kMalformed;
    }
  } else if (size32 != 0 && size32 < 8) {
    *error = "box " + boxName(out->type) + " has a size of " + std::to_string(size32) +
             ", smaller than its header";
    return HeaderStatus::kMalformed;
  }
  // A 'uuid' box carries a 16-byte extended type after the size fields, so a plain uuid header is
  // 8 + 16 = 24 bytes and its size must be at least 24.
  if (out->type == kUuid) {
    if (bytes.size() < out->headerSize + 16) return HeaderStatus::kNeedMore;
    out->headerSize += 16;
    if (out->size != 0 && out->size < out->headerSize) {
      *error = "box 'uuid' has a size of " + std::to_string(out->size) + ", smaller than its header";
      return HeaderStatus::kMalformed;
    }
  }
  return HeaderStatus::kOk;
}

// One child found by forEachBox. Its payload excludes the header and views the caller's bytes, so
// it is valid only while those bytes are.
struct Box {
  uint32_t type;
  uint64_t offset;  // from the start of the outermost bytes parsed
  std::span<const uint8_t> payload;
};

// Calls `visit(box)` for each box that `bytes` (the payload of `parent`) holds, in order; the boxes must
// tile the bytes exactly. Returns the first error, a malformed header or one the visitor returned, or "".
template <typename Visit>
std::string forEachBox(std::span<const uint8_t> bytes, uint64_t baseOffset, const char* parent,
                       Visit&& visit) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto rest = bytes.subspan(pos);
    const uint64_t at = baseOffset + pos;
    Header h;
    std::string error;
    switch (readHeader(rest, &h, &error)) {
      case HeaderStatus::kNeedMore:
        return "the box header at offset " + std::to_string(at) + " is cut short: only " +
               std::to_string(rest.size()) + " bytes remain in '" + parent + "'";
      case HeaderStatus::kMalformed:
        return error + " (offset " + std::to_string(at) + ")";
      case HeaderStatus::kOk:
        break;
    }
    // A size of 0 takes everything left in the parent.
    const uint64_t size = h.size == 0 ? rest.size() : h.size;
    // Catches a size past the parent's end, such as a 100-byte claim with 60 bytes left, before
    // subspan could reach out of range.
    if (size > rest.size()) {
      return "box " + boxName(h.type) + " at offset " + std::to_string(at) + " claims " +
             std::to_string(size) + " bytes but only " + std::to_string(rest.size()) + " remain in '" +
             parent + "'";
    }
    // The offset is absolute (baseOffset + pos), so errors in nested boxes name positions within
    // the whole movie box.
    std::string visitError = visit(Box{h.type, at, rest.subspan(h.headerSize, size - h.headerSize)});
    if (!visitError.empty()) return visitError;
    // readHeader guarantees every size is at least 8, so the loop always advances and ends exactly
    // at the parent's end.
    pos += size;
  }
  return "";
}

// A video track's header: whether it is enabled and its size after the transform matrix.
struct TrackHeader {
  bool enabled = false;
  double width = 0;
  double height = 0;
};

std::string parseTrackHeader(std::span<const uint8_t> p, TrackHeader* out) {
  if (p.size() < 4) return "the track header ('tkhd') is too short";
  const uint8_t version = p[0];
  if (version > 1) return "the track header ('tkhd') has unsupported version " + std::to_string(version);
  // The 64-bit times of version 1 push the matrix 12 bytes further along than version 0 (52
  // instead of 40).
  const size_t matrixAt = version == 0 ? 40 : 52;
  // The 36-byte matrix is followed by the 16.16 fixed-point width and height, 8 bytes; version 0
  // therefore needs 40 + 36 + 8 = 84 bytes.
  const size_t needed = matrixAt + 36 + 8;
  if (p.size() < needed) {
    return "the track header ('tkhd') holds " + std::to_string(p.size()) + " bytes where " +
           std::to_string(needed) + " are needed";
  }
  // The version byte sits above the 24-bit flags in this word, so masking bit 0 reads only the
  // enabled flag.
  out->enabled = (be32(p.data()) & 0x1) != 0;
  const double width = be32(p.data() + matrixAt + 36) / 65536.0;
  const double height = be32(p.data() + matrixAt + 40) / 65536.0;
  // The matrix maps (x, y) to (a x + c y, b x + d y); the presented size is the bounding box of the
  // transformed track rectangle, so quarter turns swap the sides.
  auto fixed = [&](int index) {
    // The matrix holds nine 32-bit entries in rows a, b, u / c, d, v / x, y, w, so indices 0, 1, 3
    // and 4 pick a, b, c and d as signed 16.16 values.
    return static_cast<int32_t>(be32(p.data() + matrixAt + 4 * index)) / 65536.0;
  };
  const double a = fixed(0), b = fixed(1), c = fixed(3), d = fixed(4);
  // A quarter turn has a = d = 0, b = 1 and c = -1, so a 1920x1080 track is presented 1080 wide
  // and 1920 high.
  const double presentedWidth = std::fabs(a) * width + std::fabs(c) * height;
  const double presentedHeight = std::fabs(b) * width + std::fabs(d) * height;
  if (presentedWidth > 0 && presentedHeight > 0) {
    out->width = presentedWidth;
    out->height = presentedHeight;
  } else {
    out->width = width;  // a degenerate matrix: show the track as stored
    out->height = height;
  }
  return "";
}

std::string parseMovieHeader(std::span<const uint8_t> p, Mp4MovieInfo* info) {
  if (p.size() < 4) return "the movie header ('mvhd') is too short";
  const uint8_t version = p[0];
  uint64_t duration = 0;
  bool unknown = false;
  if (version == 0) {
    if (p.size() < 20) return "the movie header ('mvhd') is too short";
    // In version 0, 32-bit creation and modification times follow version and flags, putting the
    // timescale at 12 and the duration at 16.
    info->timescale = be32(p.data() + 12);
    const uint32_t d = be32(p.data() + 16);
    // An all-ones duration marks it unknown, and durationTime then reports indefinite.
    unknown = d == std::numeric_limits<uint32_t>::max();
    duration = d;
  } else if (version == 1) {
    if (p.size() < 32) return "the movie header ('mvhd') is too short";
    info->timescale = be32(p.data() + 20);
    duration = be64(p.data() + 24);
    unknown = duration == std::numeric_limits<uint64_t>::max();
  } else {
    return "the movie header ('mvhd') has unsupported version " + std::to_string(version);
  }
  if (info->timescale == 0) return "the movie header ('mvhd') has a timescale of 0";
  // These limits keep the casts in durationTime to an int32 timescale and an int64 value exact.
  if (info->timescale > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return "the movie header ('mvhd') has a timescale out of range (" + std::to_string(info->timescale) + ")";
  }
  if (!unknown && duration > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return "the movie header ('mvhd') has a duration out of range (" + std::to_string(duration) + ")";
  }
  info->durationKnown = !unknown;
  info->duration = unknown ? 0 : duration;
  return "";
}

// One track: its header and, from mdia/hdlr, whether it is video. A track without a handler counts as
// video when it has a visible size.
std::string parseTrack(std::span<const uint8_t> payload, uint64_t offset, Mp4MovieInfo* info) {
  std::optional<TrackHeader> header;
  std::optional<uint32_t> handler;
  std::string error = forEachBox(payload, offset, "trak", [&](const Box& box) -> std::string {
    // Only the first 'tkhd' is parsed and later ones are ignored, but a malformed first one fails
    // the whole movie.
    if (box.type == kTkhd && !header) {
      TrackHeader parsed;
      std::string e = parseTrackHeader(box.payload, &parsed);
      if (e.empty()) header = parsed;
      return e;
    }
    if (box.type != kMdia) return "";
    return forEachBox(box.payload, box.offset, "mdia", [&](const Box& child) -> std::string {
      if (child.type != kHdlr || handler) return "";
      if (child.payload.size() < 12) return "the handler box ('hdlr') is too short";
      // The handler type follows version/flags and a 4-byte field, at payload offset 8.
      handler = be32(child.payload.data() + 8);
      return "";
    });
  });
  if (!error.empty()) return error;
  const bool video = handler ? *handler == kVide : true;
  // The first enabled video track with a positive size sets the movie's size; later tracks leave
  // it alone.
  const bool chosen = info->width > 0 && info->height > 0;
  if (header && video && header->enabled && !chosen && header->width > 0 && header->height > 0) {
    info->width = header->width;
    info->height = header->height;
  }
  return "";
}

}  // namespace

MediaTime Mp4MovieInfo::durationTime() const {
  // A timescale of 0 covers a default-made info; parsed infos always have a nonzero timescale that
  // fits in int32.
  if (!durationKnown || timescale == 0) return MediaTime::indefinite();
  return MediaTime::make(static_cast<int64_t>(duration), static_cast<int32_t>(timescale));
}

// Printable ASCII is kept as is and other bytes become \xNN; a type of 0x00000001 reads as
// \x00\x00\x00\x01.
std::string fourCCText(uint32_t type) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<unsigned char>((type >> shift) & 0xff);
    if (c >= 0x20 && c < 0x7f) {
      text.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      // Five bytes hold the four escape characters plus the terminating NUL.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text;
}

Mp4ParseResult parseMovieBox(std::span<const uint8_t> payload) {
  Mp4MovieInfo info;
  bool sawHeader = false;
  std::string error = forEachBox(payload, 0, "moov", [&](const Box& box) -> std::string {
    // Only the first 'mvhd' is read, and tracks may appear before or after it since neither
    // depends on the other.
    if (box.type == kMvhd && !sawHeader) {
      sawHeader = true;
      return parseMovieHeader(box.payload, &info);
    }
    if (box.type == kTrak) return parseTrack(box.payload, box.offset, &info);
    return "";
  });
  // Tracks alone are not enough: without 'mvhd' there is no timescale, so the box is rejected.
  if (error.empty() && !sawHeader) error = "the movie box has no movie header ('mvhd')";
  if (!error.empty()) return {std::nullopt, std::move(error)};
  return {info, ""};
}

Mp4ParseResult parseMp4(std::span<const uint8_t> file) {
  Mp4StreamScanner scanner;
  // finish is needed to reject a file that ends inside a box or has no 'moov'; feed alone accepts
  // both.
  if (!scanner.feed(file) || !scanner.finish()) return {std::nullopt, scanner.error()};
  return {scanner.movie(), ""};
}

// --- Mp4StreamScanner ---------------------------------------------------------------------------------

Mp4StreamScanner::Mp4StreamScanner(uint64_t maxMovieBoxBytes) : maxMovieBoxBytes_(maxMovieBoxBytes) {}

// Keeps only the first error, so later failures cannot overwrite it, and frees the buffers since
// nothing more will be parsed.
bool Mp4StreamScanner::fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
  header_.clear();
  movieBytes_.clear();
  movieBytes_.shrink_to_fit();
  return false;
}

bool Mp4StreamScanner::feed(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && !failed()) {
    switch (phase_) {
      case Phase::kHeader: {
        const size_t before = header_.size();
        // At most 32 bytes, the largest header, are copied, so an 8-byte header may pull in up to
        // 24 payload bytes that are handed back below.
        const size_t take = std::min(bytes.size(), kMaxHeaderBytes - before);
        header_.insert(header_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        Header h;
        std::string error;
        const HeaderStatus status = readHeader(header_, &h, &error);
        if (status == HeaderStatus::kMalformed)
          return fail(error + " (offset " + std::to_string(offset_ - before) + ")");
        if (status == HeaderStatus::kNeedMore) {
          // Every byte taken belongs to the still-incomplete header, so all of it counts as
          // consumed.
          offset_ += take;
          bytes = bytes.subspan(take);
          break;
        }
        // Only the header's own bytes are consumed; what was copied past it goes to the payload.
        const size_t used = h.headerSize - before;
        // With before = 3 and headerSize = 8, this chunk gives 5 header bytes and the rest stays
        // in bytes for the payload.
        offset_ += used;
        bytes = bytes.subspan(used);
        // The header's absolute start, used by later error messages and by the overflow check in
        // startBox.
        boxStart_ = offset_ - h.headerSize;
        boxType_ = h.type;
        header_.clear();
        if (!startBox(h.type, h.size, h.headerSize)) return false;
        break;
      }
      case Phase::kSkipping: {
        // Skipped bytes still advance offset_, so later offsets stay absolute.
        const uint64_t n = std::min<uint64_t>(remaining_, bytes.size());
        skip(n);
        bytes = bytes.subspan(static_cast<size_t>(n));
        break;
      }
      // A size-0 box other than the movie box runs to the end of the file, so everything after it
      // is only counted.
      case Phase::kToEnd:
        offset_ += bytes.size();
        bytes = {};
        break;
      case Phase::kMovie: {
        // A movie box that runs to the end of the file takes every byte; its end is known only at
        // finish.
        const size_t n =
            movieToEnd_ ? bytes.size() : static_cast<size_t>(std::min<uint64_t>(remaining_, bytes.size()));
        // Checked before copying, so the buffer never grows past maxMovieBoxBytes_, even for a
        // to-end movie box whose size is not known in advance.
        if (movieBytes_.size() + n > maxMovieBoxBytes_) {
          return fail("the movie box at offset " + std::to_string(boxStart_) + " is larger than the " +
                      std::to_string(maxMovieBoxBytes_) + " bytes allowed");
        }
        movieBytes_.insert(movieBytes_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        offset_ += n;
        bytes = bytes.subspan(n);
        if (!movieToEnd_) {
          remaining_ -= n;
          // The movie box is parsed as soon as its last byte arrives, so its facts are known
          // before the file ends.
          if (remaining_ == 0 && !completeMovie()) return false;
        }
        break;
      }
    }
  }
  return !failed();
}

bool Mp4StreamScanner::startBox(uint32_t type, uint64_t size, size_t headerSize) {
  const Header h{type, size, headerSize};
  if (!sawFirstBox_) {
    sawFirstBox_ = true;
    if (std::find(std::begin(kFirstBoxTypes), std::end(kFirstBoxTypes), h.type) == std::end(kFirstBoxTypes)) {
      return fail("it begins with " + boxName(h.type) + " where an MP4 or QuickTime file has its first box");
    }
  }
  // Only the first 'moov' is buffered; any later one is skipped like other boxes.
  const bool isMovie = h.type == kMoov && !movie_;
  if (h.size == 0) {
    phase_ = isMovie ? Phase::kMovie : Phase::kToEnd;
    movieToEnd_ = isMovie;
    return true;
  }
  // Rejects a size that would overflow boxStart_ + size, such as a 64-bit size near 2^64.
  if (h.size > std::numeric_limits<uint64_t>::max() - boxStart_) {
    return fail("box " + boxName(h.type) + " at offset " + std::to_string(boxStart_) + " claims " +
                std::to_string(h.size) + " bytes, past any file's end");
  }
  remaining_ = h.size - h.headerSize;
  if (!isMovie) {
    // A box that holds only its header leaves nothing to skip, so the next header follows at once.
    phase_ = remaining_ == 0 ? Phase::kHeader : Phase::kSkipping;
    return true;
  }
  // A declared movie-box size is checked up front, so it fails before any payload is buffered.
  if (remaining_ > maxMovieBoxBytes_) {
    return fail("the movie box at offset " + std::to_string(boxStart_) + " claims " +
                std::to_string(remaining_) + " bytes, more than the " + std::to_string(maxMovieBoxBytes_) +
                " allowed");
  }
  phase_ = Phase::kMovie;
  movieToEnd_ = false;
  // Reserves at most 1 MiB in advance, so a large claimed size allocates nothing before its bytes
  // arrive.
  movieBytes_.reserve(static_cast<size_t>(std::min<uint64_t>(remaining_, 1u << 20)));
  // An empty movie box is parsed at once and fails for lacking 'mvhd'.
  return remaining_ != 0 || completeMovie();
}

bool Mp4StreamScanner::completeMovie() {
  // The buffer is freed either way, and the phase returns to kHeader so the boxes after the movie
  // box are still walked.
  Mp4ParseResult result = parseMovieBox(movieBytes_);
  movieBytes_.clear();
  movieBytes_.shrink_to_fit();
  phase_ = Phase::kHeader;
  if (!result.movie) return fail(result.error + " (movie box at offset " + std::to_string(boxStart_) + ")");
  movie_ = result.movie;
  return true;
}

// Returns how many upcoming bytes need not be fed: the rest of a skipped box, or everything after
// a to-end box. It returns 0 while headers or movie-box bytes are needed.
uint64_t Mp4StreamScanner::skippableBytes() const {
  if (failed()) return 0;
  if (phase_ == Phase::kSkipping) return remaining_;
  if (phase_ == Phase::kToEnd) return std::numeric_limits<uint64_t>::max();
  return 0;
}

void Mp4StreamScanner::skip(uint64_t count) {
  // Clamped to skippableBytes, so skipping never eats header or movie-box bytes; offset_ saturates
  // rather than wrapping for the kToEnd maximum.
  count = std::min(count, skippableBytes());
  offset_ = count > std::numeric_limits<uint64_t>::max() - offset_ ? std::numeric_limits<uint64_t>::max()
                                                                   : offset_ + count;
  if (phase_ != Phase::kSkipping) return;
  remaining_ -= count;
  if (remaining_ == 0) phase_ = Phase::kHeader;
}

bool Mp4StreamScanner::finish() {
  if (failed()) return false;
  switch (phase_) {
    case Phase::kHeader:
      // Leftover header bytes mean the input stopped mid-header; an empty header buffer means it
      // stopped cleanly between boxes.
      if (!header_.empty()) {
        return fail("the file ends inside the box header at offset " +
                    std::to_string(offset_ - header_.size()));
      }
      break;
    case Phase::kSkipping:
    case Phase::kMovie:
      // A to-end movie box is completed here, at the end of input, since its length was never
      // declared.
      if (phase_ == Phase::kMovie && movieToEnd_) {
        if (!completeMovie()) return false;
        break;
      }
      return fail("the file ends inside box " + boxName(boxType_) + " at offset " +
                  std::to_string(boxStart_) + ": " + std::to_string(remaining_) +
                  " of its bytes are missing");
    case Phase::kToEnd:
      break;
  }
  // Reached with no box seen only when no complete header ever arrived, such as after no bytes at
  // all.
  if (!sawFirstBox_) return fail("the file is empty");
  // A well-formed box stream without a movie box still fails, such as a file holding only 'ftyp'
  // and 'mdat'.
  if (!movie_) return fail("it has no movie box ('moov')");
  return true;
}

}  // namespace kavrel::platform::media
