/*
 * Checks that parseMp4 and Mp4StreamScanner read a movie's duration and presented size from MP4
 * bytes, and refuse bad input with a readable reason. Test files are built by hand from big-endian
 * helpers, the library's mp4Box and makeMinimalMp4. Table tests pair each file with the expected
 * values or with a fragment of the expected error. Other tests feed a scanner byte by byte, let it
 * jump over media data, try every truncation and random header corruption, and check fourCCText
 * and MediaTime arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Platform/Media/Mp4Boxes.h"
#include "Platform/Media/Mp4Writer.h"

namespace kavrel::platform::media {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins the parts in the order given; an empty list yields an empty buffer.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Writes the most significant byte first, so 0x10000 becomes 00 01 00 00.
Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

// Writes the high 32 bits first, then the low 32 bits, giving the 8-byte big-endian form.
Bytes be64(uint64_t v) { return cat({be32(static_cast<uint32_t>(v >> 32)), be32(static_cast<uint32_t>(v))}); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A header with whatever size field the case needs, then `payload`.
Bytes rawBox(uint32_t size32, std::string_view type, const Bytes& payload = {}) {
  return cat({be32(size32), text(type), payload});
}

// Unlike rawBox, the caller gives no size; the header comes from the library's mp4Box.
Bytes box(std::string_view type, const Bytes& payload = {}) { return mp4Box(type, payload); }

// Brand, a zero minor version, then one compatible brand.
Bytes ftyp() { return box("ftyp", cat({text("isom"), be32(0), text("isom")})); }

// Version 0 layout: a zero version/flags word, 32-bit creation and modification times, then
// timescale and duration, padded with 80 zero bytes. Duration over timescale gives seconds, so
// (1000, 3000) means 3 s.
Bytes mvhd0(uint32_t timescale, uint32_t duration) {
  return box("mvhd", cat({be32(0), be32(0), be32(0), be32(timescale), be32(duration), Bytes(80, 0)}));
}

// The version goes in the top byte of the version/flags word, so 1u << 24 marks version 1, where
// the times and the duration are 64 bits wide. (90000, 270000) is again 3 s.
Bytes mvhd1(uint32_t timescale, uint64_t duration) {
  return box("mvhd", cat({be32(1u << 24), be64(0), be64(0), be32(timescale), be64(duration), Bytes(80, 0)}));
}

// Nine 32-bit entries with only a, b, c and d chosen by the caller. The default in tkhd0 puts
// 0x10000 on the diagonal and 0 off it, which leaves width and height in place.
Bytes matrix(int32_t a, int32_t b, int32_t c, int32_t d) {
  return cat({be32(a), be32(b), be32(0), be32(c), be32(d), be32(0), be32(0), be32(0), be32(0x40000000)});
}

// Version 0 track header: flags word, 20 bytes of times, id and duration, 16 more zero bytes, the
// 36-byte matrix, then width and height shifted into 16.16 fixed point. That is 4 + 20 + 16 + 36 +
// 8 = 84 bytes, the length the parser is expected to require. The cases use flags 0 for a disabled
// track.
Bytes tkhd0(uint32_t flags, uint32_t width, uint32_t height, Bytes m = matrix(0x10000, 0, 0, 0x10000)) {
  return box("tkhd",
             cat({be32(flags), Bytes(20, 0), Bytes(16, 0), m, be32(width << 16), be32(height << 16)}));
}

// Version 1 track header: the time and duration fields take 32 bytes instead of 20, making the
// payload 96 bytes.
Bytes tkhd1(uint32_t flags, uint32_t width, uint32_t height) {
  return box("tkhd", cat({be32((1u << 24) | flags), Bytes(32, 0), Bytes(16, 0),
                          matrix(0x10000, 0, 0, 0x10000), be32(width << 16), be32(height << 16)}));
}

// Version/flags, a zero word, the four-character handler type, then 13 zero bytes for the
// remaining fields.
Bytes hdlr(std::string_view handler) {
  return box("hdlr", cat({be32(0), be32(0), text(handler), Bytes(13, 0)}));
}

// The header goes first, then an 'mdia' box that holds only the handler; the default handler is
// "vide".
Bytes trak(const Bytes& header, std::string_view handler = "vide") {
  return box("trak", cat({header, box("mdia", hdlr(handler))}));
}

// The 0xAB filler plus the 8-byte header makes the default box 72 bytes long.
Bytes mdat(size_t bytes = 64) { return box("mdat", Bytes(bytes, 0xAB)); }

// Puts the movie box before the media data, the fast-start order.
Bytes movie(const Bytes& children) { return cat({ftyp(), box("moov", children), mdat()}); }

// Wraps one track header in `depth` nested 'trak' boxes. With 2000 levels the expected size is 0 ×
// 0, so the parser does not reach the inner header.
Bytes nestedTraks(int depth) {
  Bytes inner = tkhd0(1, 8, 8);
  for (int i = 0; i < depth; ++i) inner = box("trak", inner);
  return inner;
}

// Expected results for a file that must parse: duration in seconds and presented width and height.
struct Movie {
  std::string name;
  Bytes file;
  double seconds;
  double width;
  double height;
};

// A file that must fail, and text its error must contain.
struct Malformed {
  std::string name;
  Bytes file;
  std::string error;  // a piece of the error text
};

// `standard` has a 1000 timescale and a duration of 3000, so 3 s, and one 640 × 360 track with
// flags 3. In the mixed-track case, 1200 / 600 gives 2 s. The disabled track, the "sbtl" track and
// the later 800 × 600 track are passed over, so 1280 × 720 wins. For audio only, 44100 / 44100
// gives 1 s and a size of 0.
TEST(Mp4BoxesTest, WellFormedFilesGiveDurationAndPresentedSize) {
  const Bytes standard = cat({mvhd0(1000, 3000), trak(tkhd0(3, 640, 360))});
  const std::vector<Movie> cases = {
      {"fast start", makeMinimalMp4(3000, 640, 360, false), 3, 640, 360},
      {"movie box last", makeMinimalMp4(3000, 640, 360, true), 3, 640, 360},
      {"64-bit sizes on every top-level box",
       cat({mp4Box("ftyp", cat({text("isom"), be32(0)}), true), mp4Box("moov", standard, true),
            mp4Box("mdat", Bytes(100, 1), true)}),
       3, 640, 360},
      {"media data running to the end",
       cat({ftyp(), box("moov", standard), rawBox(0, "mdat", Bytes(500, 2))}), 3, 640, 360},
      {"movie box running to the end", cat({ftyp(), mdat(), rawBox(0, "moov", standard)}), 3, 640, 360},
      {"extended-type box first", cat({box("uuid", Bytes(40, 7)), movie(standard)}), 3, 640, 360},
      {"version 1 headers", movie(cat({mvhd1(90000, 270000), trak(tkhd1(1, 1920, 1080))})), 3, 1920, 1080},
      {"quarter turn swaps the sides", makeMinimalMp4(2500, 640, 360, false, 64, true), 2.5, 360, 640},
      {"disabled and subtitle tracks are not the video",
       movie(cat({mvhd0(600, 1200), trak(tkhd0(0, 640, 360)), trak(tkhd0(1, 320, 40), "sbtl"),
                  trak(tkhd0(1, 1280, 720)), trak(tkhd0(1, 800, 600))})),
       2, 1280, 720},
      {"audio only", movie(cat({mvhd0(44100, 44100), trak(tkhd0(1, 0, 0), "soun")})), 1, 0, 0},
      {"track without handler but with a size",
       movie(cat({mvhd0(1000, 500), box("trak", tkhd0(1, 200, 100))})), 0.5, 200, 100},
      {"tracks nested 2000 deep are not entered", movie(cat({mvhd0(1000, 1000), nestedTraks(2000)})), 1, 0,
       0},
  };
  // ASSERT stops at the first case without a movie and prints the parser's reason next to the case
  // name.
  for (const auto& c : cases) {
    const Mp4ParseResult result = parseMp4(c.file);
    ASSERT_TRUE(result.movie) << c.name << ": " << result.error;
    EXPECT_DOUBLE_EQ(result.movie->durationTime().seconds(), c.seconds) << c.name;
    EXPECT_DOUBLE_EQ(result.movie->width, c.width) << c.name;
    EXPECT_DOUBLE_EQ(result.movie->height, c.height) << c.name;
  }

  // A 32-bit duration of all ones must become an indefinite duration, not about 49 days at this
  // timescale.
  const auto unknown = parseMp4(movie(mvhd0(1000, 0xFFFFFFFF)));
  ASSERT_TRUE(unknown.movie) << unknown.error;
  EXPECT_TRUE(unknown.movie->durationTime().isIndefinite());
}

// Headers are 8 bytes, 16 with a 64-bit size (size field 1), and 24 for 'uuid' with its 16-byte
// extended type. So sizes of 4, 8 and 20 are each below their header. The stray-bytes case leaves
// 5 bytes, too few for a child header. In the child-too-large case, the 'trak' payload is 8 + 84 =
// 92 bytes against a claimed 1000. 0x80000000 is one past the largest signed 32-bit value.
// Versions 0 and 1 are accepted; 2 is not.
TEST(Mp4BoxesTest, MalformedFilesFailWithAReason) {
  const Bytes fine = cat({mvhd0(1000, 3000), trak(tkhd0(3, 640, 360))});
  const Bytes fastStart = makeMinimalMp4(3000, 640, 360, false, 64);
  const Bytes movieLast = makeMinimalMp4(3000, 640, 360, true, 64);
  const std::vector<Malformed> cases = {
      {"empty", {}, "the file is empty"},
      {"a web page", text("<!DOCTYPE html><html><body>404</body></html>"), "begins with 'CTYP'"},
      {"a JPEG", cat({Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10}, text("JFIF"), Bytes(30, 0)}),
       "where an MP4 or QuickTime file has its first box"},
      {"size below the header", cat({rawBox(4, "ftyp"), Bytes(20, 0)}),
       "has a size of 4, smaller than its header"},
      {"64-bit size below the header", cat({be32(1), text("ftyp"), be64(8), Bytes(20, 0)}),
       "64-bit size of 8"},
      {"extended type below its header", cat({rawBox(20, "uuid"), Bytes(40, 0)}), "'uuid' has a size of 20"},
      {"huge media data", cat({ftyp(), box("moov", fine), rawBox(0xFFFFFFF0, "mdat", Bytes(100, 0))}),
       "ends inside box 'mdat'"},
      {"64-bit size past any end", cat({ftyp(), box("moov", fine), be32(1), text("mdat"), be64(UINT64_MAX)}),
       "past any file's end"},
      {"child larger than its parent",
       movie(cat({mvhd0(1000, 3000), box("trak", cat({be32(1000), text("tkhd"), Bytes(84, 0)}))})),
       "claims 1000 bytes but only 92 remain in 'trak'"},
      {"child size below its header", movie(cat({mvhd0(1000, 3000), rawBox(3, "trak")})), "has a size of 3"},
      {"stray bytes after the last child", movie(cat({fine, Bytes{0, 0, 0, 9, 1}})),
       "is cut short: only 5 bytes remain in 'moov'"},
      {"cut inside the movie box", Bytes(fastStart.begin(), fastStart.begin() + 60),
       "ends inside box 'moov'"},
      {"cut before the movie box", Bytes(movieLast.begin(), movieLast.end() - 200), ""},
      {"cut inside a box header", cat({ftyp(), Bytes{0, 0, 1}}), "ends inside the box header at offset"},
      {"no movie box", cat({ftyp(), mdat()}), "no movie box ('moov')"},
      {"no movie header", movie(trak(tkhd0(1, 10, 10))), "no movie header ('mvhd')"},
      {"timescale 0", movie(mvhd0(0, 3000)), "timescale of 0"},
      {"timescale out of range", movie(mvhd0(0x80000000, 3000)), "timescale out of range"},
      {"movie header version 2", movie(box("mvhd", cat({be32(2u << 24), Bytes(100, 0)}))),
       "unsupported version 2"},
      {"movie header too short", movie(box("mvhd", Bytes(10, 0))), "'mvhd') is too short"},
      {"track header too short", movie(cat({mvhd0(1000, 1), box("trak", box("tkhd", Bytes(50, 0)))})),
       "holds 50 bytes where 84 are needed"},
      {"handler too short", movie(cat({mvhd0(1000, 1), box("trak", box("mdia", box("hdlr", Bytes(8, 0))))})),
       "'hdlr') is too short"},
  };
  // An empty fragment is found at position 0, so cases with "" only check that parsing failed with
  // some message.
  for (const auto& c : cases) {
    const Mp4ParseResult result = parseMp4(c.file);
    EXPECT_FALSE(result.movie) << c.name;
    EXPECT_FALSE(result.error.empty()) << c.name;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << c.name << ": " << result.error;
  }
}

// makeMinimalMp4's movie box is larger than 64 bytes, so its declared size alone is enough for
// feed to return false.
TEST(Mp4BoxesTest, MovieBoxAboveTheCapIsRefusedBeforeItIsRead) {
  const Bytes file = makeMinimalMp4(1000, 16, 16, false);
  Mp4StreamScanner scanner(/*maxMovieBoxBytes=*/64);
  EXPECT_FALSE(scanner.feed(file));
  EXPECT_NE(scanner.error().find("more than the 64 allowed"), std::string::npos) << scanner.error();

  // A movie box of unknown length (running to the end) is held to the cap as its bytes come.
  Mp4StreamScanner toEnd(64);
  // A size of 0 means the length is unknown until the end, so the cap can only be checked while
  // the 100 payload bytes arrive.
  EXPECT_FALSE(toEnd.feed(cat({ftyp(), rawBox(0, "moov", Bytes(100, 0))})));
  EXPECT_NE(toEnd.error().find("larger than the 64 bytes allowed"), std::string::npos) << toEnd.error();
}

