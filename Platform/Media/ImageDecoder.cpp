#include "Platform/Media/ImageDecoder.h"

#include <stb/stb_image.h>

#include <climits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace kavrel::platform::media {

namespace {

foundation::Error decoderError(ImageDecoderErrorCode code, std::string description) {
  return foundation::Error{kImageDecoderErrorDomain, code, std::move(description), {}};
}

std::string failureReason() {
  const char* reason = stbi_failure_reason();
  return reason != nullptr ? reason : "unknown";
}

// The tables of the DHT segment whose length field is at `pos`, read as stb_image reads them (a byte
// past the end reads as 0): false when a table holds more than 256 symbols.
bool dhtTablesFit(std::span<const uint8_t> data, size_t pos) {
  auto byteAt = [&](size_t i) -> size_t { return i < data.size() ? data[i] : 0; };
  int64_t remaining = static_cast<int64_t>(byteAt(pos) << 8 | byteAt(pos + 1)) - 2;
  size_t table = pos + 2;
  while (remaining > 0) {
    size_t symbols = 0;
    for (size_t i = 1; i <= 16; ++i) symbols += byteAt(table + i);
    if (symbols > 256) return false;
    table += 17 + symbols;
    remaining -= static_cast<int64_t>(17 + symbols);
  }
  return true;
}

// The stb_image we link (2.27) builds a JPEG Huffman table from a DHT segment's counts without checking
// that they add up to at most 256 symbols: a larger sum writes past the table's arrays, and the decoder
// can then fail an assertion that ends the process. Such a file is refused before stb sees it. Up to the
// first scan the segments are walked as stb walks them (stray bytes and fill skipped, lengths followed);
// after it stb takes a marker wherever entropy-coded data or trailing bytes end, so every DHT marker
// from there on is checked.
bool jpegHuffmanTablesFit(std::span<const uint8_t> data) {
  size_t pos = 0;
  auto readMarker = [&]() -> int {
    while (pos < data.size() && data[pos] != 0xFF) ++pos;
    while (pos < data.size() && data[pos] == 0xFF) ++pos;
    return pos < data.size() ? data[pos++] : -1;
  };
  if (data.empty() || data[0] != 0xFF || readMarker() != 0xD8) return true;  // not a JPEG
  for (;;) {
    const int marker = readMarker();
    if (marker < 0 || marker == 0xD9) return true;
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (marker == 0xC4 && !dhtTablesFit(data, pos)) return false;
    if (pos + 1 >= data.size()) return true;
    pos += static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
    if (marker == 0xDA) break;
  }
  for (; pos + 1 < data.size(); ++pos) {
    if (data[pos] == 0xFF && data[pos + 1] == 0xC4 && !dhtTablesFit(data, pos + 2)) return false;
  }
  return true;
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
  const char* refused = !jpegHuffmanTablesFit(data) ? "bad Huffman table"
                        : sixteenBitPnm(data)         ? "16-bit PNM"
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

  int width = 0, height = 0, components = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &width, &height, &components, 4),
      stbi_image_free);
  if (pixels == nullptr) {
    foundation::setError(error, decoderError(kImageDecoderErrorUnreadable,
                                             "Image data could not be decoded: " + failureReason()));
    return nullptr;
  }
  try {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    std::vector<uint8_t> rgba(pixels.get(), pixels.get() + bytes);
    pixels.reset();
    return ui::Image::bitmap(width, height, 1, std::move(rgba));
  } catch (const std::bad_alloc&) {
    foundation::setError(error,
                         decoderError(kImageDecoderErrorTooLarge, "Out of memory for the decoded image"));
    return nullptr;
  }
}

}  // namespace kavrel::platform::media
