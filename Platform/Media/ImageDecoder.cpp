#include "Platform/Media/ImageDecoder.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>

namespace kavrel::platform::media {

namespace {

foundation::Error decoderError(ImageDecoderErrorCode code, std::string description) {
  return foundation::Error{kImageDecoderErrorDomain, code, std::move(description), {}};
}

std::string failureReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown";
}

// What the stb_image we link (2.27) does with a JPEG's Huffman tables, checked before it runs:
// - it builds a table from a DHT segment's counts without checking that they add up to at most 256
//   symbols: a larger sum writes past the table's arrays, and the decoder can then fail an assertion that
//   ends the process;
// - it leaves a table that no DHT segment defined uninitialised, and a scan that decodes with one reads
//   out of bounds.
// Up to the first scan the segments are walked as stb walks them (stray bytes and fill skipped, lengths
// followed). After it stb takes its next marker wherever scan data ends, so from there on every DHT and
// SOS marker counts, in file order.
class JpegTables {
 public:
  explicit JpegTables(std::span<const uint8_t> data) : data_(data) {}

  bool safe() {
    size_t pos = 0;
    auto readMarker = [&]() -> int {
      while (pos < data_.size() && data_[pos] != 0xFF) ++pos;
      while (pos < data_.size() && data_[pos] == 0xFF) ++pos;
      return pos < data_.size() ? data_[pos++] : -1;
    };
    if (data_.empty() || data_[0] != 0xFF || readMarker() != 0xD8) return true;  // not a JPEG
    for (;;) {
      const int marker = readMarker();
      if (marker < 0 || marker == 0xD9) return true;
      if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
      if (marker == 0xC2) progressive_ = true;
      if (marker == 0xC4 && !define(pos)) return false;
      if (marker == 0xDA && !scanTablesDefined(pos)) return false;
      if (pos + 1 >= data_.size()) return true;
      pos += static_cast<size_t>(data_[pos] << 8 | data_[pos + 1]);
      if (marker == 0xDA) break;
    }
    for (; pos + 1 < data_.size(); ++pos) {
      // Scan data is most of the file: jump from one 0xFF to the next.
      const void* next = std::memchr(data_.data() + pos, 0xFF, data_.size() - 1 - pos);
      if (next == nullptr) break;
      pos = static_cast<size_t>(static_cast<const uint8_t*>(next) - data_.data());
      if (data_[pos + 1] == 0xC4 && !define(pos + 2)) return false;
      if (data_[pos + 1] == 0xDA && !scanTablesDefined(pos + 2)) return false;
    }
    return true;
  }

 private:
  // stb reads a byte past the end as 0.
  size_t byteAt(size_t i) const { return i < data_.size() ? data_[i] : 0; }

  // The DHT segment whose length field is at `pos`: false when a table holds more than 256 symbols.
  bool define(size_t pos) {
    int64_t remaining = static_cast<int64_t>(byteAt(pos) << 8 | byteAt(pos + 1)) - 2;
    size_t table = pos + 2;
    while (remaining > 0) {
      const size_t tableClass = byteAt(table) >> 4, id = byteAt(table) & 15;
      if (tableClass > 1 || id > 3) return true;  // stb refuses the segment
      size_t symbols = 0;
      for (size_t i = 1; i <= 16; ++i) symbols += byteAt(table + i);
      if (symbols > 256) return false;
      (tableClass == 0 ? dcDefined_ : acDefined_) |= static_cast<uint8_t>(1u << id);
      table += 17 + symbols;
      remaining -= static_cast<int64_t>(17 + symbols);
    }
    return true;
  }

  // The SOS segment whose length field is at `pos`: false when the scan decodes with an undefined table.
  // A progressive scan uses only DC tables (its first DC pass) or only AC tables.
  bool scanTablesDefined(size_t pos) const {
    const size_t components = byteAt(pos + 2);
    const size_t spectral = pos + 3 + 2 * components;
    const size_t spectralStart = byteAt(spectral), successiveHigh = byteAt(spectral + 2) >> 4;
    const bool usesDc = !progressive_ || (spectralStart == 0 && successiveHigh == 0);
    const bool usesAc = !progressive_ || spectralStart != 0;
    for (size_t i = 0; i < components; ++i) {
      const size_t tables = byteAt(pos + 4 + 2 * i), dc = tables >> 4, ac = tables & 15;
      if (dc > 3 || ac > 3) return true;  // stb refuses the scan
      if (usesDc && (dcDefined_ >> dc & 1) == 0) return false;
      if (usesAc && (acDefined_ >> ac & 1) == 0) return false;
    }
    return true;
  }

