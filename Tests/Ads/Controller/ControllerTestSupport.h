/*
 * Builds a harness around the base ad controller in which loads never reach a network. The
 * controller's requestAd goes to a FakeLoader that only records each request, so a test finishes a
 * load by calling the recorded blocks through Harness::succeed or Harness::fail. The Harness
 * constructor installs a monitor track handler that appends every event to `events`, applies an
 * optional remote configuration and can mark the SDK initialized. It then creates the controller
 * and a listener that writes into `log`. loadResults, count and recordedLoads read back what the
 * controller reported and what the frequency manager recorded.
 */
#pragma once

#include <KavrelAdSDK/KavrelAdListener.h>
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdk.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Sources/Ads/Controller/KavrelBaseAdController.h"
#include "Sources/Core/Frequency/KavrelAdFrequencyManager.h"
#include "Sources/Core/RemoteConfig/KavrelRemoteConfigManager.h"
#include "Sources/Loading/KavrelAdLoadTask.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Sdk/KavrelSdkInternal.h"
#include "Sources/Tracking/KavrelSdkMonitor.h"
#include "Support/Platform/TestEnvironment.h"

// A full-screen controller with a fake loader, a recording listener and a monitor recorder, for the
// controller suites.
namespace kavrel::test::controller {

using Log = std::vector<std::string>;

// recordedLoads queries the frequency manager with this same id, so the controller and that query
// must agree on it.
inline constexpr const char* kSlotId = "slot_ctrl";

// Every request the controller made, with the blocks it handed over; the test plays the loader.
struct FakeLoader {
  // task is the same pointer returned to the controller, so a test can read isCancelled on it
  // after the controller cancels its load.
  struct Request {
    std::string loadId;
    std::shared_ptr<const KavrelSdkConfig> config;
    KavrelAdLoadListSuccessBlock success;
    KavrelAdLoadFailureBlock failure;
    std::shared_ptr<KavrelAdLoadTask> task;
  };
  // Kept in call order; Harness::request indexes into it with at(), which throws std::out_of_range
  // when the controller made fewer requests.
  std::vector<Request> requests;

  // Keeps the request and answers its task.
  std::shared_ptr<KavrelAdLoadTask> record(const std::string& loadId,
                                           const std::shared_ptr<const KavrelSdkConfig>& config,
                                           KavrelAdLoadListSuccessBlock success,
                                           KavrelAdLoadFailureBlock failure) {
    // A fresh task for each request; nothing completes it, so the controller stays loading until
    // the test calls a stored block.
    auto task = KavrelAdLoadTask::createPrivate();
    requests.push_back({loadId, config, std::move(success), std::move(failure), task});
    return task;
  }
};

// `Controller` with its loads going to `loader`.
template <class Controller>
class WithFakeLoader : public Controller {
 public:
  // All arguments after the loader are forwarded unchanged to Controller's constructor; the loader
  // is not owned and must outlive this object.
  template <class... Args>
  explicit WithFakeLoader(FakeLoader* loader, Args&&... args)
      : Controller(std::forward<Args>(args)...), loader_(loader) {}

 protected:
  // Replaces the real request, so the only thing that answers a load is a test calling the stored
  // success or failure block.
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override {
    return loader_->record(loadId, config, std::move(success), std::move(failure));
  }

 private:
  FakeLoader* loader_;
};

class TestController : public WithFakeLoader<KavrelBaseAdController> {
 public:
  // With timeoutKey left as nullopt there is no format key, and
  // LoadTimeoutReadsSlotThenTopLevelThenFormatKey shows the timeout then falls back to 5000 ms.
  TestController(std::string slotId, FakeLoader* loader, std::optional<std::string> timeoutKey = std::nullopt)
      : WithFakeLoader(loader, std::move(slotId)), timeoutKey_(std::move(timeoutKey)) {}

  using KavrelAdLoadController::machine;
  using KavrelAdLoadController::postPublisherCallback;

 protected:
  std::string monitorAdType() const override { return "interstitial"; }
  std::string listenerProtocolName() const override { return "KavrelInterstitialAdListener"; }
  std::optional<std::string> formatTimeoutKey() const override { return timeoutKey_; }

 private:
  std::optional<std::string> timeoutKey_;
};

// Writes "loaded" and "failed:<code> <message>".
struct RecordingListener : KavrelAdListener {
  // The log is not owned; Harness declares `log` before `listener`, so the log outlives it.
  explicit RecordingListener(Log* log) : log(log) {}
  void onAdLoaded() override { log->push_back("loaded"); }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& error) override {
    // Dereferences error, so the controller must pass a non-null error.
    log->push_back("failed:" + std::to_string(error->code()) + " " + error->message());
  }
  Log* log;
};

