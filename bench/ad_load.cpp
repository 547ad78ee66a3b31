// One whole ad load over loopback HTTPS against an in-process reference server: the library's path
// (request built and signed, handed to the request queue, sent, answer parsed, converted, validated and
// delivered on the main queue) beside libcurl posting the same signed body over one kept-alive
// connection and reading the answer. Both reuse their connection, but the reference server closes a
// connection after five requests, so both reconnect every fifth iteration (resuming their TLS session,
// so without a full handshake); the rest of the ratio is what the library adds to one round trip:
// hand-offs between threads, building and reading.

#include <KavrelAdSDK/KavrelRewardVideoAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Net/URLSessionConfiguration.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Core/RemoteConfig/KavrelDomainManager.h"
#include "Sources/Loading/KavrelAdLoadRequestFactory.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/AdServer.h"

namespace {

namespace dispatch = kavrel::platform::dispatch;
namespace net = kavrel::platform::net;
namespace fixtures = kavrel::tools::fixtures;

constexpr const char* kAppId = "bench-app";
constexpr const char* kAppKey = "bench-key";
constexpr const char* kAdHost = "ad.kavrel.example";

// The reference server on loopback, reached under the deployment host name over verified HTTPS.
struct Server {
  kavrel::tools::AdServer server;
  kavrel::tools::AdEndpoint endpoint;
  std::string target;

  Server() {
    kavrel::platform::foundation::Error error;
    if (!server.start(&error)) throw std::runtime_error("ad server did not start: " + error.description);
    endpoint.install(server);
    endpoint.registerApp(kAppId, kAppKey);
    target = "127.0.0.1:" + std::to_string(server.port());
    net::setDefaultExtraTrustedCAFile(server.caFilePath().string());
    net::setDefaultConnectTo({{std::string(kAdHost) + ":443", target}});
  }
};

Server& server() {
  static Server* s = new Server();
  return *s;
}

std::shared_ptr<const KavrelSdkConfig> config() {
  static const auto c = KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build();
  return c;
}

std::shared_ptr<const KavrelAdSlot> slot() {
  static const std::shared_ptr<const KavrelAdSlot> s =
      KavrelRewardVideoAdSlot::builder()->withSlotId(fixtures::kRewardVideoSlotId)->build();
  return s;
}

void BM_LibraryAdLoadLoopbackHttps(benchmark::State& state) {
  server();
  auto& main = dispatch::MainQueue::shared();
  main.bindToCurrentThread();
  KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
  const auto rewardSlot = std::static_pointer_cast<const KavrelRewardVideoAdSlot>(slot());
  for (auto _ : state) {
    bool done = false;
    bool loaded = false;
    auto task = KavrelAdLoader::loadRewardVideoAdWithSlot(
        rewardSlot, config(), "bench-load",
        [&](const std::shared_ptr<const KavrelAdResponseData>& ad) {
          loaded = ad != nullptr;
          done = true;
        },
        [&](int64_t, const std::string&) { done = true; });
    if (!main.runUntil([&] { return done; }, 10'000) || !loaded) {
      state.SkipWithError("the ad load failed");
      break;
    }
  }
  KavrelAdLoader::destroy();
}
BENCHMARK(BM_LibraryAdLoadLoopbackHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// The same signed body and headers, posted by one reused libcurl handle (its connection stays open).
void BM_RawCurlPostSameBodyLoopbackHttps(benchmark::State& state) {
  auto& s = server();
  const auto request = KavrelAdLoadRequestFactory::buildWithSlot(slot(), config(), "2.1.0", "", 0, nullptr);
  const std::string url = KavrelDomainManager::loadURL();
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request->headers())
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  curl_slist* connectTo = curl_slist_append(nullptr, (std::string(kAdHost) + ":443:" + s.target).c_str());
  const std::string ca = s.server.caFilePath().string();
  std::string answer;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->bodyData().data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request->bodyData().size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  for (auto _ : state) {
    answer.clear();
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK ||
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200 ||
        answer.empty()) {
      state.SkipWithError("the raw post failed");
      break;
    }
    benchmark::DoNotOptimize(answer.data());
  }
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  curl_slist_free_all(connectTo);
}
BENCHMARK(BM_RawCurlPostSameBodyLoopbackHttps)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
