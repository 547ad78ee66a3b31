/*
 * Tests how KavrelAdLoader turns an already parsed AdResponse into a delivered ad or a failure.
 * handleSingleResponse checks the ad's format against the ad type, and handleNativeResponse
 * filters a list of ads. Both post their result to the main queue, so each helper pumps MainQueue
 * before reading the outcome. The file also covers the expiry check, driven by a replaceable
 * clock, and the native material validation helpers. It checks how delivery blocks run and how a
 * throwing block is logged, and how KavrelNativeAdMetadataStore forgets an object's metadata once
 * the object is released. Ads start from fixtures::typicalAd, adjusted per case by small edit
 * lambdas.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>

#include "Loading/Loader/LoaderTestSupport.h"
#include "Platform/Dispatch/Clock.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Loading/KavrelNativeAdMetadataStore.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

using namespace kavrel::test::loader;
namespace dispatch = kavrel::platform::dispatch;
namespace fixtures = kavrel::tools::fixtures;

class AdLoaderDeliveryTest : public ::testing::Test {
 protected:
  // A valid ad of `adType` (the schema's number) that `edit` may change.
  static pb::Ad ad(int adType, const std::string& id, const std::function<void(pb::Ad&)>& edit = nullptr) {
    pb::Ad out = fixtures::typicalAd(adType, id, "https://t");
    if (edit) edit(out);
    return out;
  }

  // Serialised body passed alongside the parsed message. The loader does not read it again, as
  // AdsComeFromTheParsedAnswerNotItsBytes shows, so it only has to be present.
  static std::vector<uint8_t> bytes(const pb::AdResponse& response) {
    std::string out;
    response.SerializeToString(&out);
    return {out.begin(), out.end()};
  }

  // Runs a single delivery and pumps the main queue.
  Outcome single(const pb::AdResponse& response, const std::string& adType) {
    Outcome outcome;
    // The success and failure lambdas both set done, so a test can assert that exactly one path
    // ran by checking code, message and ad together.
    KavrelAdLoader::handleSingleResponse(
        response, bytes(response), "slot", adType,
        [&outcome](const std::shared_ptr<const KavrelAdResponseData>& data) {
          outcome.done = true;
          outcome.ad = data;
        },
        [&outcome](int64_t code, const std::string& message) {
          outcome.done = true;
          outcome.code = code;
          outcome.message = message;
        });
    // Delivery is asynchronous: nothing may have been reported before the main queue is pumped.
    EXPECT_FALSE(outcome.done);
    dispatch::MainQueue::shared().runUntilIdle();
    return outcome;
  }

  // Same as single for native lists, but without the check that nothing was reported
  // synchronously; the ad type is fixed to native_self_render.
  Outcome native(const pb::AdResponse& response) {
    Outcome outcome;
    KavrelAdLoader::handleNativeResponse(
        response, bytes(response), "slot", "native_self_render",
        [&outcome](const KavrelAdResponseData::List& list) {
          outcome.done = true;
          outcome.ads = list;
        },
        [&outcome](int64_t code, const std::string& message) {
          outcome.done = true;
          outcome.code = code;
          outcome.message = message;
        });
    dispatch::MainQueue::shared().runUntilIdle();
    return outcome;
  }

  // Puts the ad in data.ad, the single-ad field that splash requires; the other single types also
  // accept the first entry of ads.
  static pb::AdResponse withAd(const pb::Ad& single) {
    pb::AdResponse response;
    *response.mutable_data()->mutable_ad() = single;
    return response;
  }
  static pb::AdResponse withAds(const std::vector<pb::Ad>& ads) {
    pb::AdResponse response;
    // Calling mutable_data creates data even when the list stays empty, so withAds({}) is "data
    // without ads" and not "no data".
    response.mutable_data();
    for (const auto& a : ads) *response.mutable_data()->add_ads() = a;
    return response;
  }

  kavrel::test::TestEnvironment env_;
};

TEST_F(AdLoaderDeliveryTest, SingleFormatValidationTable) {
  // Leaves an image as the only material, so a reward video built this way no longer has the video
  // it needs.
  auto onlyImage = [](pb::Ad& a) {
    a.mutable_material()->clear_video_url();
    a.mutable_material()->set_image_url("https://t/i.jpg");
  };
  // Drops all material except an HTML snippet, which banner accepts while interstitial and splash
  // reject it as html5_rich.
  auto onlySnippet = [](pb::Ad& a) {
    a.clear_material();
    a.mutable_material()->set_html_snippet("<div>ad</div>");
  };
  struct Case {
    const char* name;
    pb::AdResponse response;
    std::string adType;
    std::optional<int64_t> code;
    std::string message;
  };
  // A splash ad placed in the ads list instead of data.ad, which splash refuses with 20404 rather
  // than taking the first entry.
  pb::AdResponse splashFromList = withAds({ad(1, "s1")});
  // A response with no data and one whose data has an empty ads list both end as 20401.
  pb::AdResponse noData;
  pb::AdResponse emptyData;
  emptyData.mutable_data();
  // Schema numbers pair with type names here: 1 splash, 2 banner, 3 interstitial, 4 native, 6
  // reward video. A case with a nullopt code expects success.
  const std::vector<Case> cases = {
      {"reward video ad", withAd(ad(6, "r")), "reward_video", std::nullopt, ""},
      {"no data", noData, "banner", 20401, "无广告填充"},
      {"data without ads", emptyData, "banner", 20401, "无广告填充"},
      {"splash needs data.ad", splashFromList, "splash", 20404,
       "广告响应数据无效: Splash response missing data.ad"},
      {"interstitial takes the first of ads", withAds({ad(3, "i1"), ad(3, "i2")}), "interstitial",
       std::nullopt, ""},
      {"reward video with an image", withAd(ad(6, "r", onlyImage)), "reward_video", 20404,
       "广告响应数据无效: Reward video materialType must be video"},
      {"banner with only a snippet", withAd(ad(2, "b", onlySnippet)), "banner", std::nullopt, ""},
      {"interstitial with only a snippet", withAd(ad(3, "i", onlySnippet)), "interstitial", 20404,
       "广告响应数据无效: Unsupported interstitial materialType: html5_rich"},
      {"splash with only a snippet", withAd(ad(1, "s", onlySnippet)), "splash", 20404,
       "广告响应数据无效: Unsupported splash materialType: html5_rich"},
      {"banner with only video",
       withAd(ad(2, "b",
                 [](pb::Ad& a) {
                   a.clear_material();
                   a.mutable_material()->set_video_url("https://v");
                 })),
       "banner", 20404, "广告响应数据无效: Unsupported banner materialType: video"},
      {"no ad id", withAd(ad(3, "")), "interstitial", 20404, "广告响应数据无效: Ad response missing adId"},
      {"no impression", withAd(ad(3, "i", [](pb::Ad& a) { a.clear_track(); })), "interstitial", 20404,
       "广告响应数据无效: Ad response data incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = single(c.response, c.adType);
    ASSERT_TRUE(outcome.done);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
    // Only the success cases must carry an ad; the failure cases are judged by code and message
    // alone.
    if (!c.code) {
      EXPECT_NE(outcome.ad, nullptr);
    }
  }
}

// A wall clock that moves 10 ms on every read, so an ad with a 1 ms lifetime converted at one read is
// expired at the next: what a slow conversion looks like to the delivery's expiry check.
class TickingClock final : public dispatch::Clock {
 public:
  // fetch_add returns the old value, so successive reads give 1'700'000'000'000, then +10, then
  // +20 and so on. Each read moves time on by 10 ms.
  int64_t nowMs() const override { return now_.fetch_add(10); }
  // Monotonic time is held at one value, so expiry here depends only on the ticking wall clock.
  int64_t monotonicMs() const override { return 1'000'000; }

 private:
  // mutable because nowMs is a const override that still has to move the counter.
  mutable std::atomic<int64_t> now_{1'700'000'000'000};
};

// With a 1 ms lifetime and 10 ms per clock read, the ad is already expired when delivery checks
// it. The result is 20401, a no fill, and not a validation error.
TEST_F(AdLoaderDeliveryTest, ExpiredAdsAreDroppedAfterValidation) {
  dispatch::setClockForTesting(std::make_shared<TickingClock>());
  auto shortLived = [](pb::Ad& a) { a.mutable_base_info()->set_expire_time(1); };
  auto noImpression = [](pb::Ad& a) { a.clear_track(); };

  auto outcome = single(withAd(ad(3, "i", shortLived)), "interstitial");
  EXPECT_EQ(outcome.code, 20401);
  EXPECT_EQ(single(withAd(ad(3, "i", [](pb::Ad& a) { a.mutable_base_info()->set_expire_time(-1); })),
                   "interstitial")
                .code,
            std::nullopt);  // a negative lifetime never ends

  // Both native ads expired and none failed validation, so the list fails as a plain no fill.
  EXPECT_EQ(native(withAds({ad(4, "a", shortLived), ad(4, "b", shortLived)})).code, 20401);
  // Ad a has expired, b fails validation for lack of impression tracking, and c is valid and
  // unexpired, so only c is delivered.
  auto one = native(withAds({ad(4, "a", shortLived), ad(4, "b", noImpression), ad(4, "c")}));
  ASSERT_EQ(one.ads.size(), 1u);
  EXPECT_EQ(one.ads[0]->adId(), "c");
  // Nothing survives here. Because b failed validation, the code is 20404; when every ad is only
  // expired, as two lines above, the code is 20401.
  auto none = native(withAds({ad(4, "a", shortLived), ad(4, "b", noImpression), ad(4, "c", shortLived)}));
  EXPECT_EQ(none.code, 20404);  // one was rejected by validation, so not a plain no-fill
  EXPECT_EQ(none.message, "广告响应数据无效: No valid native ads after parsing");
}

TEST_F(AdLoaderDeliveryTest, NativeListKeepsValidUnexpiredAdsInOrder) {
  // A title of only whitespace counts as missing and invalidates a native ad.
  auto noTitle = [](pb::Ad& a) { a.mutable_material()->set_title(" "); };
  auto noImpression = [](pb::Ad& a) { a.clear_track(); };
  // Builds a group-image material: a title and the given image list, with no single image or
  // video.
  auto group = [](const std::vector<std::string>& images) {
    return [images](pb::Ad& a) {
      a.clear_material();
      a.mutable_material()->set_title("t");
      for (const auto& image : images) a.mutable_material()->add_image_list(image);
    };
  };

  // n2 has a blank title and n4 has no impression tracking, so both are dropped; n1 and n3 keep
  // their order.
  auto kept = native(withAds({ad(4, "n1"), ad(4, "n2", noTitle), ad(4, "n3"), ad(4, "n4", noImpression)}));
  ASSERT_EQ(kept.ads.size(), 2u);
  EXPECT_EQ(kept.ads[0]->adId(), "n1");
  EXPECT_EQ(kept.ads[1]->adId(), "n3");

  struct Case {
    const char* name;
    pb::AdResponse response;
    int64_t code;
    std::string message;
  } cases[] = {
      {"only ad has no title", withAds({ad(4, "n", noTitle)}), 20404,
       "广告响应数据无效: No valid native ads after parsing"},
      {"group with one blank image", withAds({ad(4, "n", group({"https://g/1", "  "}))}), 20404,
       "广告响应数据无效: No valid native ads after parsing"},
      {"no ads at all", withAds({}), 20401, "无广告填充"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = native(c.response);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.message, c.message);
  }
  // Two non-blank images make the group valid. One non-blank image next to a blank one, in the
  // case above, made the only ad invalid.
  EXPECT_EQ(native(withAds({ad(4, "g", group({"https://g/1", "https://g/2"}))})).ads.size(), 1u);
}

// nativeMaterialValidationErrorForAdData returns nullopt for acceptable material, or a message
// naming the material type. An image or a video alone passes, html_url gives html5_rich, and no
// material gives unknown.
TEST_F(AdLoaderDeliveryTest, NativeMaterialMessages) {
  auto convert = [](const pb::Ad& a) {
    // Converts with no optional arguments and a trailing 0, just to obtain the
    // KavrelAdResponseData the validator takes.
    return KavrelAdResponseData::responseDataFromProtoAd(a, std::nullopt, std::nullopt, 0);
  };
  auto material = [&](const std::function<void(pb::AdMaterial&)>& edit) {
    pb::Ad a = ad(4, "n");
    a.clear_material();
    a.mutable_material()->set_title("title");
    edit(*a.mutable_material());
    return KavrelAdLoader::nativeMaterialValidationErrorForAdData(convert(a));
  };
  EXPECT_EQ(material([](auto& m) { m.set_image_url("https://i"); }), std::nullopt);
  EXPECT_EQ(material([](auto& m) { m.set_video_url("https://v"); }), std::nullopt);
  EXPECT_EQ(material([](auto& m) { m.set_html_url("https://h"); }),
            "Unsupported native materialType: html5_rich");
  EXPECT_EQ(material([](auto&) {}), "Unsupported native materialType: unknown");
  // Three group images with one blank still pass, because the two non-blank ones are enough.
  EXPECT_EQ(material([](auto& m) {
              m.add_image_list("https://g/1");
              m.add_image_list("https://g/2");
              m.add_image_list(" ");
            }),
            std::nullopt);
  // isEmpty treats nullopt and whitespace-only text as empty. validImageCount skips blank and
  // whitespace-only entries, so {"a", " ", "", "b"} gives 2.
  EXPECT_TRUE(KavrelAdLoader::isEmpty(std::nullopt));
  EXPECT_TRUE(KavrelAdLoader::isEmpty(" \n"));
  EXPECT_EQ(KavrelAdLoader::validImageCount({"a", " ", "", "b"}), 2u);
}

// The loader has parsed the answer before it hands it over: the ads come from that message, and the
// body is not read a second time (here it would not even parse).
TEST_F(AdLoaderDeliveryTest, AdsComeFromTheParsedAnswerNotItsBytes) {
  const std::vector<uint8_t> unreadable{0xff, 0xff, 0xff};
  std::vector<std::string> ids;
  std::optional<int64_t> failed;
  const auto failure = [&failed](int64_t code, const std::string&) { failed = code; };
  KavrelAdLoader::handleNativeResponse(
      withAds({ad(4, "n1"), ad(4, "n2")}), unreadable, "slot", "native_self_render",
      [&ids](const KavrelAdResponseData::List& list) {
        for (const auto& data : list) ids.push_back(data->adId().value_or(""));
      },
      failure);
  KavrelAdLoader::handleSingleResponse(
      withAd(ad(3, "i1")), unreadable, "slot", "interstitial",
      [&ids](const std::shared_ptr<const KavrelAdResponseData>& data) {
        ids.push_back(data->adId().value_or(""));
      },
      failure);
  // Each handler only queued its delivery; one pump runs them in call order, native first, which
  // the expected id order relies on.
  dispatch::MainQueue::shared().runUntilIdle();
  EXPECT_EQ(failed, std::nullopt);
  EXPECT_EQ(ids, (std::vector<std::string>{"n1", "n2", "i1"}));
}

TEST_F(AdLoaderDeliveryTest, BlocksRunOnTheMainQueueUnderTheirNames) {
  std::vector<std::string> order;
  std::vector<std::string> logged;
  // Debug mode turns on the logger output that the handler below captures.
  KavrelLogger::setDebugMode(true);
  KavrelLogger::setOutputHandler(
      [&logged](int64_t, const std::string&, const std::string& message) { logged.push_back(message); });
  // Called with nullptr and no error, the failure reaches the block as code 20201 with an "Unknown
  // error" suffix, as the expected order shows.
  KavrelAdLoader::deliverFailure(
      nullptr,
      [&](int64_t code, const std::string& message) {
        order.push_back(std::to_string(code) + " " + message);
        // Throwing here checks that the exception is caught and logged, and that the list block
        // queued after it still runs.
        throw std::runtime_error("publisher bug");
      },
      std::nullopt);
  // With no block given, the call does nothing and adds nothing to order.
  KavrelAdLoader::deliverSingleSuccess(nullptr, nullptr);  // no block: nothing happens
  // An empty list is still delivered to the block, as size 0.
  KavrelAdLoader::deliverListSuccess({}, [&](const KavrelAdResponseData::List& ads) {
    order.push_back("list " + std::to_string(ads.size()));
  });
  EXPECT_TRUE(order.empty());
  dispatch::MainQueue::shared().runUntilIdle();  // the throwing block is contained by the dispatcher
  EXPECT_EQ(order, (std::vector<std::string>{"20201 网络请求失败: Unknown error", "list 0"}));
  ASSERT_EQ(logged.size(), 1u);
  // The caught exception is logged once, under the block's name KavrelAdLoader.onFailed.
  EXPECT_TRUE(logged[0].starts_with("Exception in callback: KavrelAdLoader.onFailed, ")) << logged[0];
  // Removing the handler keeps later logging from writing into this test's vector after it is
  // destroyed.
  KavrelLogger::setOutputHandler(nullptr);
}

TEST_F(AdLoaderDeliveryTest, MetadataStoreFollowsTheAdObjectsLifetime) {
  auto first = std::make_shared<int>(1);
  EXPECT_EQ(KavrelNativeAdMetadataStore::metadataForAdData(first), nullptr);
  KavrelNativeAdMetadataStore::putAdData(first, "native_template", "slot-a", "load-a");
  // A null object is ignored: it adds no entry, and looking up nullptr returns nullptr.
  KavrelNativeAdMetadataStore::putAdData(nullptr, "native_template", "x", "y");
  auto metadata = KavrelNativeAdMetadataStore::metadataForAdData(first);
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata->adType(), "native_template");
  EXPECT_EQ(metadata->slotId(), "slot-a");
  EXPECT_EQ(metadata->loadId(), "load-a");
  EXPECT_EQ(KavrelNativeAdMetadataStore::metadataForAdData(nullptr), nullptr);

  // Released objects leave the store; a new object in the same memory is a stranger.
  const void* address = first.get();
  // Dropping the last shared_ptr releases the int, and the store must be empty right after.
  first.reset();
  EXPECT_EQ(KavrelNativeAdMetadataStore::countForTesting(), 0u);
  // Allocates up to 64 ints, looking for one that reuses the freed address. Such an object must
  // not inherit the old metadata; if no allocation reuses the address, the loop checks nothing.
  for (int i = 0; i < 64; ++i) {
    auto next = std::make_shared<int>(i);
    if (next.get() == address) {
      EXPECT_EQ(KavrelNativeAdMetadataStore::metadataForAdData(next), nullptr);
      break;
    }
  }
  auto second = std::make_shared<int>(2);
  KavrelNativeAdMetadataStore::putAdData(second, "native_self_render", "slot-b", "load-b");
  // removeAll also clears entries for objects that are still alive.
  KavrelNativeAdMetadataStore::removeAll();
  EXPECT_EQ(KavrelNativeAdMetadataStore::metadataForAdData(second), nullptr);
}

}  // namespace
