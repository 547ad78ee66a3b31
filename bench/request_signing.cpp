// Cost of building and signing one ad-load request, next to the raw cost of the two things it cannot
// avoid: serialising the same AdRequest with protobuf and signing it once (HMAC-SHA256 in hex). The
// ratio of the first to the sum of the others is the factory's overhead (slot checks, device snapshot
// with its fingerprint, bundle and user facts, header map).

#include <KavrelAdSDK/KavrelBannerAdSlot.h>
#include <KavrelAdSDK/KavrelPrivacyProvider.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <KavrelAdSDK/KavrelUserInfo.h>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Sources/Core/Config/KavrelGlobalManager.h"
#include "Sources/Core/Device/KavrelDefaultDeviceIdentifierProvider.h"
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"
#include "Sources/Core/Network/KavrelNetworkHelper.h"
#include "Sources/Core/Network/KavrelNetworkSnapshot.h"
#include "Sources/Core/Storage/KavrelSdkUuidStore.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Proto/ad_request.pb.h"

namespace {

// Returns constant identifiers, so every request the factory builds carries the same device ids
// and the work per iteration does not vary.
class Identifiers final : public KavrelDeviceIdentifierProviding {
 public:
  std::optional<std::string> idfv() override { return "5A1B2C3D-0000-4000-8000-00000000AB01"; }
  std::optional<std::string> idfa() override { return "6B2C3D4E-0000-4000-8000-00000000CD02"; }
  int64_t attAuthorizationState() override { return 4; }
};

// Answers yes to both collection questions that the config's privacy provider can be asked.
class Privacy final : public KavrelPrivacyProvider {
 public:
  std::optional<bool> canCollectIdfv() override { return true; }
  std::optional<bool> canCollectIdfa() override { return true; }
};

class Wifi final : public KavrelNetworkSnapshotProviding {
 public:
  // Returns a fresh snapshot from the same fixed arguments on every call, so the network facts
  // never change between iterations.
  std::shared_ptr<const KavrelNetworkSnapshot> currentNetworkSnapshot() override {
    return KavrelNetworkSnapshot::create(true, true, false, true, 1);
  }
};

struct Fixture {
  std::shared_ptr<const KavrelSdkConfig> config;
  std::shared_ptr<const KavrelAdSlot> slot;

