#include "Sources/Media/KavrelImageDecoder.h"

#include <KavrelAdSDK/KavrelLogger.h>

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Foundation/Error.h"
#include "Platform/Media/ImageDecoder.h"
#include "Platform/UI/Image.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelImageGuard.h"

namespace foundation = kavrel::platform::foundation;
namespace media = kavrel::platform::media;
namespace ui = kavrel::platform::ui;

namespace {

constexpr std::string_view kTag = "ImageDecoder";

// Downsampling draws the whole bitmap into the smaller one with a box filter: each output pixel is the
// mean of the source area it covers, colours weighted by alpha (so transparent neighbours don't darken an
// edge), and a pixel left fully transparent is (0, 0, 0, 0). Rounding is to the nearest value.

// The mean of sums over `total` shares: alpha from the weighted alpha sum, colours from the alpha-weighted
// colour sums.
void storeMean(uint8_t* out, uint64_t red, uint64_t green, uint64_t blue, uint64_t alpha, uint64_t total) {
  const auto meanAlpha = static_cast<uint8_t>((alpha + total / 2) / total);
  if (meanAlpha == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  out[0] = static_cast<uint8_t>((red + alpha / 2) / alpha);
  out[1] = static_cast<uint8_t>((green + alpha / 2) / alpha);
  out[2] = static_cast<uint8_t>((blue + alpha / 2) / alpha);
  out[3] = meanAlpha;
}

// Sample size 2: the two output pixels of `block` (4 × 2 source pixels) when both are opaque; false,
// writing nothing, otherwise. The same sums and rounding as the general loop, 8 channels at a time.
bool shrinkOpaquePair(const uint8_t* block, size_t stride, uint8_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + stride));
  // Columns 0 and 1 (left), 2 and 3 (right), each summed over both rows.
  const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  // Lanes 0-3: the first block's channel sums; 4-7: the second's.
  const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
  const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi16(sums, _mm_set1_epi16(4 * 255)));
  if ((opaque & 0xC0C0) != 0xC0C0) return false;  // the alpha lanes, 3 and 7
  const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, _mm_set1_epi16(2)), 2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(means, means));
  return true;
#else
  (void)block, (void)stride, (void)out;
  return false;
#endif
}

// Sides that are multiples of the sample size: every output pixel is the mean of its size × size block.
// `kSize` fixes the common sizes at compile time (0: `size` at run time).
template <int kSize>
void shrinkByBlocks(const uint8_t* source, int sourceWidth, int runtimeSize, uint8_t* out, int width,
                    int height) {
  // A block of a run-time size may hold millions of pixels.
  using Sum = std::conditional_t<kSize != 0, uint32_t, uint64_t>;
  const int size = kSize != 0 ? kSize : runtimeSize;
  const Sum count = static_cast<Sum>(size) * static_cast<Sum>(size);
  // A power-of-two block divides by shifting; any other needs the division itself.
  const bool countIsPowerOfTwo = std::has_single_bit(count);
  const int shift = std::countr_zero(count);
  const auto opaqueMean = [&](Sum sum) {
    return static_cast<uint8_t>(countIsPowerOfTwo ? (sum + count / 2) >> shift : (sum + count / 2) / count);
  };
  const size_t stride = static_cast<size_t>(sourceWidth) * 4;
  for (int v = 0; v < height; ++v) {
    const uint8_t* block = source + static_cast<size_t>(v) * static_cast<size_t>(size) * stride;
    for (int u = 0; u < width; ++u, block += static_cast<size_t>(size) * 4, out += 4) {
      if constexpr (kSize == 2) {
        if (u + 2 <= width && shrinkOpaquePair(block, stride, out)) {
          ++u, block += 8, out += 4;  // the loop's step does the other half
          continue;
        }
      }
      Sum red = 0, green = 0, blue = 0, alpha = 0;
      for (int dy = 0; dy < size; ++dy) {
        const uint8_t* p = block + static_cast<size_t>(dy) * stride;
        for (int dx = 0; dx < size; ++dx, p += 4) {
          red += p[0];
          green += p[1];
          blue += p[2];
          alpha += p[3];
        }
      }
      if (alpha == 255 * count) {  // opaque: alpha weighting changes nothing
        out[0] = opaqueMean(red);
        out[1] = opaqueMean(green);
        out[2] = opaqueMean(blue);
        out[3] = 255;
        continue;
      }
      uint64_t weightedRed = 0, weightedGreen = 0, weightedBlue = 0;
      for (int dy = 0; dy < size; ++dy) {
        const uint8_t* p = block + static_cast<size_t>(dy) * stride;
        for (int dx = 0; dx < size; ++dx, p += 4) {
          weightedRed += uint64_t{p[0]} * p[3];
          weightedGreen += uint64_t{p[1]} * p[3];
          weightedBlue += uint64_t{p[2]} * p[3];
        }
      }
      storeMean(out, weightedRed, weightedGreen, weightedBlue, alpha, count);
    }
  }
}

// What each output pixel covers along one axis of `sourceLength` pixels drawn into `length`: source
// pixels from `first[i]`, with shares in units of 1/length of a source pixel (whole numbers summing to
// sourceLength), `perOutput` entries per output pixel (unused ones 0).
struct Footprints {
  std::vector<int> first;
  std::vector<uint32_t> shares;
  int perOutput = 0;

  Footprints(int sourceLength, int length) : first(static_cast<size_t>(length)) {
    perOutput = sourceLength / length + 2;
    shares.assign(static_cast<size_t>(length) * static_cast<size_t>(perOutput), 0);
    for (int i = 0; i < length; ++i) {
      const int64_t start = int64_t{i} * sourceLength, end = start + sourceLength;
      const int64_t firstPixel = start / length, lastPixel = (end - 1) / length;
      first[static_cast<size_t>(i)] = static_cast<int>(firstPixel);
      for (int64_t x = firstPixel; x <= lastPixel; ++x) {
        shares[static_cast<size_t>(i) * perOutput + static_cast<size_t>(x - firstPixel)] =
            static_cast<uint32_t>(std::min(end, (x + 1) * length) - std::max(start, x * length));
      }
    }
  }
};

