/*
 * Tests ImageDecoder's two entry points: dimensions, which reads only the header, and decode,
 * which returns an RGBA ui::Image or null with a foundation::Error. Valid images are encoded in
 * memory with stb_image_write through appendTo. Malformed ones are built by hand: a PNG ending
 * after IHDR, a JPEG ending after its frame header, an oversized DHT segment, a patched scan
 * header, raw PNM text and random noise. PNG pixels are compared exactly, lossy JPEG within a
 * tolerance, and failures by error domain, code and a fragment of the description. withinPixelCap
 * is tested directly for the size limit that decode applies.
 */
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Media/ImageDecoder.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::media {
namespace {

using Bytes = std::vector<uint8_t>;

// Matches stb's write-callback shape: each call appends one chunk of encoder output to the Bytes
// vector passed as context.
void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<Bytes*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

Bytes encodePng(int w, int h, int components, const Bytes& pixels) {
  Bytes out;
  // The stride is w * components because rows are tightly packed. A zero return marks a failed
  // encode, but the partial output is still returned.
  EXPECT_NE(stbi_write_png_to_func(appendTo, &out, w, h, components, pixels.data(), w * components), 0);
  return out;
}

Bytes encodeJpeg(int w, int h, const Bytes& rgb) {
  Bytes out;
  // Quality 95 keeps JPEG error small enough for the tight tolerance used in DecodesJpeg.
  EXPECT_NE(stbi_write_jpg_to_func(appendTo, &out, w, h, 3, rgb.data(), 95), 0);
  return out;
}

// Copies the decoded buffer so it can be compared with EXPECT_EQ against expected bytes.
Bytes pixelsOf(const ui::Image& image) { return {image.rgba().begin(), image.rgba().end()}; }

// Writes the most significant byte first, the order PNG lengths and sizes use.
void putBigEndian32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Bitwise CRC as PNG chunks carry it. The register starts at all ones and is inverted at the end.
uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the polynomial
    // is XORed in only on a set bit, with no branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG that ends after its header chunk: enough to state a size, nothing to decode.
Bytes pngHeaderOnly(uint32_t w, uint32_t h) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // IHDR's data length: width 4 + height 4 + five one-byte fields = 13.
  putBigEndian32(out, 13);
  // The CRC covers the chunk type and data but not the length, so it starts here, after the length
  // was written.
  const size_t chunkStart = out.size();
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  putBigEndian32(out, w);
  putBigEndian32(out, h);
  out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter variant, not interlaced
  putBigEndian32(out, crc32(out.data() + chunkStart, out.size() - chunkStart));
  return out;
}

// A baseline JPEG start: SOI and a frame header of three 1×1-sampled components.
Bytes jpegHeaderOnly(uint16_t w, uint16_t h) {
  // After SOI comes the frame marker and its length 17. That is 2 length bytes + precision 1 +
  // height 2 + width 2 + component count 1 + 3 components × 3 bytes.
  Bytes out{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 17, 8};
  // The frame header stores height before width. Each component is an id, a sampling byte and
  // quantisation table 0.
  out.insert(out.end(), {static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h), static_cast<uint8_t>(w >> 8),
                         static_cast<uint8_t>(w), 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  return out;
}

class ImageDecoderTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(ImageDecoderTest, DecodesPngPixelsExactly) {
  // Alpha values of 0 and 128 keep their colour bytes in the expected output, so the decoder must
  // neither premultiply nor clear colour under transparency.
  const Bytes pixels{255, 0,  0,  255, 0,   255, 0,  128, 0, 0, 255, 0,  //
                     10,  20, 30, 40,  200, 100, 50, 255, 1, 2, 3,   4};
  const Bytes png = encodePng(3, 2, 4, pixels);
  EXPECT_EQ(ImageDecoder::dimensions(png), (ImageDimensions{3, 2}));
  foundation::Error error;
  const auto image = ImageDecoder::decode(png, &error);
  ASSERT_NE(image, nullptr) << error.description;
  EXPECT_EQ(image->kind(), ui::Image::Kind::Bitmap);
  EXPECT_EQ(image->pixelWidth(), 3);
  EXPECT_EQ(image->pixelHeight(), 2);
  EXPECT_EQ(image->scale(), 1);
  EXPECT_EQ(pixelsOf(*image), pixels);
}

TEST_F(ImageDecoderTest, ExpandsGreyAndRgbSourcesToRgba) {
  struct Case {
    int components;
    Bytes pixels;
    Bytes expected;
  };
  // Grey fills R, G and B, with alpha 255 unless a second channel gives it (77,0 becomes
  // 77,77,77,0). RGB gains alpha 255.
  const Case cases[] = {
      {1, {0, 77, 255, 9}, {0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255, 9, 9, 9, 255}},
      {2, {77, 0, 5, 200, 255, 255, 9, 1}, {77, 77, 77, 0, 5, 5, 5, 200, 255, 255, 255, 255, 9, 9, 9, 1}},
      {3,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components);
    const auto image = ImageDecoder::decode(encodePng(2, 2, c.components, c.pixels));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(pixelsOf(*image), c.expected);
  }
}

TEST_F(ImageDecoderTest, DecodesJpeg) {
  Bytes rgb;
  // A single flat colour keeps JPEG's lossy error within the ±6 allowed below.
  for (int i = 0; i < 40 * 24; ++i) rgb.insert(rgb.end(), {200, 100, 50});
  const Bytes jpeg = encodeJpeg(40, 24, rgb);
  EXPECT_EQ(ImageDecoder::dimensions(jpeg), (ImageDimensions{40, 24}));
  const auto image = ImageDecoder::decode(jpeg);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->rgba().size(), 40u * 24 * 4);
  for (size_t i = 0; i < image->rgba().size(); i += 4) {
    EXPECT_NEAR(image->rgba()[i], 200, 6);
    EXPECT_NEAR(image->rgba()[i + 1], 100, 6);
    EXPECT_NEAR(image->rgba()[i + 2], 50, 6);
    // JPEG has no alpha, so every decoded pixel must be fully opaque.
    ASSERT_EQ(image->rgba()[i + 3], 255);
  }
}

TEST_F(ImageDecoderTest, HeadersBeyondThePixelCapAreRefusedBeforeDecoding) {
  // Headers alone: decoding would fail later for want of data, so only the cap can give "too large".
  const std::pair<Bytes, ImageDimensions> headers[] = {{jpegHeaderOnly(20000, 20000), {20000, 20000}},
                                                       {pngHeaderOnly(16385, 16), {16385, 16}},
                                                       {pngHeaderOnly(8000, 5001), {8000, 5001}}};
  for (const auto& [header, size] : headers) {
    const std::string text = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(text);
    EXPECT_EQ(ImageDecoder::dimensions(header), size);
    foundation::Error error;
    EXPECT_EQ(ImageDecoder::decode(header, &error), nullptr);
    EXPECT_EQ(error.domain, kImageDecoderErrorDomain);
    EXPECT_EQ(error.code, kImageDecoderErrorTooLarge);
    // The description names the size as "WxH", and userInfo carries width and height as decimal
    // strings.
    EXPECT_NE(error.description.find(text), std::string::npos) << error.description;
    EXPECT_EQ(error.userInfo["width"], std::to_string(size.width));
    EXPECT_EQ(error.userInfo["height"], std::to_string(size.height));
  }
  // stb's PNG reader already refuses a header whose raw pixels would pass 1 GiB.
  foundation::Error error;
  EXPECT_EQ(ImageDecoder::decode(pngHeaderOnly(20000, 20000), &error), nullptr);
  EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);

  // Real, tiny files at the side limit and one past it.
  const auto atLimit = ImageDecoder::decode(encodePng(16384, 1, 1, Bytes(16384, 7)));
  ASSERT_NE(atLimit, nullptr);
  EXPECT_EQ(atLimit->pixelWidth(), 16384);
  EXPECT_EQ(ImageDecoder::decode(encodePng(1, 16385, 1, Bytes(16385, 7)), &error), nullptr);
  EXPECT_EQ(error.code, kImageDecoderErrorTooLarge);
}

