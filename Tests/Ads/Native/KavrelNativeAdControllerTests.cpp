#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAd.h>
#include <KavrelAdSDK/KavrelNativeTemplateAd.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Ads/Controller/ControllerTestSupport.h"
#include "Ads/Native/NativeTestSupport.h"
#include "Sources/Ads/Native/KavrelNativeAdDataAccess.h"
#include "Sources/Ads/Native/KavrelNativeSelfRenderAdController.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdController.h"
#include "Sources/Ads/Native/KavrelNativeTemplateAdRenderer.h"
#include "Sources/Loading/KavrelAdRequestContext.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Sources/Template/KavrelTemplateStrategyFactory.h"
#include "Sources/Tracking/KavrelExposureDetector.h"
#include "Template/TemplateTestSupport.h"

namespace kavrel::test::native {
namespace {

using controller::FakeLoader;
using controller::kSlotId;

// A template controller whose loads go to a fake loader.
class TestTemplateController : public controller::WithFakeLoader<KavrelNativeTemplateAdController> {
 public:
  TestTemplateController(FakeLoader* loader, int64_t adCount = 3)
      : WithFakeLoader(
            loader,
            KavrelNativeTemplateAdSlot::builder()->withSlotId(kSlotId)->withAdCount(adCount)->build()) {}
};

struct TemplateListener : KavrelNativeTemplateAdListener {
  void onAdLoaded(const std::vector<std::shared_ptr<KavrelNativeTemplateAdData>>& list) override {
    ads = list;
    std::string line = "loaded";
    for (const auto& ad : list) line += " " + ad->adId();
    log.push_back(line);
  }
  void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("failed " + std::to_string(e->code()));
  }
  void onNativeRenderSuccess(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override {
    log.push_back("rendered " + ad->adId());
  }
  void onNativeRenderFail(const std::shared_ptr<KavrelNativeTemplateAdData>& ad,
                          const std::shared_ptr<const KavrelError>& e) override {
    log.push_back("renderFail " + ad->adId() + " " + std::to_string(e->code()));
  }
  void onAdShow(const std::shared_ptr<KavrelNativeTemplateAdData>& ad) override {
    log.push_back("show " + ad->adId());
  }
  Log log;
  std::vector<std::shared_ptr<KavrelNativeTemplateAdData>> ads;
};

class NativeControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KavrelTemplateStrategyFactory::registerStrategy(std::make_shared<FakeNativeStrategy>(), "native");
    KavrelExposureDetector::setVisibilityEvaluatorForTesting([](const auto&, double) { return true; });
    KavrelSdkInternal::setStateForTesting(*KavrelSdk::sharedInstance(), KavrelSdkStateInitialized,
                                          KavrelSdkConfig::builderWithAppId("app", "key")->build());
    controller_->setListener(listener_);
  }
  void TearDown() override {
    KavrelTemplateStrategyFactory::reset();
    KavrelExposureDetector::setVisibilityEvaluatorForTesting({});
  }
  void loadTwoAds() {
    controller_->load();
    AdSpec second;
    second.adId = "native-2";
    loader_.requests.at(0).success({nativeAd(), nativeAd(second)});
  }

  TestEnvironment env_;
  TestScreen screen_;
  FakeLoader loader_;
  std::shared_ptr<TestTemplateController> controller_ = std::make_shared<TestTemplateController>(&loader_);
  std::shared_ptr<TemplateListener> listener_ = std::make_shared<TemplateListener>();
};

// Every delivered ad becomes its own ad data object, in response order, with a renderer of its own and
// its load recorded; the meta carries the first ad's ids and ecpm. One batch per controller.
TEST_F(NativeControllerTest, WrapsEveryAdInOrderAndLoadsOnce) {
  loadTwoAds();
  env_.runUntilIdle();
  ASSERT_EQ(listener_->log, Log{"loaded native-1 native-2"});
  ASSERT_EQ(listener_->ads.size(), 2u);
  EXPECT_NE(KavrelNativeAdDataAccess::renderer(*listener_->ads[0]),
            KavrelNativeAdDataAccess::renderer(*listener_->ads[1]));
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(listener_->ads[1]);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->adType(), "native_template");
  EXPECT_EQ(metadata->loadId(), controller_->loadId());
  auto meta = controller_->adMeta();
  EXPECT_EQ(meta->adId(), "native-1");
  EXPECT_EQ(meta->ecpm(), 88);
  controller_->load();
  env_.runUntilIdle();
  EXPECT_EQ(loader_.requests.size(), 1u);
  EXPECT_EQ(listener_->log.size(), 1u);
}

