/*
 * Builds the three kinds of immutable Image values: PNGs looked up in a bundle directory by screen
 * scale, system symbols sized from a point size, and RGBA bitmaps. Each factory fills a fresh
 * Image made with make_shared and returns it as a pointer to const, so later variants come only
 * from copies such as imageWithRenderingMode. Named images read just the PNG header, through
 * readPngSize, for their pixel size; no pixels are decoded. bitmap validates its vector and then
 * goes through bitmapWithPixels, which checks the sizes and scale for both.
 */
#include "Platform/UI/Image.h"

#include <cmath>
#include <fstream>

#include "Platform/UI/Screen.h"

namespace kavrel::platform::ui {

namespace {

// Reads the pixel size from a PNG's signature and IHDR chunk; false for anything else.
bool readPngSize(const std::filesystem::path& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24];
  // The 24 bytes are the 8-byte signature, the first chunk's 4-byte length and 4-byte type, then
  // its 4-byte width and height; a shorter file fails the read and is rejected.
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 8; ++i) {
    if (header[i] != kSignature[i]) return false;
  }
  if (header[12] != 'I' || header[13] != 'H' || header[14] != 'D' || header[15] != 'R') return false;
  // Big-endian: the bytes 0x00 0x00 0x01 0x00 at `at` give 256.
  auto be32 = [&](int at) {
    return (uint32_t(header[at]) << 24) | (uint32_t(header[at + 1]) << 16) | (uint32_t(header[at + 2]) << 8) |
           uint32_t(header[at + 3]);
  };
  const uint32_t w = be32(16);
  const uint32_t h = be32(20);
  // Zero and anything above INT_MAX are refused, so the casts to int below always give positive
  // values.
  if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

}  // namespace

std::shared_ptr<const Image> Image::imageNamed(const std::string& name,
                                               const std::filesystem::path& bundleDirectory) {
  if (name.empty() || bundleDirectory.empty()) return nullptr;
  std::string base = name;
  // "icon.png" becomes "icon"; a name of exactly ".png" is longer than nothing but not than 4, so
  // it is kept whole.
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
  // A name is a name, not a path: no separators or parent references.
  if (base.find('/') != std::string::npos || base == "..") return nullptr;

  const int screenScale = static_cast<int>(std::lround(Screen::mainScreen()->scale()));
  std::vector<int> order;
  // Own scale first, then smaller ones down to 1, then larger ones up to 3: a scale of 2 tries 2,
  // 1, 3; 3 tries 3, 2, 1. If the scale rounds below 1, only the second loop runs and gives 1, 2,
  // 3.
  for (int s = screenScale; s >= 1; --s) order.push_back(s);
  for (int s = screenScale + 1; s <= 3; ++s) order.push_back(s);
  for (int s : order) {
    // Scale 1 uses the plain name, with no "@1x" suffix.
    const std::string file = s == 1 ? base + ".png" : base + "@" + std::to_string(s) + "x.png";
    const auto path = bundleDirectory / file;
    int w = 0, h = 0;
    std::error_code ec;
    // The error_code overload keeps a filesystem error from throwing; a missing file or one that
    // isn't a PNG just moves on to the next scale.
    if (!std::filesystem::is_regular_file(path, ec) || !readPngSize(path, &w, &h)) continue;
    auto image = std::make_shared<Image>();
    image->kind_ = Kind::Named;
    image->name_ = base;
    image->path_ = path;
    image->pixelWidth_ = w;
    image->pixelHeight_ = h;
    // The file's scale, not the screen's, so size() stays in points: a 200-pixel-wide @2x file is
    // 100 points wide.
    image->scale_ = s;
    return image;
  }
  return nullptr;
}

std::shared_ptr<const Image> Image::systemImageNamed(const std::string& name, double pointSize,
                                                     double weight) {
  if (name.empty()) return nullptr;
  auto image = std::make_shared<Image>();
  image->kind_ = Kind::Symbol;
  image->name_ = name;
  // A non-finite, zero or negative point size falls back to 17.
  image->symbolPointSize_ = std::isfinite(pointSize) && pointSize > 0 ? pointSize : 17;
  image->symbolWeight_ = std::isfinite(weight) ? weight : 0;
  image->scale_ = Screen::mainScreen()->scale();
  // Symbols sit in a square box a little larger than the point size.
  const int pixels = static_cast<int>(std::ceil(image->symbolPointSize_ * 1.2 * image->scale_));
  image->pixelWidth_ = pixels;
  image->pixelHeight_ = pixels;
  image->renderingMode_ = ImageRenderingMode::AlwaysTemplate;
  return image;
}

std::shared_ptr<const Image> Image::bitmap(int pixelWidth, int pixelHeight, double scale,
                                           std::vector<uint8_t> rgba) {
  // No pixels: skip the length check and let bitmapWithPixels validate the sizes and scale.
  if (rgba.empty()) return bitmapWithPixels(pixelWidth, pixelHeight, scale, nullptr);
  if (pixelWidth <= 0 || pixelHeight <= 0 ||
      rgba.size() != static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4) {
    return nullptr;
  }
  // The aliasing constructor makes the returned pointer own the vector, so the bytes live as long
  // as any Image, or copy of one, holds them.
  const auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(rgba));
  return bitmapWithPixels(pixelWidth, pixelHeight, scale,
                          std::shared_ptr<const uint8_t[]>(kept, kept->data()));
}

std::shared_ptr<const Image> Image::bitmapWithPixels(int pixelWidth, int pixelHeight, double scale,
                                                     std::shared_ptr<const uint8_t[]> pixels) {
  // The scale is checked only here, also for calls through bitmap.
  if (pixelWidth <= 0 || pixelHeight <= 0 || !std::isfinite(scale) || scale <= 0) return nullptr;
  auto image = std::make_shared<Image>();
  image->kind_ = Kind::Bitmap;
  image->pixelWidth_ = pixelWidth;
  image->pixelHeight_ = pixelHeight;
  image->scale_ = scale;
  if (pixels) {
    image->rgba_ = std::move(pixels);
    // The byte count is derived from the sizes, not from the buffer, so the caller must supply
    // exactly width × height × 4 bytes.
    image->rgbaSize_ = static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4;
  }
  return image;
}

// 300 × 150 pixels at scale 3 is 100 × 50 points.
Size Image::size() const { return {pixelWidth_ / scale_, pixelHeight_ / scale_}; }

std::shared_ptr<const Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
  // Copies every field; the copied rgba_ pointer shares the same pixel buffer.
  auto copy = std::make_shared<Image>(*this);
  copy->renderingMode_ = mode;
  return copy;
}

}  // namespace kavrel::platform::ui