  std::span<const uint8_t> data_;
  bool progressive_ = false;
  uint8_t dcDefined_ = 0, acDefined_ = 0;  // a bit per table id
};

// The same stb grows its buffer for a PNG's image data to whatever an IDAT chunk's length field claims
// before it reads the chunk, so a few bytes can claim 2 GiB. A PNG whose IDAT chunk claims more bytes than
// the file holds fails in stb anyway; it is refused before that allocation.
bool pngDataTruncated(std::span<const uint8_t> data) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() < sizeof kSignature ||
      !std::equal(std::begin(kSignature), std::end(kSignature), data.begin()))
    return false;
  auto be32 = [&](size_t at) {
    return static_cast<uint64_t>(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
  };
  for (size_t chunk = sizeof kSignature; chunk + 8 <= data.size();) {
    const uint64_t length = be32(chunk);
    const bool idat = std::equal(data.begin() + chunk + 4, data.begin() + chunk + 8, "IDAT");
    if (idat && length > data.size() - (chunk + 8)) return true;
    if (std::equal(data.begin() + chunk + 4, data.begin() + chunk + 8, "IEND")) return false;
    chunk += 12 + length;  // length, type, data, CRC
  }
  return false;
}

// The same stb reads a 16-bit PNM (maxval above 255) into a buffer of 8-bit samples and then converts it as
// 16-bit, reading past the buffer's end; such files are refused.
bool sixteenBitPnm(std::span<const uint8_t> data) {
  const bool pnm = data.size() >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
  return pnm && stbi_is_16_bit_from_memory(data.data(), static_cast<int>(data.size())) != 0;
}

// stb_image takes the length as an int.
bool checkInput(std::span<const uint8_t> data, foundation::Error* error) {
  if (data.empty()) {
    foundation::setError(error, decoderError(kImageDecoderErrorEmptyData, "Image data is empty"));
    return false;
  }
  if (data.size() > static_cast<size_t>(INT_MAX)) {
    foundation::setError(
        error, decoderError(kImageDecoderErrorTooLarge, "Image data of " + std::to_string(data.size()) +
                                                            " bytes is larger than the decoder reads"));
    return false;
  }
  const char* refused = !JpegTables(data).safe() ? "bad Huffman table"
                        : sixteenBitPnm(data)    ? "16-bit PNM"
                                                 : nullptr;
  if (refused != nullptr) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             std::string("Image data is not a readable image: ") + refused));
    return false;
  }
  return true;
}

}  // namespace

std::optional<ImageDimensions> ImageDecoder::dimensions(std::span<const uint8_t> data,
                                                        foundation::Error* error) {
  if (!checkInput(data, error)) return std::nullopt;
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components) ||
      width <= 0 || height <= 0) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data is not a readable image: " + failureReason()));
    return std::nullopt;
  }
  return ImageDimensions{width, height};
}

bool ImageDecoder::withinPixelCap(ImageDimensions d) {
  return d.width > 0 && d.height > 0 && d.width <= kMaxPixelsPerSide && d.height <= kMaxPixelsPerSide &&
         static_cast<int64_t>(d.width) * d.height <= kMaxPixelCount;
}

std::shared_ptr<const ui::Image> ImageDecoder::decode(std::span<const uint8_t> data,
                                                      foundation::Error* error) {
  const auto size = dimensions(data, error);
  if (!size) return nullptr;
  if (!withinPixelCap(*size)) {
    auto e = decoderError(kImageDecoderErrorTooLarge,
                          "Image of " + std::to_string(size->width) + "x" + std::to_string(size->height) +
                              " pixels is beyond the decode limit of " + std::to_string(kMaxPixelsPerSide) +
                              " pixels a side and " + std::to_string(kMaxPixelCount) + " pixels");
    e.userInfo["width"] = std::to_string(size->width);
    e.userInfo["height"] = std::to_string(size->height);
    foundation::setError(error, std::move(e));
    return nullptr;
  }

  if (pngDataTruncated(data)) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data could not be decoded: PNG data shorter than its "
                                             "chunk claims"));
    return nullptr;
  }

  int width = 0, height = 0, components = 0;
  stbi_uc* decoded =
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components, 4);
  if (decoded == nullptr) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data could not be decoded: " + failureReason()));
    return nullptr;
  }
  try {
    // The image keeps stb's own buffer (no copy of the bitmap) and gives it back to stb when it goes.
    // Should making the owner fail, the shared_ptr frees the buffer itself.
    std::shared_ptr<const uint8_t[]> pixels(
        decoded, [](const uint8_t* p) { stbi_image_free(const_cast<uint8_t*>(p)); });
    return ui::Image::bitmapWithPixels(width, height, 1, std::move(pixels));
  } catch (const std::bad_alloc&) {
    foundation::setError(error,
                         decoderError(kImageDecoderErrorTooLarge, "Out of memory for the decoded image"));
    return nullptr;
  }
}

}  // namespace kavrel::platform::media
