/*
 * Generates the reference server's fixture images: a fixed table of names, sizes, base colours and
 * formats, raw pixel buffers made of a colour plus deterministic noise, and stb_image_write
 * encoders that stream into a byte vector through appendTo. fixtureImageBytes ties these together
 * by encoding each fixture on first request and serving later calls from a cache that lasts for
 * the process. pngHeaderOnly builds a cut-off PNG by hand with the big-endian writer and the CRC
 * helper.
 */
#include "Tools/AdServer/ImageFixtures.h"

#include <stb/stb_image_write.h>

#include <map>
#include <mutex>

namespace kavrel::tools::images {

namespace {

// The write callback handed to stb_image_write; `context` is the output vector, and each chunk the
// encoder emits is appended in order.
void appendTo(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Bitwise CRC-32 of the kind PNG chunks carry. The mask `0u - (crc & 1u)` is all ones when the low
// bit is set and zero otherwise, which applies the polynomial without a branch.
uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Keeps base colour plus noise within 0..255; for example 250 + 12 gives 255 and 5 − 12 gives 0.
uint8_t clampChannel(int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

}  // namespace

const std::vector<FixtureImage>& fixtureImages() {
  static const std::vector<FixtureImage> images = {
      {"icon.png", 128, 128, 220, 40, 40, false},    {"banner.png", 640, 100, 40, 80, 220, false},
      {"splash.jpg", 1080, 1920, 40, 180, 70, true}, {"native.jpg", 1280, 720, 230, 140, 30, true},
      {"cover.jpg", 720, 1280, 140, 60, 190, true},  {"group1.jpg", 600, 400, 30, 190, 200, true},
      {"group2.jpg", 640, 420, 210, 200, 40, true},  {"group3.jpg", 680, 440, 200, 50, 160, true},
  };
  return images;
}

std::optional<FixtureImage> fixtureImageNamed(std::string_view name) {
  for (const auto& image : fixtureImages()) {
    if (name == image.name) return image;
  }
  return std::nullopt;
}

const std::vector<uint8_t>& fixtureImageBytes(const FixtureImage& image) {
  static std::mutex mutex;
  // Allocated and never deleted, so the references this function returns stay valid for the whole
  // process.
  static auto* cache = new std::map<std::string, std::vector<uint8_t>>();
  std::lock_guard lock(mutex);
  auto& bytes = (*cache)[image.name];
  // An empty entry means the image is not yet encoded. If encoding fails the entry stays empty and
  // the next call tries again.
  if (bytes.empty()) {
    // JPEG gets RGB and PNG gets RGBA with full alpha.
    const int components = image.jpeg ? 3 : 4;
    const auto raw = pixels(image.width, image.height, components, image.red, image.green, image.blue, true);
    bytes = image.jpeg ? encodeJpeg(image.width, image.height, components, raw, 90)
                       : encodePng(image.width, image.height, components, raw);
  }
  return bytes;
}

std::vector<uint8_t> pixels(int width, int height, int components, uint8_t red, uint8_t green, uint8_t blue,
                            bool noisy) {
  std::vector<uint8_t> out;
  // Returns an empty buffer for non-positive sizes or channel counts other than 3 or 4, and the
  // encoders are then handed an empty buffer.
  if (width <= 0 || height <= 0 || components < 3 || components > 4) return out;
  out.reserve(static_cast<size_t>(width) * height * components);
  // The LCG state restarts on every call, so the same arguments always give the same pixels.
  uint32_t state = 0x9E3779B9u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        const uint8_t base = c == 0 ? red : c == 1 ? green : blue;
        int noise = 0;
        if (noisy) {
          state = state * 1664525u + 1013904223u;  // a fixed LCG: the same image every time
          // One LCG step for each colour channel; the top byte modulo 25 minus 12 gives noise in
          // −12..12.
          noise = static_cast<int>((state >> 24) % (2 * kNoise + 1)) - kNoise;
        }
        out.push_back(clampChannel(base + noise));
      }
      // Alpha takes no noise and does not advance the LCG, so RGB and RGBA buffers of one size get
      // the same colour noise.
      if (components == 4) out.push_back(255);
    }
  }
  return out;
}

std::vector<uint8_t> encodePng(int width, int height, int components, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  // The stride is width × components, meaning tightly packed rows with no padding.
  if (!stbi_write_png_to_func(appendTo, &out, width, height, components, pixels.data(), width * components)) {
    out.clear();
  }
  return out;
}

std::vector<uint8_t> encodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                int quality) {
  std::vector<uint8_t> out;
  if (!stbi_write_jpg_to_func(appendTo, &out, width, height, components, pixels.data(), quality)) out.clear();
  return out;
}

std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  putBigEndian32(out, 13);
  // The CRC covers the chunk type and data but not the length field, so it starts here, after the
  // length is written.
  const size_t chunkStart = out.size();
  out.insert(out.end(), {'I', 'H', 'D', 'R'});
  putBigEndian32(out, width);
  putBigEndian32(out, height);
  out.insert(out.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter variant, not interlaced
  // No IDAT or IEND follows, so a reader gets valid dimensions and then runs out of data.
  putBigEndian32(out, crc32(out.data() + chunkStart, out.size() - chunkStart));
  return out;
}

}  // namespace kavrel::tools::images