// Hears only a success.
struct LoadedOnlyListener : KavrelAdListener {
  // onAdLoadFailed is not overridden, so a failure writes nothing; the table checks that the
  // failure is still reported to the monitor.
  explicit LoadedOnlyListener(Log* log) : log(log) {}
  void onAdLoaded() override { log->push_back("loaded"); }
  Log* log;
};

// An interstitial video ad with ids and an ecpm.
inline std::shared_ptr<const KavrelAdResponseData> makeAd(const std::string& adId = "ad-1",
                                                          const std::string& requestId = "req-1") {
  // The default ids and the ecpm of 120 are what the AdMeta test reads back as "ad-1", "req-1" and
  // 120.0.
  KavrelAdResponseData::Fields fields;
  KavrelAdResponseBaseInfo::Fields base;
  base.adId = adId;
  base.requestId = requestId;
  base.adType = 3;
  base.ecpm = 120;
  fields.baseInfo = KavrelAdResponseBaseInfo::create(base);
  KavrelAdResponseMaterial::Fields material;
  material.creativeType = 3;
  material.videoUrl = "https://media.kavrel.example/v.mp4";
  fields.material = KavrelAdResponseMaterial::create(material);
  return KavrelAdResponseData::create(fields);
}

// One controller in a fresh test environment (the environment is the first member).
struct Harness {
  struct Options {
    nlohmann::json remote;  // null: the built-in configuration
    // When false the SDK state is left unset, which the table's first case expects to fail the
    // load with 20001.
    bool initialized = true;
    bool listenerWithoutFailure = false;
    std::optional<std::string> timeoutKey;
  };

  // Members are built in declaration order before this body runs, so env, loader and log already
  // exist when the singletons are configured and the controller is created.
  explicit Harness(Options options) {
    // The handler captures `this`, so every event the monitor tracks from here on lands in this
    // Harness's `events`.
    KavrelSdkMonitor::sharedMonitor()->setTrackHandlerForTesting(
        [this](const std::string& key, const nlohmann::json& params) {
          events.push_back({key, params});
        });
    if (!options.remote.is_null()) {
      KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(options.remote);
    }
    if (options.initialized) {
      KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                            KavrelSdkConfig::builderWithAppId("app", "key")->build());
    }
    // Passes the address of `loader`; loader is declared before controller, so it is destroyed
    // after the controller.
    controller = std::make_shared<TestController>(kSlotId, &loader, options.timeoutKey);
    if (options.listenerWithoutFailure) {
      listener = std::make_shared<LoadedOnlyListener>(&log);
    } else {
      listener = std::make_shared<RecordingListener>(&log);
    }
    // Called after the listener is chosen; the Harness also keeps the listener alive through its
    // own shared pointer.
    controller->setListener(listener);
  }

  FakeLoader::Request& request(size_t index) { return loader.requests.at(index); }
  // The success block takes a list; this hands it a list of one ad.
  void succeed(size_t index, std::shared_ptr<const KavrelAdResponseData> ad = makeAd()) {
    request(index).success({std::move(ad)});
  }
  // The defaults produce the message kNetworkMessage in the controller tests.
  void fail(size_t index, int64_t code = 20201, const std::string& message = "网络请求失败: down") {
    request(index).failure(code, message);
  }

  // "ok" for a successful load result, "<error_code>/<stage>" for a failed one, in order.
  std::vector<std::string> loadResults() const {
    std::vector<std::string> out;
    for (const auto& [key, params] : events) {
      if (key != "ad_load_result") continue;
      // Only the string "true" counts as success; a missing error_code or stage leaves that part
      // empty, e.g. "/" when both are absent.
      out.push_back(params.value("success", "") == "true"
                        ? "ok"
                        : params.value("error_code", "") + "/" + params.value("stage", ""));
    }
    return out;
  }
  size_t count(const std::string& key) const {
    size_t n = 0;
    for (const auto& event : events) n += event.first == key ? 1 : 0;
    return n;
  }
  // Loads the frequency manager holds for the slot today.
  int64_t recordedLoads() const {
    // A slot with no state yet counts as zero loads.
    auto state = KavrelAdFrequencyManager::sharedManager()->slotStateForTesting(kSlotId);
    return state ? state->dayCount : 0;
  }

  TestEnvironment env;
  FakeLoader loader;
  Log log;
  // Every tracked event in the order the monitor emitted it, with its parameters.
  std::vector<std::pair<std::string, nlohmann::json>> events;
  std::shared_ptr<KavrelAdListener> listener;
  std::shared_ptr<TestController> controller;
};

}  // namespace kavrel::test::controller
