#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "Platform/Media/Mp4Boxes.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace media = kavrel::platform::media;

namespace {

bool same(const std::optional<media::Mp4MovieInfo>& a, const std::optional<media::Mp4MovieInfo>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->timescale == b->timescale && a->duration == b->duration && a->durationKnown == b->durationKnown &&
         a->width == b->width && a->height == b->height;
}

void checkMovie(const media::Mp4MovieInfo& movie) {
  KAVREL_FUZZ_CHECK(movie.timescale > 0);
  KAVREL_FUZZ_CHECK(movie.timescale <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()));
  KAVREL_FUZZ_CHECK(movie.durationKnown || movie.duration == 0);
  KAVREL_FUZZ_CHECK(std::isfinite(movie.width) && std::isfinite(movie.height));
  KAVREL_FUZZ_CHECK(movie.width >= 0 && movie.height >= 0);
  KAVREL_FUZZ_CHECK((movie.width > 0) == (movie.height > 0));
  (void)movie.durationTime();
}

}  // namespace

// The MP4 box probe. The first byte chooses how the rest arrives; a file read whole and the same file
// downloaded in pieces (jumping over skippable payloads when the byte says so) must agree, error included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pattern = data[0];
  const std::span<const uint8_t> file(data + 1, size - 1);

  const media::Mp4ParseResult whole = media::parseMp4(file);
  KAVREL_FUZZ_CHECK(whole.movie.has_value() == whole.error.empty());
  if (whole.movie) checkMovie(*whole.movie);

  media::Mp4StreamScanner scanner;
  const bool jump = (pattern & 0x80) != 0;
  size_t pos = 0;
  for (size_t piece = 0; pos < file.size() && !scanner.failed(); ++piece) {
    const uint64_t skippable = scanner.skippableBytes();
    if (jump && skippable > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(skippable, file.size() - pos));
      scanner.skip(n);
      pos += n;
      continue;
    }
    const size_t n = std::min(file.size() - pos, 1 + (piece * 7 + (pattern & 0x7f)) % 61);
    scanner.feed(file.subspan(pos, n));
    pos += n;
  }
  const bool ok = !scanner.failed() && scanner.finish();
  KAVREL_FUZZ_CHECK(ok == whole.movie.has_value());
  KAVREL_FUZZ_CHECK(scanner.error() == whole.error);
  KAVREL_FUZZ_CHECK(same(scanner.movie(), whole.movie) || !ok);
  if (!scanner.failed()) KAVREL_FUZZ_CHECK(scanner.offset() == file.size());

  // The movie box's payload parser on its own, where most of the structure is.
  const media::Mp4ParseResult movie = media::parseMovieBox(file);
  KAVREL_FUZZ_CHECK(movie.movie.has_value() == movie.error.empty());
  if (movie.movie) checkMovie(*movie.movie);
  return 0;
}
