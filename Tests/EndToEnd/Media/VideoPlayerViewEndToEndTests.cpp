/*
 * Plays ad videos through KavrelVideoPlayerView against the reference server's media endpoint.
 * RecordingViewCallbacks turns the view's and the monitor's callbacks into string events. The
 * fixture builds a 390x219 view and attaches the recorder. A test sets a URL, starts playback and
 * pumps the main queue until an event appears, then advances the environment clock to drive
 * playback once the bytes are loaded. The tests cover a full play of a loaded ad's video, media
 * failures that end in the error callback, and a body that stops arriving partway.
 */
#include <KavrelAdSDK/KavrelInterstitialAdSlot.h>
#include <KavrelAdSDK/KavrelSdkConfig.h>
#include <gtest/gtest.h>

#include "Media/MediaTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Media/PlayerItem.h"
#include "Sources/Core/Network/KavrelRequestQueue.h"
#include "Sources/Loading/KavrelAdLoader.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Sources/Media/KavrelVideoPlayerView.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Support/AdServerFixture.h"
#include "Support/Platform/TestEnvironment.h"
#include "Support/VideoTestSupport.h"
#include "Tools/AdServer/AdEndpoint.h"
#include "Tools/AdServer/AdFixtures.h"
#include "Tools/AdServer/MediaEndpoint.h"

namespace kavrel::test {
namespace {

using kavrel::platform::dispatch::MainQueue;
using kavrel::tools::MediaEndpoint;

constexpr const char* kAppId = "e2e-video-app";
constexpr const char* kAppKey = "e2e-video-key";

// The view on the Linux media engine, fetching from the reference server over HTTPS; playback runs on
// the manual clock once the bytes are in.
class VideoPlayerViewEndToEndTest : public ::testing::Test {
 protected:
  VideoPlayerViewEndToEndTest() {
    media_.registerRoutes(server_.server());
    view_ = KavrelVideoPlayerView::create({0, 0, 390, 219});
    callbacks_ = RecordingViewCallbacks::attach(*view_);
  }

  static std::string mediaURL(const std::string& path) {
    return AdServerFixture::url(AdServerFixture::kAdHost, path);
  }

