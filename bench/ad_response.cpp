// What reading an ad answer costs beyond protobuf itself: parsing, converting into the library's model
// and validating each ad for its format, beside a raw parse of the same bytes.
//
// Compare BM_ParseConvertValidate/<n> with BM_RawProtobufParse/<n>: n = 1 is a reward-video answer with one
// ad in `data.ad`, n = 3 a native-template answer with three ads in `data.ads`.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Tools/AdServer/AdFixtures.h"

namespace {

namespace fixtures = kavrel::tools::fixtures;

struct Answer {
  std::vector<uint8_t> bytes;
  std::string adType;
  bool native = false;
};

Answer typicalAnswer(int64_t ads) {
  const bool native = ads > 1;
  const char* slotId = native ? fixtures::kNativeTemplateSlotId : fixtures::kRewardVideoSlotId;
  std::string bytes;
  fixtures::responseForSlotId(slotId, "6F9619FF-8B86-D011-B42D-00C04FC964FF", "https://ad.kavrel.example")
      .SerializeToString(&bytes);
  return {{bytes.begin(), bytes.end()}, native ? "native_template" : "reward_video", native};
}

void BM_RawProtobufParse(benchmark::State& state) {
  const Answer answer = typicalAnswer(state.range(0));
  for (auto _ : state) {
    kavrel::ad::response::v1_1::AdResponse response;
    bool ok = response.ParseFromArray(answer.bytes.data(), static_cast<int>(answer.bytes.size()));
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.bytes.size()));
}

void BM_ParseConvertValidate(benchmark::State& state) {
  const Answer answer = typicalAnswer(state.range(0));
  for (auto _ : state) {
    auto list = KavrelAdResponseData::responseDataListFromAdResponseData(answer.bytes, nullptr);
    size_t valid = 0;
    for (const auto& ad : *list) {
      if (!KavrelAdLoader::validationErrorForAdData(ad, answer.adType, answer.native) && !ad->isExpired())
        ++valid;
    }
    if (valid != list->size()) state.SkipWithError("a fixture ad failed validation");
    benchmark::DoNotOptimize(valid);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.bytes.size()));
}

BENCHMARK(BM_RawProtobufParse)->Arg(1)->Arg(3);
BENCHMARK(BM_ParseConvertValidate)->Arg(1)->Arg(3);

}  // namespace