// Render, show and render failure of the ad data objects reach the listener for that ad only; a show
// first stamps the last-show time of later requests.
TEST_F(NativeControllerTest, RelaysTheAdDataReports) {
  loadTwoAds();
  env_.runUntilIdle();
  auto first = listener_->ads.at(0);
  auto second = listener_->ads.at(1);
  second->renderWithTemplateId("");
  first->renderWithTemplateId("40010");
  screen_.root->view()->addSubview(first->adView());
  env_.advanceBy(1500);
  EXPECT_EQ(listener_->log, (Log{"loaded native-1 native-2", "renderFail native-2 30101", "rendered native-1",
                                 "show native-1"}));
  EXPECT_GT(KavrelAdRequestContextTracker::sharedTracker()
                ->nextRequestContextWithSessionId("s", env_.clock()->nowMs())
                ->lastAdShowTimeMs(),
            0);
}

// Destroy after the load destroys every ad data object handed out: a later render reaches nobody.
// Destroy between the loader's success and the delivery: no onAdLoaded, and the objects are destroyed.
TEST_F(NativeControllerTest, DestroyDestroysTheAdDataObjects) {
  loadTwoAds();
  env_.runUntilIdle();
  auto ads = listener_->ads;
  controller_->destroy();
  for (const auto& ad : ads) EXPECT_TRUE(ad->isDestroyed());
  ads[0]->renderWithTemplateId("40010");
  env_.runUntilIdle();
  EXPECT_EQ(listener_->log, Log{"loaded native-1 native-2"});

  FakeLoader loader;
  auto other = std::make_shared<TestTemplateController>(&loader);
  auto listener = std::make_shared<TemplateListener>();
  other->setListener(listener);
  other->load();
  loader.requests.at(0).success({nativeAd()});
  auto wrapped = other->loadedNativeAds();
  ASSERT_EQ(wrapped.size(), 1u);
  other->destroy();
  env_.runUntilIdle();
  EXPECT_TRUE(listener->log.empty());
  EXPECT_TRUE(wrapped[0]->isDestroyed());
}

// The controller time-out: "native_timeout" when no "request_timeout" is set, 5000 ms when it is
// missing, none at all when it is 0 or less.
TEST_F(NativeControllerTest, NativeTimeout) {
  struct Case {
    nlohmann::json remote;
    int64_t expected;
  };
  const std::vector<Case> cases = {
      {nlohmann::json::object(), 5000},
      {{{"native_timeout", 2500}}, 2500},
      {{{"native_timeout", 0}}, 0},
      {{{"native_timeout", -1}, {"request_timeout", 4000}}, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote.dump());
    KavrelRemoteConfigManager::sharedManager()->applyConfigDictionaryForTesting(c.remote);
    FakeLoader loader;
    auto ctrl = std::make_shared<TestTemplateController>(&loader);
    auto listener = std::make_shared<TemplateListener>();
    ctrl->setListener(listener);
    EXPECT_EQ(ctrl->loadTimeoutMs(), c.expected);
    ctrl->load();
    env_.advanceBy(60'000);
    EXPECT_EQ(listener->log, c.expected > 0 ? Log{"failed 20402"} : Log{});
    EXPECT_EQ(ctrl->isLoading(), c.expected <= 0);
    ctrl->destroy();
  }
}

// The public objects forward to their controller; a load without configuration fails through the
// listener, a second load while one runs is ignored.
TEST_F(NativeControllerTest, PublicObjectsForward) {
  auto ad = std::make_shared<KavrelNativeSelfRenderAd>(KavrelNativeSelfRenderAdSlot::builder()->build());
  struct Listener : KavrelNativeSelfRenderAdListener {
    void onAdLoadFailed(const std::shared_ptr<const KavrelError>& e) override {
      log.push_back("failed " + std::to_string(e->code()));
    }
    Log log;
  };
  auto listener = std::make_shared<Listener>();
  ad->setListener(listener);
  ad->load();
  ad->load();
  env_.runUntilIdle();
  EXPECT_EQ(listener->log, Log{"failed 20003"}) << "the empty slot id is refused";
  EXPECT_EQ(ad->slotId(), "");
  ad->destroy();
  EXPECT_FALSE(ad->isLoading());
}

}  // namespace
}  // namespace kavrel::test::native
