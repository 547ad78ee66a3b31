// What showing a typical ad image costs beyond stb_image itself: the splash fixture (a 1080×1920 JPEG)
// decoded by the library and downsampled to a 540×960 target (sample size 2), beside a raw stb_image
// decode of the same bytes into RGBA.
//
// Compare BM_DecodeAndDownsample with BM_RawStbDecode; BM_Decode is the library's decode alone (the
// header check against the pixel cap and the bitmap copy on top of stb_image).
//
// Each iteration allocates and frees bitmaps of several megabytes. Where the allocator hands them back to
// the system and page faults are dear (sandboxed machines), that dominates; to measure the work itself run
// with MALLOC_TRIM_THRESHOLD_=2000000000 MALLOC_MMAP_THRESHOLD_=1000000000.

#include <benchmark/benchmark.h>
#include <stb/stb_image.h>

#include <vector>

#include "Platform/UI/Image.h"
#include "Sources/Media/KavrelImageDecoder.h"
#include "Tools/AdServer/ImageFixtures.h"

namespace {

namespace images = kavrel::tools::images;

const std::vector<uint8_t>& splashJpeg() {
  return images::fixtureImageBytes(*images::fixtureImageNamed("splash.jpg"));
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

}  // namespace