// A download arrives in pieces of any size: the answer is the same, and a fast-start movie is known as
// soon as its box is complete.
TEST(Mp4BoxesTest, StreamingByteByByteMatchesTheWholeFile) {
  // With the movie box first, the 300-byte media data plus its 8-byte header follows it, so the
  // movie box ends 308 bytes before the end. The movie must appear exactly when the byte at
  // moovEnd - 1 has been fed, not earlier or later.
  for (bool moovAtEnd : {false, true}) {
    const Bytes file = makeMinimalMp4(4200, 1280, 720, moovAtEnd, 300);
    const size_t moovEnd = moovAtEnd ? file.size() : file.size() - 308;
    Mp4StreamScanner scanner;
    for (size_t i = 0; i < file.size(); ++i) {
      ASSERT_TRUE(scanner.feed(std::span(&file[i], 1))) << scanner.error();
      EXPECT_EQ(scanner.movie().has_value(), i + 1 >= moovEnd) << "byte " << i << " moovAtEnd " << moovAtEnd;
    }
    ASSERT_TRUE(scanner.finish()) << scanner.error();
    EXPECT_EQ(scanner.movie()->durationTime(), MediaTime::make(4200, 1000));
    EXPECT_EQ(scanner.offset(), file.size());
  }
}

// A reader that can seek jumps over media data instead of reading it.
TEST(Mp4BoxesTest, SeekingReaderSkipsMediaData) {
  // The scanner reports how many bytes it can do without, here the 1 MiB of media data. The loop
  // jumps over those, clamped to what is left, and otherwise feeds 16 bytes at a time. Reading
  // under 1024 bytes shows the media data was skipped. The loop stops on failure, because the
  // result of feed is not checked.
  const Bytes file = makeMinimalMp4(1000, 320, 240, true, 1 << 20);
  Mp4StreamScanner scanner;
  size_t read = 0;
  while (scanner.offset() < file.size() && !scanner.failed()) {
    const uint64_t jump = std::min<uint64_t>(scanner.skippableBytes(), file.size() - scanner.offset());
    if (jump > 0) {
      scanner.skip(jump);
      continue;
    }
    const size_t n = std::min<size_t>(16, file.size() - scanner.offset());
    scanner.feed(std::span(file.data() + scanner.offset(), n));
    read += n;
  }
  ASSERT_TRUE(scanner.finish()) << scanner.error();
  EXPECT_LT(read, 1024u);
  EXPECT_DOUBLE_EQ(scanner.movie()->width, 320);
}