  // Installs the process-wide test hooks before the config and slot are built. Every benchmark
  // reads the same hooks, so all of them must be in place before the first buildWithSlot call.
  Fixture() {
    KavrelNetworkHelper::setSnapshotProvider(std::make_shared<Wifi>());
    KavrelSdkUuidStore::setCachedUuidForTesting("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    KavrelGlobalManager::sharedManager()->generateSessionId();
    const nlohmann::json bundle = {{"CFBundleDisplayName", "Kavrel Demo"},
                                   {"CFBundleShortVersionString", "2.0.1"},
                                   {"CFBundleIdentifier", "com.example.demo"}};
    KavrelAdLoadRequestFactory::setBundleInfoForTesting(&bundle);
    KavrelDeviceInfoCollector::Overrides overrides;
    overrides.osVersion = "17.2";
    overrides.deviceModel = "iPhone15,2";
    overrides.screenWidthPixels = 1170;
    overrides.screenHeightPixels = 2532;
    overrides.screenDensity = 3.0;
    overrides.bundleId = "com.example.demo";
    KavrelAdLoadRequestFactory::setDeviceInfoCollectorForTesting(
        KavrelDeviceInfoCollector::create(std::make_shared<Identifiers>(), overrides));
    auto user = KavrelUserInfo::builder()
                    ->withUserId("user-42")
                    ->withAge(30)
                    ->withGender(1)
                    ->withCountry("CN")
                    ->withCity("Hangzhou")
                    ->addInterest("sports")
                    ->addInterest("news")
                    ->build();
    // The app id and key match the two literals that `sign` hard-codes, so the raw HMAC uses the
    // same key and message prefix as the factory.
    config = KavrelSdkConfig::builderWithAppId("kavrel-app-1", "s3cr3t-key")
                 ->withPrivacyProvider(std::make_shared<Privacy>())
                 ->withUserInfo(user)
                 ->withAppCategory(3)
                 ->withChannelId("appstore")
                 ->withGdprConsentStatus(1)
                 ->build();
    slot = KavrelBannerAdSlot::builder()->withSlotId("banner-home")->withSizeType(3)->build();
  }
};

Fixture& fixture() {
  // Built on the first call, which each benchmark makes before its timed loop, so set-up cost is
  // never timed. It is never freed, so no teardown runs at exit.
  static Fixture* f = new Fixture();
  return *f;
}

void BM_BuildAndSignAdLoadRequest(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The empty request id is the first-attempt case, set against the retry below.
    auto data = KavrelAdLoadRequestFactory::buildWithSlot(f.slot, f.config, "2.1.0", "", 0, nullptr);
    // Keeps the built request live, so the build cannot be dropped as unused.
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_BuildAndSignAdLoadRequest);

// A retry passes the first attempt's request id, so no UUID is generated.
void BM_BuildAndSignAdLoadRequestRetry(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto data =
        KavrelAdLoadRequestFactory::buildWithSlot(f.slot, f.config, "2.1.0", "3F2504E0-RETRY", 0, nullptr);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_BuildAndSignAdLoadRequestRetry);

// The message the factory builds, parsed back once, so the raw runs serialise exactly the same fields.
kavrel::ad::request::v1_1::AdRequest sameMessage() {
  auto& f = fixture();
  // Built once outside any loop; only its body bytes are kept.
  auto data = KavrelAdLoadRequestFactory::buildWithSlot(f.slot, f.config, "2.1.0", "", 0, nullptr);
  kavrel::ad::request::v1_1::AdRequest request;
  request.ParseFromArray(data->bodyData().data(), static_cast<int>(data->bodyData().size()));
  return request;
}

// The plain libcrypto call for the same signature: one-shot HMAC-SHA256 over app id, timestamp and body,
// in lower-case hex.
std::string sign(std::string_view body, const std::string& timestamp) {
  std::string message;
  // The 32 extra bytes cover the 12-byte app id prefix with room to spare, so the three appends
  // never reallocate.
  message.reserve(32 + timestamp.size() + body.size());
  // App id, timestamp and body are joined with no separators.
  message.append("kavrel-app-1").append(timestamp).append(body);
  // `sizeof kKey - 1` leaves out the terminating NUL, so the key is the 10 visible characters.
  static constexpr char kKey[] = "s3cr3t-key";
  // 32 bytes is the SHA-256 digest size, and HMAC writes the real length into `length`.
  unsigned char mac[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kKey, sizeof kKey - 1, reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  // Two characters per byte, so a 32-byte digest becomes 64. For example, byte 0xA7 gives kHex[10]
  // = 'a' and kHex[7] = '7'.
  std::string hex(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kHex[mac[i] >> 4];
    hex[2 * i + 1] = kHex[mac[i] & 0x0f];
  }
  return hex;
}

void BM_RawSerializeAndHmac(benchmark::State& state) {
  const auto request = sameMessage();
  // Taken from the parsed message, so every iteration signs the same fixed text.
  const std::string timestamp = std::to_string(request.meta().request_timestamp());
  for (auto _ : state) {
    // Declared inside the loop, so each iteration pays for a fresh allocation, as the factory's
    // own build does.
    std::string body;
    request.SerializeToString(&body);
    auto signature = sign(body, timestamp);
    benchmark::DoNotOptimize(signature);
  }
  // Set once after the loop; it reports the serialised body size next to the timings.
  state.counters["body_bytes"] = static_cast<double>(request.ByteSizeLong());
}
BENCHMARK(BM_RawSerializeAndHmac);

// Serialisation alone: with BM_RawHmac it splits the combined raw case into its two parts.
void BM_RawSerialize(benchmark::State& state) {
  const auto request = sameMessage();
  for (auto _ : state) {
    std::string body;
    request.SerializeToString(&body);
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_RawSerialize);

void BM_RawHmac(benchmark::State& state) {
  const auto request = sameMessage();
  const std::string timestamp = std::to_string(request.meta().request_timestamp());
  // Serialised once, outside the loop, so only signing is timed.
  const std::string body = request.SerializeAsString();
  for (auto _ : state) {
    auto signature = sign(body, timestamp);
    benchmark::DoNotOptimize(signature);
  }
}
BENCHMARK(BM_RawHmac);

}  // namespace