// Any other sides: the whole bitmap still goes into the floored size, so the footprints are a little
// wider than the sample size and share the pixels on their borders.
void shrinkByAreas(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* out, int width,
                   int height) {
  const Footprints columns(sourceWidth, width), rows(sourceHeight, height);
  const size_t stride = static_cast<size_t>(sourceWidth) * 4;
  const uint64_t total = static_cast<uint64_t>(sourceWidth) * static_cast<uint64_t>(sourceHeight);
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u, out += 4) {
      uint64_t red = 0, green = 0, blue = 0, alpha = 0;
      for (int j = 0; j < rows.perOutput; ++j) {
        const uint64_t rowShare = rows.shares[static_cast<size_t>(v) * rows.perOutput + j];
        if (rowShare == 0) continue;
        const uint8_t* row = source + static_cast<size_t>(rows.first[static_cast<size_t>(v)] + j) * stride;
        for (int i = 0; i < columns.perOutput; ++i) {
          const uint64_t share = rowShare * columns.shares[static_cast<size_t>(u) * columns.perOutput + i];
          if (share == 0) continue;
          const uint8_t* p = row + static_cast<size_t>(columns.first[static_cast<size_t>(u)] + i) * 4;
          const uint64_t weight = share * p[3];
          red += weight * p[0];
          green += weight * p[1];
          blue += weight * p[2];
          alpha += weight;
        }
      }
      storeMean(out, red, green, blue, alpha, total);
    }
  }
}

}  // namespace

std::shared_ptr<const ui::Image> KavrelImageDecoder::decodeData(std::span<const uint8_t> data,
                                                                int64_t targetWidth, int64_t targetHeight,
                                                                std::string_view preferredConfigurationName) {
  std::shared_ptr<const ui::Image> result;
  KavrelImageRunGuarded(kTag, "Error decoding image", [&] {
    if (data.empty()) {
      KavrelLog::w(kTag, "Decode failed: data is null or empty");
      return;
    }
    foundation::Error error;
    auto image = media::ImageDecoder::decode(data, &error);
    if (!image || image->kind() != ui::Image::Kind::Bitmap || image->rgba().empty()) {
      KavrelLog::w(kTag, "UIImage imageWithData returned nil", error);
      return;
    }
    const int64_t sampleSize =
        sampleSizeForOriginalWidth(image->pixelWidth(), image->pixelHeight(), targetWidth, targetHeight);
    if (targetWidth > 0 && targetHeight > 0) {
      KavrelLog::vFormat(kTag, "Calculated inSampleSize: %ld (src: %ldx%ld, target: %ldx%ld)", sampleSize,
                         static_cast<int64_t>(image->pixelWidth()),
                         static_cast<int64_t>(image->pixelHeight()), targetWidth, targetHeight);
    }
    if (sampleSize >= 2) image = imageByDownsamplingImage(image, sampleSize);
    KavrelLog::vFormat(
        kTag, "Decoded image: %.0fx%.0f, config: %@", image->size().width * image->scale(),
        image->size().height * image->scale(),
        preferredConfigurationName.empty() ? std::string_view("DEFAULT") : preferredConfigurationName);
    result = std::move(image);
  });
  return result;
}

int64_t KavrelImageDecoder::sampleSizeForOriginalWidth(int64_t originalWidth, int64_t originalHeight,
                                                       int64_t targetWidth, int64_t targetHeight) {
  if (originalWidth <= 0 || originalHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) return 1;
  if (targetWidth >= originalWidth && targetHeight >= originalHeight) return 1;
  const int64_t halfWidth = originalWidth / 2;
  const int64_t halfHeight = originalHeight / 2;
  int64_t size = 1;
  while (halfHeight / size >= targetHeight && halfWidth / size >= targetWidth &&
         size <= std::numeric_limits<int64_t>::max() / 2) {
    size *= 2;
  }
  return size;
}

std::shared_ptr<const ui::Image> KavrelImageDecoder::imageByDownsamplingImage(
    const std::shared_ptr<const ui::Image>& image, int64_t sampleSize) {
  if (!image || sampleSize <= 1 || image->kind() != ui::Image::Kind::Bitmap || image->rgba().empty()) {
    return image;
  }
  const int64_t width = image->pixelWidth() / sampleSize;
  const int64_t height = image->pixelHeight() / sampleSize;
  if (width <= 0 || height <= 0) return image;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  const int sourceWidth = image->pixelWidth(), sourceHeight = image->pixelHeight();
  std::shared_ptr<uint8_t[]> pixels;
  try {
    pixels = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  } catch (const std::bad_alloc&) {
    return image;
  }
  const uint8_t* source = image->rgba().data();
  if (sourceWidth % sampleSize != 0 || sourceHeight % sampleSize != 0) {
    shrinkByAreas(source, sourceWidth, sourceHeight, pixels.get(), w, h);
  } else if (sampleSize == 2) {
    shrinkByBlocks<2>(source, sourceWidth, 2, pixels.get(), w, h);
  } else if (sampleSize == 4) {
    shrinkByBlocks<4>(source, sourceWidth, 4, pixels.get(), w, h);
  } else {
    shrinkByBlocks<0>(source, sourceWidth, static_cast<int>(sampleSize), pixels.get(), w, h);
  }
  return ui::Image::bitmapWithPixels(w, h, 1, std::move(pixels));
}