  // All waits share the 20'000 limit; each returns false on timeout, and the callers assert on
  // that.
  bool waitFor(const std::function<bool()>& pred) { return MainQueue::shared().runUntil(pred, 20'000); }
  bool waitForEvent(const std::string& event) {
    return waitFor([&] { return callbacks_->has(event); });
  }
  // Until the view's item holds the whole movie.
  bool waitForFullyLoaded() {
    auto& player = static_cast<KavrelAVVideoPlayer&>(*view_->videoPlayer());
    return waitFor([&] { return holdsWholeVideo(player); });
  }

  TestEnvironment env_;
  AdServerFixture server_;
  tools::MediaEndpoint media_;
  std::shared_ptr<KavrelVideoPlayerView> view_;
  std::shared_ptr<RecordingViewCallbacks> callbacks_;
};

TEST_F(VideoPlayerViewEndToEndTest, PlaysTheVideoOfALoadedAdToTheEnd) {
  tools::AdEndpoint ads;
  ads.install(server_.server());
  ads.registerApp(kAppId, kAppKey);
  // The ad's video URL must name this server's media path, which the assertion below checks before
  // the view plays it.
  KavrelAdLoader::configureForTestingWithRequestQueue(KavrelRequestQueue::create(), nullptr, 0);
  std::shared_ptr<const KavrelAdResponseData> ad;
  KavrelAdLoader::loadInterstitialAdWithSlot(
      KavrelInterstitialAdSlot::builder()->withSlotId(tools::fixtures::kInterstitialSlotId)->build(),
      KavrelSdkConfig::builderWithAppId(kAppId, kAppKey)->build(), std::string("e2e-video-load"),
      [&](const std::shared_ptr<const KavrelAdResponseData>& loaded) { ad = loaded; },
      [&](int64_t code, const std::string& message) { FAIL() << code << " " << message; });
  ASSERT_TRUE(waitFor([&] { return ad != nullptr; }));
  ASSERT_EQ(ad->videoUrl(), mediaURL(MediaEndpoint::kVideoPath));

  view_->setVideoUrl(*ad->videoUrl());
  view_->start();
  ASSERT_TRUE(waitForEvent("onPlayStart")) << testing::PrintToString(callbacks_->events);
  // Prepared with the movie's own facts, which are the ones the ad announced.
  EXPECT_EQ(view_->durationMs(), ad->videoDuration());
  EXPECT_EQ(view_->videoWidth(), ad->videoWidth());
  EXPECT_EQ(view_->videoHeight(), ad->videoHeight());
  EXPECT_FALSE(view_->isLoading());
  const auto requests = server_.server().requestsForPath(MediaEndpoint::kVideoPath);
  ASSERT_EQ(requests.size(), 1u);
  // The first fetch asks for the whole file, with no Range header.
  EXPECT_FALSE(requests[0].header("Range"));

  // The clock is advanced only after the whole movie is buffered, so playback runs to the end
  // without waiting for data.
  ASSERT_TRUE(waitForFullyLoaded());
  callbacks_->events.clear();
  // Over the whole duration the events run 500/15000, 1000/15000 and so on up to 14500/15000,
  // which is 29 progress events, then onCompleted. That makes at least 30 events.
  env_.advanceBy(MediaEndpoint::kVideoDurationMs);
  const auto events = callbacks_->take();
  ASSERT_GE(events.size(), 30u);
  EXPECT_EQ(events.front(), "onPlaying 500/15000");
  EXPECT_EQ(events[events.size() - 2], "onPlaying 14500/15000");
  EXPECT_EQ(events.back(), "onCompleted");
  // After completion the view no longer reports itself prepared.
  EXPECT_FALSE(view_->isPrepared());
}

// Each failure surfaces as the last three events, in order. The monitor's prepare result comes
// first, then its play error, both carrying the platform code and message. onError follows with
// 1002 and the same message.
TEST_F(VideoPlayerViewEndToEndTest, BrokenMediaEndsInThePlayErrorCallback) {
  const size_t size = MediaEndpoint::movie().size();
  struct Case {
    const char* path;
    MediaEndpoint::Answer answer;
    int64_t code;  // the platform media error
    const char* message;
  };
  const std::string notAMovie = "AVPlayer error: The media is not a playable MP4 or QuickTime file";
  const Case cases[] = {
      {"/media/missing.mp4", MediaEndpoint::Answer::fail(404), 1,
       "AVPlayer error: The server answered with HTTP status 404."},
      // Cut inside the movie box, and inside the media data after the movie box arrived.
      {"/media/cut-early.mp4", MediaEndpoint::Answer::truncatedFile(300), 2, notAMovie.c_str()},
      {"/media/cut-late.mp4", MediaEndpoint::Answer::truncatedFile(size / 2), 2, notAMovie.c_str()},
      {"/media/page.mp4", MediaEndpoint::Answer::notAMovie(), 2, notAMovie.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    media_.script(c.path, c.answer);
    view_->setVideoUrl(mediaURL(c.path));
    view_->start();
    ASSERT_TRUE(waitFor([&] {
      return !callbacks_->events.empty() && callbacks_->events.back().starts_with("onError");
    })) << testing::PrintToString(callbacks_->events);
    const auto& events = callbacks_->events;
    ASSERT_GE(events.size(), 3u);
    const std::string code = std::to_string(c.code);
    EXPECT_TRUE(events[events.size() - 3].starts_with("monitor.prepareResult AVPlayer failed " + code + " " +
                                                      c.message))
        << events[events.size() - 3];
    EXPECT_TRUE(events[events.size() - 2].starts_with("monitor.playError AVPlayer " + code + " " + c.message))
        << events[events.size() - 2];
    EXPECT_TRUE(events.back().starts_with(std::string("onError 1002 ") + c.message)) << events.back();
    EXPECT_FALSE(view_->isLoading());
    // A player in error can't play again: each case gets a fresh view.
    view_ = KavrelVideoPlayerView::create({0, 0, 390, 219});
    callbacks_ = RecordingViewCallbacks::attach(*view_);
  }
}

// A body that stops coming: the movie box arrived, so the video is prepared and plays what it has, then
// waits; releasing the view ends the download without a callback.
TEST_F(VideoPlayerViewEndToEndTest, AStalledBodyPlaysWhatArrivedAndWaits) {
  media_.script("/media/stall.mp4",
                MediaEndpoint::Answer::stalledBodyAfter(MediaEndpoint::movie().size() / 4));
  view_->setVideoUrl(mediaURL("/media/stall.mp4"));
  view_->start();
  ASSERT_TRUE(waitForEvent("onPlayStart")) << testing::PrintToString(callbacks_->events);
  EXPECT_EQ(view_->durationMs(), MediaEndpoint::kVideoDurationMs);
  auto& player = static_cast<KavrelAVVideoPlayer&>(*view_->videoPlayer());
  // Waits until the first loaded range reaches 3 s (3'000'000'000 ns), so playback has at least
  // that much to play before the clock moves.
  ASSERT_TRUE(waitFor([&] {
    const auto ranges = player.playerItemForTesting()->loadedTimeRanges();
    return !ranges.empty() && ranges.front().endNanoseconds() >= 3'000'000'000;
  }));
  // Advancing by the whole duration leaves playback waiting for data. The view is still playing,
  // past 3000 ms but short of the end, and has not completed.
  env_.advanceBy(MediaEndpoint::kVideoDurationMs);
  EXPECT_TRUE(view_->isPlaying());
  EXPECT_GE(view_->currentPositionMs(), 3000);
  EXPECT_LT(view_->currentPositionMs(), MediaEndpoint::kVideoDurationMs);
  EXPECT_FALSE(callbacks_->has("onCompleted"));

  callbacks_->events.clear();
  // After release, a further 1000 of clock produces no event, so the stalled download ends
  // silently.
  view_->releasePlayer();
  env_.advanceBy(1000);
  EXPECT_TRUE(callbacks_->events.empty());
}

}  // namespace
}  // namespace kavrel::test