TEST_F(ImageDecoderTest, PixelCapCountsSidesAndArea) {
  struct Case {
    ImageDimensions size;
    bool allowed;
  };
  // 8000×5000 = 40,000,000 passes while 8000×5001 = 40,008,000 fails, and 16384×2441 = 39,993,344
  // passes, so the area limit lies at 40,000,000. Zero or negative sides are refused.
  for (const Case c : {Case{{1, 1}, true}, Case{{16384, 2441}, true}, Case{{2441, 16384}, true},
                       Case{{16385, 1}, false}, Case{{1, 16385}, false}, Case{{8000, 5000}, true},
                       Case{{8000, 5001}, false}, Case{{0, 10}, false}, Case{{10, -1}, false}}) {
    EXPECT_EQ(ImageDecoder::withinPixelCap(c.size), c.allowed) << c.size.width << "x" << c.size.height;
  }
}

// A DHT segment of one table whose 16 code-length counts sum to `symbols` (spread evenly), values 0, 1, ….
Bytes dhtSegment(int symbols) {
  // For 320 symbols each of the 16 counts is 320 / 16 = 20, with remainder 320 % 16 = 0 added to
  // the last count.
  Bytes counts(16, static_cast<uint8_t>(symbols / 16));
  counts[15] = static_cast<uint8_t>(counts[15] + symbols % 16);
  // Segment length counts its own 2 bytes, the class/id byte, the 16 counts and one value per
  // symbol: 339 for 320 symbols.
  const size_t length = 2 + 1 + 16 + static_cast<size_t>(symbols);
  Bytes out{0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x00};
  out.insert(out.end(), counts.begin(), counts.end());
  // Values wrap after 255 through the uint8_t cast; only the count matters to the decoder's check.
  for (int i = 0; i < symbols; ++i) out.push_back(static_cast<uint8_t>(i));
  return out;
}