// Every cut of a file is either a complete movie (the cut falls after the movie box, on a box boundary)
// or an error; none reads past what it was given (checked by the address sanitizer).
TEST(Mp4BoxesTest, EveryTruncationIsAnErrorUnlessItEndsOnABoxAfterTheMovie) {
  // mdatSize is the 40 media bytes plus the 8-byte header. With the movie box first, a cut exactly
  // before the media data leaves only whole boxes after the movie, so it parses. With the movie
  // box last, only the full file does.
  for (bool moovAtEnd : {false, true}) {
    const Bytes file = makeMinimalMp4(3000, 640, 360, moovAtEnd, 40);
    const size_t mdatSize = 48;
    for (size_t cut = 0; cut <= file.size(); ++cut) {
      const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      const bool complete = cut == file.size() || (!moovAtEnd && cut == file.size() - mdatSize);
      const Mp4ParseResult result = parseMp4(prefix);
      EXPECT_EQ(result.movie.has_value(), complete)
          << "cut " << cut << " moovAtEnd " << moovAtEnd << " " << result.error;
    }
  }
}

// A fixed seed keeps the 4000 trials repeatable. Each trial overwrites 1 to 6 bytes at random
// positions, which may repeat. Any result must be either a movie with non-negative sides or a
// non-empty error.
TEST(Mp4BoxesTest, RandomCorruptionOfTheHeadersNeverReadsOutOfBounds) {
  const Bytes base = makeMinimalMp4(3000, 640, 360, false, 32);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<size_t> position(0, base.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> flips(1, 6);
  int parsed = 0;
  for (int i = 0; i < 4000; ++i) {
    Bytes file = base;
    for (int f = flips(random); f > 0; --f) file[position(random)] = static_cast<uint8_t>(byte(random));
    const Mp4ParseResult result = parseMp4(file);
    if (result.movie) {
      ++parsed;
      EXPECT_GE(result.movie->width, 0);
      EXPECT_GE(result.movie->height, 0);
    } else {
      EXPECT_FALSE(result.error.empty());
    }
  }
  EXPECT_GT(parsed, 0);  // corruption of bytes nobody reads leaves a playable file
}

// Printable bytes come out as characters and others as \xNN escapes, so 00 FF 0A 41 prints three
// escapes and then "A".
TEST(Mp4BoxesTest, FourCharacterCodesPrintSafely) {
  EXPECT_EQ(fourCCText(0x6D6F6F76), "moov");
  EXPECT_EQ(fourCCText(0x00FF0A41), "\\x00\\xFF\\x0AA");
}

// Times compare by value across timescales (1/2 equals 500/1000), and a timescale of 0 is invalid.
// Indefinite is NaN in seconds but 0 in nanoseconds. INT64_MAX seconds would overflow when
// multiplied by 1e9, so the result saturates at INT64_MAX. A range's end is its start plus its
// duration: 1 s + 0.5 s = 1.5e9 ns.
TEST(MediaTimeTest, ConvertsComparesAndSaturates) {
  EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(500, 1000));
  EXPECT_FALSE(MediaTime::make(1, 0).isValid());
  EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
  EXPECT_EQ(MediaTime::makeWithSeconds(1.5, 1'000'000'000).nanoseconds(), 1'500'000'000);
  EXPECT_FALSE(MediaTime::makeWithSeconds(std::nan(""), 600).isValid());
  EXPECT_EQ(MediaTime::makeWithSeconds(INFINITY, 600), MediaTime::positiveInfinity());
  EXPECT_EQ(MediaTime::make(INT64_MAX, 1).nanoseconds(), INT64_MAX);
  EXPECT_EQ(MediaTime::indefinite().nanoseconds(), 0);
  EXPECT_EQ((TimeRange{MediaTime::make(1, 1), MediaTime::make(500, 1000)}).endNanoseconds(), 1'500'000'000);
}

}  // namespace
}  // namespace kavrel::platform::media
