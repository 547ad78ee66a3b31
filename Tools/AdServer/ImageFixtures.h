#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The images of the reference ad server: generated PNGs and JPEGs of distinct sizes and colours, so that
// a test can tell them apart by their pixel size and the colour at their centre. Each image is its base
// colour with a fixed per-pixel noise (at most ±kNoise a channel), which keeps JPEG sizes and decoding
// times close to those of real pictures. Also the encoders and the damaged images the tests need.
//
// Pure functions (the encoded fixtures are cached after the first call); any thread.
namespace kavrel::tools::images {

inline constexpr int kNoise = 12;

struct FixtureImage {
  const char* name;  // the file name under the image path, "icon.png"
  int width;
  int height;
  uint8_t red, green, blue;
  bool jpeg;  // else PNG
};

// Every fixture image: icon.png, banner.png, splash.jpg, native.jpg, cover.jpg, group1.jpg to group3.jpg.
const std::vector<FixtureImage>& fixtureImages();
std::optional<FixtureImage> fixtureImageNamed(std::string_view name);
// The encoded bytes of a fixture image (JPEG quality 90).
const std::vector<uint8_t>& fixtureImageBytes(const FixtureImage& image);

// Pixels of `width` × `height` with `components` channels (3: RGB, 4: RGBA with full alpha): the colour
// plus the fixed noise when `noisy`, else the colour exactly.
std::vector<uint8_t> pixels(int width, int height, int components, uint8_t red, uint8_t green, uint8_t blue,
                            bool noisy);
// stb_image_write's encoders; empty when encoding fails.
std::vector<uint8_t> encodePng(int width, int height, int components, const std::vector<uint8_t>& pixels);
std::vector<uint8_t> encodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                int quality);
// A PNG that states `width` × `height` in its header and ends there: readable dimensions, no pixels.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height);

}  // namespace kavrel::tools::images