// A Huffman table of more than 256 symbols would overflow the decoder's table arrays, and a scan decoding
// with a table no segment defined would read uninitialised ones: such files are refused, wherever the
// table stands. The same bytes inside an application segment are only payload.
TEST_F(ImageDecoderTest, JpegsWithOversizedOrUndefinedHuffmanTablesAreRefused) {
  // 16×8 flat grey RGB gives a small, valid baseline JPEG to splice segments into.
  Bytes rgb(16 * 8 * 3, 0x80);
  const Bytes jpeg = encodeJpeg(16, 8, rgb);
  ASSERT_GE(jpeg.size(), 4u);
  const Bytes oversized = dhtSegment(320);
  auto insertAt = [&](size_t at, const Bytes& segment) {
    // Copies the file up to offset at, inserts the segment, then appends the rest.
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
  };
  // The scan's first component switched to tables 2, which the encoder never defines.
  Bytes undefinedTables = jpeg;
  for (size_t i = 0; i + 5 < undefinedTables.size(); ++i) {
    if (undefinedTables[i] == 0xFF && undefinedTables[i + 1] == 0xDA) {
      // After the SOS marker come two length bytes, the component count and the first component's
      // id. i + 6 is that component's selector byte, whose high and low nibbles pick its two
      // tables, both set to 2 here.
      undefinedTables[i + 6] = 0x22;
      break;
    }
  }
  // The oversized table is placed right after SOI and again just before the closing EOI marker, so
  // the check must hold wherever the segment appears.
  const Bytes refused[] = {insertAt(2, oversized), insertAt(jpeg.size() - 2, oversized), undefinedTables};
  for (const Bytes& bytes : refused) {
    foundation::Error error;
    // dimensions refuses these too, so the table checks run while reading headers, not only in
    // decode.
    EXPECT_EQ(ImageDecoder::dimensions(bytes, &error), std::nullopt);
    EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);
    error = {};
    EXPECT_EQ(ImageDecoder::decode(bytes, &error), nullptr);
    EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);
    EXPECT_NE(error.description.find("bad Huffman table"), std::string::npos) << error.description;
  }

  Bytes app{0xFF, 0xE1};
  // An APP1 length counts its own 2 bytes plus the payload, which here is the whole oversized DHT
  // segment.
  const size_t appLength = 2 + oversized.size();
  app.push_back(static_cast<uint8_t>(appLength >> 8));
  app.push_back(static_cast<uint8_t>(appLength));
  app.insert(app.end(), oversized.begin(), oversized.end());
  // The embedded DHT bytes are skipped as APP1 payload, so the file decodes normally.
  const auto image = ImageDecoder::decode(insertAt(2, app));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 16);
}

