// What showing a typical ad image costs beyond stb_image itself, measured as an app runs (the default
// allocator settings): the splash fixture (a 1080×1920 JPEG) decoded by the library, and decoded and
// downsampled to a 540×960 target (sample size 2), beside a raw stb_image decode of the same bytes into
// RGBA.
//
// Compare BM_Decode and BM_DecodeAndDownsample with BM_RawStbDecode. BM_RoundCorner and BM_CircleCrop
// are the two transformations on the downsampled splash (what the loader does after decoding), beside
// BM_RawCopyBitmap, a plain copy of that bitmap into a new one: the least any redraw costs.

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Platform/UI/Image.h"
#include "Sources/Media/KavrelCircleCropTransformation.h"
#include "Sources/Media/KavrelImageDecoder.h"
#include "Sources/Media/KavrelRoundCornerTransformation.h"
#include "Tools/AdServer/ImageFixtures.h"

namespace {

namespace images = kavrel::tools::images;
namespace ui = kavrel::platform::ui;

const std::vector<uint8_t>& splashJpeg() {
  return images::fixtureImageBytes(*images::fixtureImageNamed("splash.jpg"));
}

// The splash as the loader holds it before its transformations.
const std::shared_ptr<const ui::Image>& halfSplash() {
  static const auto image = KavrelImageDecoder::decodeData(splashJpeg(), 540, 960, "ARGB_8888");
  return image;
}

void BM_RawStbDecode(benchmark::State& state) {
  const auto& bytes = splashJpeg();
  for (auto _ : state) {
    int w = 0, h = 0, components = 0;
    stbi_uc* pixels =
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &components, 4);
    if (pixels == nullptr) state.SkipWithError("stb_image failed");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
}
BENCHMARK(BM_RawStbDecode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const auto& bytes = splashJpeg();
  for (auto _ : state) {
    auto image = KavrelImageDecoder::decodeData(bytes, 0, 0, "ARGB_8888");
    if (!image || image->pixelWidth() != 1080) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeAndDownsample(benchmark::State& state) {
  const auto& bytes = splashJpeg();
  for (auto _ : state) {
    auto image = KavrelImageDecoder::decodeData(bytes, 540, 960, "ARGB_8888");
    if (!image || image->pixelWidth() != 540 || image->pixelHeight() != 960)
      state.SkipWithError("wrong size");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_DecodeAndDownsample)->Unit(benchmark::kMillisecond);

void BM_RawCopyBitmap(benchmark::State& state) {
  const auto& source = halfSplash();
  const size_t bytes = static_cast<size_t>(source->pixelWidth()) * source->pixelHeight() * 4;
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    std::memcpy(copy.get(), source->rgba().data(), bytes);
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_RawCopyBitmap)->Unit(benchmark::kMillisecond);

void BM_RoundCorner(benchmark::State& state) {
  const auto& source = halfSplash();
  const KavrelRoundCornerTransformation rounded(24);
  for (auto _ : state) {
    auto image = rounded.transformImage(source);
    if (image == source) state.SkipWithError("not transformed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_RoundCorner)->Unit(benchmark::kMillisecond);

void BM_CircleCrop(benchmark::State& state) {
  const auto& source = halfSplash();
  const KavrelCircleCropTransformation circle;
  for (auto _ : state) {
    auto image = circle.transformImage(source);
    if (!image || image->pixelWidth() != 540 || image->pixelHeight() != 540)
      state.SkipWithError("not transformed");
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_CircleCrop)->Unit(benchmark::kMillisecond);

}  // namespace
