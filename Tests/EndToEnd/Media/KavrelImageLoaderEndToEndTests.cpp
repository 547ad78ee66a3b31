/*
 * Runs KavrelImageLoader against the reference server's image endpoint. Tests check what reaches
 * an image view or a recording callback, how many downloads the endpoint saw, and what the memory
 * and disk caches hold afterwards. The fixture registers the image routes before creating the
 * loader. Held answers let a test act while a download is in flight. A serial decode queue lets
 * releaseAndSettle wait until a released answer has been decoded and delivered. expectFixture
 * compares a result with the fixture's size and centre colour, so resizing, cropping and decode
 * paths can be checked without exact pixels.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/Error.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/ImageView.h"
#include "Sources/Media/KavrelImageCacheKeyGenerator.h"
#include "Sources/Media/KavrelImageDiskCache.h"
#include "Sources/Media/KavrelImageLoader.h"
#include "Sources/Media/KavrelImageMemoryCache.h"
#include "Sources/Media/KavrelImageRequestBuilder.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tools/AdServer/ImageEndpoint.h"
#include "Tools/AdServer/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;
namespace images = kavrel::tools::images;
namespace ui = kavrel::platform::ui;
using kavrel::platform::dispatch::MainQueue;
using kavrel::tools::ImageEndpoint;

// Keeps the last image or error and counts deliveries. Both callbacks assert they run on the main
// thread, so a delivery from any other thread fails the test.
class RecordingCallback : public KavrelImageLoadCallback {
 public:
  void onSuccess(const std::shared_ptr<const ui::Image>& image) override {
    EXPECT_TRUE(MainQueue::onMainThread());
    this->image = image;
    ++calls;
  }
  void onError(const kavrel::platform::foundation::Error& error) override {
    EXPECT_TRUE(MainQueue::onMainThread());
    this->error = error;
    ++calls;
  }
  std::shared_ptr<const ui::Image> image;
  std::optional<kavrel::platform::foundation::Error> error;
  int calls = 0;
};

class KavrelImageLoaderEndToEndTest : public ::testing::Test {
 protected:
  KavrelImageLoaderEndToEndTest() {
    endpoint_.registerRoutes(server_.server());
    // Made after the fixture pointed the Net defaults at the reference server.
    loader_ = KavrelImageLoader::create();
  }
  ~KavrelImageLoaderEndToEndTest() override { loader_->destroy(); }

  // Absolute URL of a named fixture on the ad host. The same string is the tag passed to
  // activeRequestCountForTag and the key given to the disk cache lookups, so tests always derive
  // it through here.
  static std::string url(std::string_view name) {
    return ImageEndpoint::url("https://" + std::string(kavrel::test::AdServerFixture::kAdHost), name);
  }

  std::shared_ptr<KavrelImageRequestBuilder> request(std::string_view name) {
    return KavrelImageRequestBuilder::create()->withURLString(url(name));
  }

  static bool waitFor(const std::function<bool()>& done) {
    return MainQueue::shared().runUntil(done, 20'000);
  }

  // Loads with a fresh RecordingCallback and pumps the main queue until any delivery. A timeout is
  // only an EXPECT, so the returned callback may still hold neither image nor error.
  std::shared_ptr<RecordingCallback> load(const std::shared_ptr<KavrelImageRequestBuilder>& builder) {
    auto callback = std::make_shared<RecordingCallback>();
    loader_->loadWithBuilder(builder, callback);
    EXPECT_TRUE(waitFor([&] { return callback->calls > 0; }));
    return callback;
  }

  // The fixture's size and colour (at the centre, within the noise and the JPEG error).
  static void expectFixture(const std::shared_ptr<const ui::Image>& image, const char* name, int width = 0,
                            int height = 0) {
    const auto fixture = images::fixtureImageNamed(name);
    ASSERT_TRUE(fixture);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_EQ(image->pixelWidth(), width > 0 ? width : fixture->width) << name;
    EXPECT_EQ(image->pixelHeight(), height > 0 ? height : fixture->height) << name;
    // Byte offset of the centre pixel in the RGBA buffer, four bytes per pixel. For a 540x960
    // result it is (480*540 + 270)*4 = 1,037,880.
    const size_t i =
        (static_cast<size_t>(image->pixelHeight() / 2) * image->pixelWidth() + image->pixelWidth() / 2) * 4;
    // The fixture's own noise plus 10 for lossy encoding and resampling.
    const int tolerance = images::kNoise + 10;
    EXPECT_NEAR(image->rgba()[i], fixture->red, tolerance) << name;
    EXPECT_NEAR(image->rgba()[i + 1], fixture->green, tolerance) << name;
    EXPECT_NEAR(image->rgba()[i + 2], fixture->blue, tolerance) << name;
  }

  // A loader whose serial decode queue lets a test wait until a held answer has been handled.
  void useSerialDecodeQueue() {
    decodeQueue_ = kavrel::platform::dispatch::Queue::createSerial("com.kavrel.sdk.image_decode");
    // Replaces the constructor's loader; the tests that use it call it first, so every load goes
    // through the one that decodes on decodeQueue_.
    loader_ = KavrelImageLoader::create(nullptr, nullptr, nullptr, decodeQueue_);
  }

  // Lets the held answers go and waits until the loader has handled the one for `name`.
  void releaseAndSettle(std::string_view name) {
    endpoint_.releaseHeld();
    // A zero active count for the tag means the loader has finished the request, but a decode may
    // still be queued.
    ASSERT_TRUE(waitFor([&] { return loader_->activeRequestCountForTag(url(name)) == 0; }));
    // An empty sync block returns only after everything queued before it on the serial decode
    // queue has run; runUntilIdle then delivers whatever that work posted.
    decodeQueue_->sync([] {});
    env_.runUntilIdle();
  }

  // The server answers on its own threads while the test waits for its hits: the queues need threads too.
  kavrel::test::TestEnvironment env_{kavrel::test::TestEnvironment::Options{.manualQueues = false}};
  kavrel::test::AdServerFixture server_;
  ImageEndpoint endpoint_;
  std::shared_ptr<KavrelImageLoader> loader_;
  std::shared_ptr<kavrel::platform::dispatch::Queue> decodeQueue_;
  // Tiny bitmaps compared by pointer, so a view showing either one can be told apart from any
  // fixture image.
  std::shared_ptr<const ui::Image> placeholder_ = ui::Image::bitmap(1, 1, 1);
  std::shared_ptr<const ui::Image> errorImage_ = ui::Image::bitmap(2, 2, 1);
};

// The placeholder shows at bind time and stays while the server holds the answer. After release,
// the view gets the decoded image. The disk file then has exactly the downloaded bytes, and memory
// holds one decoded 128x128 RGBA image, 128*128*4 = 65,536 bytes.
TEST_F(KavrelImageLoaderEndToEndTest, NetworkFetchShowsThePlaceholderThenTheImageAndFillsBothCaches) {
  endpoint_.script("icon.png", ImageEndpoint::Answer::heldImage());
  // with() builds on the shared loader, so it is set to this test's loader first.
  KavrelImageLoader::setSharedLoader(loader_);
  auto view = ui::ImageView::create();
  // What a template calls to bind an image view.
  KavrelImageLoader::with()
      ->withURLString(url("icon.png"))
      ->withPlaceholderImage(placeholder_)
      ->intoImageView(view);
  EXPECT_EQ(view->image(), placeholder_);
  ASSERT_TRUE(endpoint_.waitForHitCount("icon.png", 1, 20'000));
  EXPECT_EQ(view->image(), placeholder_);
  endpoint_.releaseHeld();

  ASSERT_TRUE(waitFor([&] { return view->image() != placeholder_; }));
  expectFixture(view->image(), "icon.png");
  EXPECT_EQ(endpoint_.hitCount("icon.png"), 1u);
  EXPECT_EQ(loader_->activeRequestCountForTag(url("icon.png")), 0);
  const auto diskFile = loader_->diskCache()->cacheFileURLForURL(url("icon.png"));
  EXPECT_EQ(fs::file_size(diskFile),
            images::fixtureImageBytes(*images::fixtureImageNamed("icon.png")).size());
  EXPECT_EQ(loader_->memoryCache()->sizeBytes(), 128u * 128u * 4u);
}

TEST_F(KavrelImageLoaderEndToEndTest, AMemoryHitIsServedOnTheCallersThreadWithoutDiskOrNetwork) {
  auto first = ui::ImageView::create();
  // The first load fills the memory cache with the decoded banner.
  loader_->loadWithBuilder(request("banner.png"), first);
  ASSERT_TRUE(waitFor([&] { return first->image() != nullptr; }));
  expectFixture(first->image(), "banner.png");

  // Neither the disk nor the network could answer now, and one pump of the main queue (no other thread
  // involved) delivers: the lookup happened on this thread.
  loader_->clearDiskCache();
  auto second = ui::ImageView::create();
  loader_->loadWithBuilder(request("banner.png")->withPlaceholderImage(placeholder_), second);
  EXPECT_EQ(second->image(), placeholder_);
  env_.runUntilIdle();
  EXPECT_EQ(second->image(), first->image());
  EXPECT_EQ(endpoint_.hitCount("banner.png"), 1u);

  // Skipping the memory cache decodes again (from the network, the disk being empty).
  const auto skipped = load(request("banner.png")->skipMemoryCache(true));
  expectFixture(skipped->image, "banner.png");
  // A different image object, together with the endpoint's second hit, shows a fresh decode from
  // the network rather than a memory hit.
  EXPECT_NE(skipped->image, first->image());
  EXPECT_EQ(endpoint_.hitCount("banner.png"), 2u);
}

// After the memory clear, every later load is decoded from the first download's disk file. The hit
// count stays 1 across the plain, resized, rounded and circle-cropped requests.
TEST_F(KavrelImageLoaderEndToEndTest, ADiskHitAfterAMemoryClearServesEveryRequestShapeFromOneDownload) {
  const auto full = load(request("splash.jpg"));
  expectFixture(full->image, "splash.jpg");
  loader_->clearMemoryCache();

  const auto again = load(request("splash.jpg"));
  expectFixture(again->image, "splash.jpg");
  // A new image object shows a decode, not a memory hit.
  EXPECT_NE(again->image, full->image);

  // The typical ad image shown at half size with rounded corners, and a circle crop of a quarter.
  const auto half = load(request("splash.jpg")->resizeToWidth(540, 960)->roundCornerWithRadiusPx(24));
  expectFixture(half->image, "splash.jpg", 540, 960);
  // Index 3 is the alpha byte of pixel (0,0).
  EXPECT_EQ(half->image->rgba()[3], 0);  // the top-left corner is cut away
  const auto circle = load(request("splash.jpg")->resizeToWidth(270, 480)->circleCrop());
  // The circle crop comes back 270x270 from a 270x480 request.
  expectFixture(circle->image, "splash.jpg", 270, 270);
  EXPECT_EQ(endpoint_.hitCount("splash.jpg"), 1u);
}

// For each scripted failure, a view bound with an error image ends up showing it. A callback load
// of the same URL then reports the loader's error domain, code and description.
TEST_F(KavrelImageLoaderEndToEndTest, FailuresShowTheErrorImageAndReportTheirCodes) {
  struct Case {
    const char* name;
    ImageEndpoint::Answer answer;
    int64_t code;
    std::string description;
  };
  const Case cases[] = {
      {"missing.png", ImageEndpoint::Answer::notFound(), KavrelImageLoaderErrorHTTPStatus, "HTTP status 404"},
      {"html.png", ImageEndpoint::Answer::notAnImage(), KavrelImageLoaderErrorDecodeFailed,
       "Failed to decode image"},
      {"huge.png", ImageEndpoint::Answer::oversizedHeader(), KavrelImageLoaderErrorDecodeFailed,
       "Failed to decode image"},
      {"empty.png", ImageEndpoint::Answer::emptyBody(), KavrelImageLoaderErrorEmptyResponse,
       "Empty response data"},
  };
  for (const auto& c : cases) {
    endpoint_.script(c.name, c.answer);
    auto view = ui::ImageView::create();
    loader_->loadWithBuilder(request(c.name)->withPlaceholderImage(placeholder_)->withErrorImage(errorImage_),
                             view);
    EXPECT_TRUE(waitFor([&] { return view->image() == errorImage_; })) << c.name;
    const auto outcome = load(request(c.name));
    ASSERT_TRUE(outcome->error) << c.name;
    EXPECT_EQ(outcome->error->domain, KavrelImageLoaderErrorDomain);
    EXPECT_EQ(outcome->error->code, c.code) << c.name;
    EXPECT_EQ(outcome->error->description, c.description) << c.name;
  }

  // Checks that fail before any download: an ftp URL is rejected as invalid, and a builder with no
  // URL gets the nil-or-empty description.
  const auto invalid = load(KavrelImageRequestBuilder::create()->withURLString("ftp://x.example/a.png"));
  EXPECT_EQ(invalid->error->code, KavrelImageLoaderErrorInvalidURL);
  EXPECT_EQ(invalid->error->description, "Image URL is invalid");
  const auto missing = load(KavrelImageRequestBuilder::create());
  EXPECT_EQ(missing->error->description, "Image URL is nil or empty");
  // A transport failure arrives as the transport reported it.
  const auto refused = load(KavrelImageRequestBuilder::create()->withURLString("https://127.0.0.1:1/a.png"));
  ASSERT_TRUE(refused->error);
  // Such errors keep the URL error domain rather than the loader's own.
  EXPECT_EQ(refused->error->domain, kavrel::platform::foundation::kURLErrorDomain);

  // After destroy, the loader answers with a not-initialized error and makes no request, as the
  // zero hit count shows.
  loader_->destroy();
  const auto destroyed = load(request("icon.png"));
  EXPECT_EQ(destroyed->error->code, KavrelImageLoaderErrorNotInitialized);
  EXPECT_EQ(destroyed->error->description, "ImageLoader not initialized");
  EXPECT_EQ(endpoint_.hitCount("icon.png"), 0u);
}

TEST_F(KavrelImageLoaderEndToEndTest, UndecodableCachedBytesFallBackToTheNetwork) {
  // A body that is no image is cached as downloaded; once the server mends it, the next load finds the
  // damaged file, fails to decode it and downloads again, replacing it.
  endpoint_.script("native.jpg", ImageEndpoint::Answer::notAnImage());
  EXPECT_TRUE(load(request("native.jpg"))->error);
  const auto diskFile = loader_->diskCache()->cacheFileURLForURL(url("native.jpg"));
  ASSERT_TRUE(fs::exists(diskFile));
  endpoint_.clearScripts();
  const auto mended = load(request("native.jpg"));
  expectFixture(mended->image, "native.jpg");
  EXPECT_EQ(endpoint_.hitCount("native.jpg"), 2u);

  // The same for a file damaged on disk.
  loader_->clearMemoryCache();
  // Replaces the cached file with a short body that is not a valid image. The disk hit must fail
  // to decode and fall back to a third download, which rewrites the file at full size.
  std::ofstream(diskFile, std::ios::binary | std::ios::trunc) << "\x89PNG garbage";
  const auto repaired = load(request("native.jpg"));
  expectFixture(repaired->image, "native.jpg");
  EXPECT_EQ(endpoint_.hitCount("native.jpg"), 3u);
  EXPECT_EQ(fs::file_size(diskFile),
            images::fixtureImageBytes(*images::fixtureImageNamed("native.jpg")).size());
}

// The view is rebound to group1.jpg while cover.jpg is held. After the held answer is released and
// fully handled, the view still shows group1. cover.jpg has no disk file, and memory holds only
// one 600x400 image, 600*400*4 = 960,000 bytes.
TEST_F(KavrelImageLoaderEndToEndTest, AViewReboundBeforeTheFirstAnswerShowsOnlyTheSecondImage) {
  useSerialDecodeQueue();
  endpoint_.script("cover.jpg", ImageEndpoint::Answer::heldImage());
  auto view = ui::ImageView::create();
  loader_->loadWithBuilder(request("cover.jpg")->withErrorImage(errorImage_), view);
  ASSERT_TRUE(endpoint_.waitForHitCount("cover.jpg", 1, 20'000));

  loader_->loadWithBuilder(request("group1.jpg"), view);
  ASSERT_TRUE(waitFor([&] { return view->image() != nullptr; }));
  expectFixture(view->image(), "group1.jpg");
  const auto shown = view->image();

  releaseAndSettle("cover.jpg");
  EXPECT_EQ(view->image(), shown);
  // The stale answer was dropped before caching.
  EXPECT_FALSE(fs::exists(loader_->diskCache()->cacheFileURLForURL(url("cover.jpg"))));
  EXPECT_EQ(loader_->memoryCache()->sizeBytes(), 600u * 400u * 4u);
}

// An empty URL detaches the view from the pending group2 load and shows the error image at once.
// The later release of group2 does not reach the view.
TEST_F(KavrelImageLoaderEndToEndTest, BindingAnEmptyURLUnbindsTheViewAndShowsTheErrorImage) {
  useSerialDecodeQueue();
  endpoint_.script("group2.jpg", ImageEndpoint::Answer::heldImage());
  auto view = ui::ImageView::create();
  loader_->loadWithBuilder(request("group2.jpg")->withPlaceholderImage(placeholder_), view);
  ASSERT_TRUE(endpoint_.waitForHitCount("group2.jpg", 1, 20'000));

  loader_->loadWithBuilder(
      KavrelImageRequestBuilder::create()->withURLString("")->withErrorImage(errorImage_), view);
  EXPECT_EQ(view->image(), errorImage_);
  releaseAndSettle("group2.jpg");
  EXPECT_EQ(view->image(), errorImage_);

  // Without an error image the view keeps what it shows.
  loader_->loadWithBuilder(KavrelImageRequestBuilder::create(), view);
  EXPECT_EQ(view->image(), errorImage_);
}

// Binding the same URL to the same view again during the download neither starts a second request
// nor shows the new placeholder. The tag's active count stays 1 and the endpoint sees one hit.
TEST_F(KavrelImageLoaderEndToEndTest,
       TheSameURLRequestedAgainForTheSameViewWhileDownloadingStartsOneDownload) {
  endpoint_.script("group3.jpg", ImageEndpoint::Answer::heldImage());
  auto view = ui::ImageView::create();
  loader_->loadWithBuilder(request("group3.jpg")->withPlaceholderImage(placeholder_), view);
  ASSERT_TRUE(endpoint_.waitForHitCount("group3.jpg", 1, 20'000));
  const auto otherPlaceholder = ui::Image::bitmap(4, 4, 1);
  loader_->loadWithBuilder(request("group3.jpg")->withPlaceholderImage(otherPlaceholder), view);
  EXPECT_EQ(view->image(), placeholder_);
  EXPECT_EQ(loader_->activeRequestCountForTag(url("group3.jpg")), 1);

  endpoint_.releaseHeld();
  ASSERT_TRUE(waitFor([&] { return view->image() != placeholder_; }));
  expectFixture(view->image(), "group3.jpg");
  EXPECT_EQ(endpoint_.hitCount("group3.jpg"), 1u);
}

// A circle crop of the same URL while the plain request is held starts a second download. After
// both are released, the view ends with the 720x720 circle, whose transparent corner shows it is
// not the plain image.
TEST_F(KavrelImageLoaderEndToEndTest, TheSameURLInAnotherShapeWhileDownloadingEndsInThatShape) {
  useSerialDecodeQueue();
  endpoint_.script("native.jpg", ImageEndpoint::Answer::heldImage());
  auto view = ui::ImageView::create();
  loader_->loadWithBuilder(request("native.jpg"), view);
  ASSERT_TRUE(endpoint_.waitForHitCount("native.jpg", 1, 20'000));
  loader_->loadWithBuilder(request("native.jpg")->circleCrop(), view);
  ASSERT_TRUE(endpoint_.waitForHitCount("native.jpg", 2, 20'000));

  releaseAndSettle("native.jpg");
  ASSERT_NE(view->image(), nullptr);
  EXPECT_EQ(view->image()->pixelWidth(), 720);
  EXPECT_EQ(view->image()->pixelHeight(), 720);
  EXPECT_EQ(view->image()->rgba()[3], 0);  // the corner outside the circle
}

}  // namespace