// 16-bit PNM samples would be converted past the end of the decoder's buffer: refused; 8-bit ones decode.
TEST_F(ImageDecoderTest, SixteenBitPnmIsRefused) {
  // Builds a PNM header followed by sampleBytes bytes of 0x7F.
  auto pnm = [](const std::string& header, size_t sampleBytes) {
    Bytes out(header.begin(), header.end());
    out.resize(out.size() + sampleBytes, 0x7F);
    return out;
  };
  // A maximum sample value above 255 means two bytes per sample. A 2×2 grey image needs 4 × 2 = 8
  // bytes, and a 2×2 colour image needs 4 × 3 × 2 = 24.
  for (const Bytes& bytes : {pnm("P5\n2 2\n65535\n", 8), pnm("P6\n2 2\n4095\n", 24)}) {
    foundation::Error error;
    EXPECT_EQ(ImageDecoder::decode(bytes, &error), nullptr);
    EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);
    EXPECT_NE(error.description.find("16-bit PNM"), std::string::npos) << error.description;
  }
  // With a maximum of 255 each sample is one byte, so a 2×2 grey image needs 4 bytes and decodes
  // to opaque grey.
  const auto grey = ImageDecoder::decode(pnm("P5\n2 2\n255\n", 4));
  ASSERT_NE(grey, nullptr);
  Bytes opaqueGrey;
  for (int i = 0; i < 4; ++i) opaqueGrey.insert(opaqueGrey.end(), {0x7F, 0x7F, 0x7F, 0xFF});
  EXPECT_EQ(pixelsOf(*grey), opaqueGrey);
}

// An IDAT chunk claiming 2 GiB in a file of a few bytes is refused before the decoder sizes a buffer for it.
TEST_F(ImageDecoderTest, PngDataShorterThanItsChunkClaimsIsRefusedBeforeDecoding) {
  Bytes png = pngHeaderOnly(8, 8);
  // Starts a chunk right after IHDR whose stated length is just under 2 GiB, though only four data
  // bytes follow.
  putBigEndian32(png, 0x7FFFFFF0u);
  png.insert(png.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0x00, 0x00});
  // The header is still intact, so dimensions succeeds while decode must refuse.
  EXPECT_EQ(ImageDecoder::dimensions(png), (ImageDimensions{8, 8}));
  foundation::Error error;
  EXPECT_EQ(ImageDecoder::decode(png, &error), nullptr);
  EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);
  EXPECT_NE(error.description.find("PNG data shorter than its chunk claims"), std::string::npos)
      << error.description;
}

TEST_F(ImageDecoderTest, BytesThatAreNotAnImageFailCleanly) {
  foundation::Error error;
  EXPECT_EQ(ImageDecoder::decode({}, &error), nullptr);
  // Empty input gets its own error code, distinct from unreadable data.
  EXPECT_EQ(error.code, kImageDecoderErrorEmptyData);
  EXPECT_EQ(ImageDecoder::dimensions({}), std::nullopt);

  Bytes noise(512);
  uint32_t state = 12345;
  // A fixed seed and a linear congruential step give the same noise on every run; the top byte of
  // the state is used.
  for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  const std::string text = "<html><body>404 Not Found</body></html>";
  const Bytes unreadable[] = {Bytes(text.begin(), text.end()), noise, Bytes{0x89, 'P', 'N', 'G'},
                              Bytes{0xFF, 0xD8, 0xFF}, jpegHeaderOnly(0, 10)};
  for (const Bytes& bytes : unreadable) {
    // The error is reset each pass because dimensions and decode both write into it; the checks
    // after decode see decode's result.
    error = {};
    EXPECT_EQ(ImageDecoder::dimensions(bytes, &error), std::nullopt);
    EXPECT_EQ(ImageDecoder::decode(bytes, &error), nullptr);
    EXPECT_EQ(error.domain, kImageDecoderErrorDomain);
    EXPECT_EQ(error.code, kImageDecoderErrorUnreadable) << error.description;
  }

  // A readable header over missing or damaged data: the size is known, the pixels are not.
  Bytes pixels(64 * 64 * 4);
  // i * 31 keeps only its low byte, giving varied pixels.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31);
  const Bytes png = encodePng(64, 64, 4, pixels);
  // The PNG signature (8 bytes) plus IHDR (4 + 4 + 13 + 4 = 25) end at byte 33. A cut at 60 keeps
  // the header whole but breaks the image data.
  const std::pair<Bytes, ImageDimensions> broken[] = {{Bytes(png.begin(), png.begin() + 60), {64, 64}},
                                                      {pngHeaderOnly(8, 8), {8, 8}}};
  for (const auto& [bytes, size] : broken) {
    EXPECT_EQ(ImageDecoder::dimensions(bytes), size);
    error = {};
    EXPECT_EQ(ImageDecoder::decode(bytes, &error), nullptr);
    EXPECT_EQ(error.code, kImageDecoderErrorUnreadable);
    // "could not be decoded" marks failures where the header was read but the pixels were not.
    EXPECT_NE(error.description.find("could not be decoded"), std::string::npos) << error.description;
  }
}

}  // namespace
}  // namespace kavrel::platform::media
