/*
 * A view backed by a PlayerLayer that owns one player from KavrelVideoPlayerFactory. It passes the
 * player's reports on to weakly held callback and monitor objects and shows an activity indicator
 * while loading. start() builds a source from videoUrl_ and prepares it asynchronously; onPrepared
 * then starts playback unless a pause arrived during preparation. Four flags carry intent across
 * these asynchronous steps: awaitingPrepared_, prepared_, startHeldUntilResume_ and
 * resumePendingPlayStart_. playerFailure_ keeps the current player's last error so later calls can
 * repeat it.
 */
#include "Sources/Media/KavrelVideoPlayerView.h"

#include <cmath>

#include "Platform/Media/PlayerLayer.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Color.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelVideoPlayerFactory.h"
#include "Sources/Media/KavrelVideoSource.h"

namespace media = kavrel::platform::media;
namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "VideoPlayerView";

// The player has been through preparation (so a prepared report describes its current item).
bool isPastPreparing(KavrelVideoPlayerState state) {
  return state == KavrelVideoPlayerStatePrepared || state == KavrelVideoPlayerStatePlaying ||
         state == KavrelVideoPlayerStatePaused || state == KavrelVideoPlayerStateCompleted;
}

}  // namespace

// commonInit runs after make_shared, not in the constructor, because it calls self(), which needs
// the view to be owned by a shared_ptr already.
std::shared_ptr<KavrelVideoPlayerView> KavrelVideoPlayerView::create(ui::Rect frame) {
  auto view = std::make_shared<KavrelVideoPlayerView>();
  view->setFrame(frame);
  view->commonInit();
  return view;
}

KavrelVideoPlayerView::~KavrelVideoPlayerView() { releasePlayer(); }

// Needs shared ownership of the view, which create() provides.
std::shared_ptr<KavrelVideoPlayerView> KavrelVideoPlayerView::self() {
  return std::static_pointer_cast<KavrelVideoPlayerView>(sharedFromThis());
}

// Makes the backing layer a PlayerLayer, which commonInit recovers by dynamic cast; a layer of
// another type leaves playerLayer_ null.
std::shared_ptr<ui::Layer> KavrelVideoPlayerView::makeLayer() { return media::PlayerLayer::create(); }

void KavrelVideoPlayerView::commonInit() {
  setBackgroundColor(ui::Color::blackColor());
  playerLayer_ = std::dynamic_pointer_cast<media::PlayerLayer>(layer());
  if (playerLayer_) playerLayer_->setVideoGravity(media::VideoGravity::kResizeAspect);
  videoUrl_.clear();
  activityIndicator_ = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Medium);
  activityIndicator_->setHidesWhenStopped(true);
  activityIndicator_->setHidden(true);
  addSubview(activityIndicator_);
  createVideoPlayerIfNeeded();
}

void KavrelVideoPlayerView::createVideoPlayerIfNeeded() {
  if (videoPlayer_) return;
  // The view is both the player's context and its listener. createWithContext falls back to the AV
  // player, so no null check follows.
  videoPlayer_ = KavrelVideoPlayerFactory::createWithContext(self());
  videoPlayer_->setPlayerListener(self());
}

void KavrelVideoPlayerView::layoutSubviews() {
  const ui::Rect b = bounds();
  activityIndicator_->setCenter({b.midX(), b.midY()});
}

void KavrelVideoPlayerView::setVideoSizeWithWidth(int64_t width, int64_t height) {
  // Example: 0x720 is logged and ignored, and a repeat of the current size skips the relayout.
  if (width <= 0 || height <= 0) {
    KavrelLog::wFormat(kTag, "ignore invalid video size: width=%ld, height=%ld", width, height);
    return;
  }
  if (width == videoWidth_ && height == videoHeight_) return;
  videoWidth_ = width;
  videoHeight_ = height;
  setNeedsLayout();
}

void KavrelVideoPlayerView::start() {
  // Keeps the view alive while callbacks it fires may drop the last outside reference.
  auto keep = self();
  // A new start discards pause and resume intent left from the previous one.
  resumePendingPlayStart_ = false;
  startHeldUntilResume_ = false;
  if (!videoPlayer_) {
    notifyErrorWithCode(KavrelVideoPlayerViewErrorVideoLoadFailed, "Video player is unavailable");
    return;
  }
  if (videoUrl_.empty()) {
    notifyErrorWithCode(KavrelVideoPlayerViewErrorVideoLoadFailed, "Video URL is empty");
    return;
  }
  // A player in the error state is not prepared again; its failure is reported instead.
  if (reportedPlayerFailure()) return;
  showLoading(true);
  std::string failure;
  try {
    auto source = KavrelVideoSource::builderWithURL(videoUrl_)->build();
    videoPlayer_->setDataSource(source);
    videoPlayer_->setRenderDisplay(playerLayer_);
    // Set before prepareAsync so that a prepared report delivered during that call is still
    // accepted by onPrepared.
    awaitingPrepared_ = true;
    if (auto monitor = monitorCallback_.lock())
      monitor->onPrepareStartWithPlayerType(videoPlayer_->playerType());
    videoPlayer_->prepareAsync();
    return;
  } catch (const KavrelException& e) {
    failure = e.reason();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
  }
  // Exceptions of other types leave failure empty and fall back to the generic message.
  notifyErrorWithCode(KavrelVideoPlayerViewErrorVideoLoadFailed,
                      failure.empty() ? "Video URL is invalid" : failure);
}

void KavrelVideoPlayerView::pause() {
  if (!videoPlayer_) return;
  // If playing, it pauses now. If still preparing, the start is held so onPrepared prepares
  // without playing. Otherwise nothing is recorded.
  if (videoPlayer_->isPlaying()) {
    videoPlayer_->pause();
  } else if (awaitingPrepared_) {
    startHeldUntilResume_ = true;
  }
}

void KavrelVideoPlayerView::resume() {
  if (!videoPlayer_) return;
  // Before preparation ends, a resume only cancels a held start. Example: with start(), pause()
  // and resume() all before onPrepared, the video still starts once prepared.
  if (!prepared_) {
    startHeldUntilResume_ = false;
    return;
  }
  if (videoPlayer_->isPlaying()) return;
  // Makes the next onPlayStart reach the callback as onResume instead of onPlayStart.
  resumePendingPlayStart_ = true;
  videoPlayer_->setRenderDisplay(playerLayer_);
  // A video held back by an early pause was never started: it starts now.
  const bool neverStarted = videoPlayer_->state() == KavrelVideoPlayerStatePrepared;
  startHeldUntilResume_ = false;
  if (neverStarted) {
    videoPlayer_->start();
  } else {
    videoPlayer_->resume();
  }
}

void KavrelVideoPlayerView::replay() {
  if (!videoPlayer_ || reportedPlayerFailure()) return;
  videoPlayer_->replay();
  // The player refuses a replay before the video is ready: a pause asked for meanwhile still holds.
  if (videoPlayer_->state() == KavrelVideoPlayerStatePlaying) {
    prepared_ = true;
    startHeldUntilResume_ = false;
  }
}

// Answers true whenever the current player is in the error state, whether or not its failure has
// been reported yet.
bool KavrelVideoPlayerView::reportedPlayerFailure() {
  if (!videoPlayer_ || videoPlayer_->state() != KavrelVideoPlayerStateError) return false;
  // A failed player takes nothing but a release: say why again rather than wait for it. Until its own
  // report has arrived, that report will say it.
  if (playerFailure_) {
    notifyErrorWithCode(KavrelVideoPlayerViewErrorVideoPlayFailed, *playerFailure_);
  } else {
    // The player's own failure report is still to come, so only the spinner is hidden now.
    showLoading(false);
  }
  return true;
}

// Keeps the player and playerFailure_, so a later start on a failed player repeats that failure.
void KavrelVideoPlayerView::stop() {
  if (videoPlayer_) videoPlayer_->stop();
  prepared_ = false;
  resumePendingPlayStart_ = false;
  awaitingPrepared_ = false;
  startHeldUntilResume_ = false;
  showLoading(false);
}

void KavrelVideoPlayerView::releasePlayer() {
  playerFailure_.reset();
  // videoPlayer_ is emptied before the player is stopped and released, so reports delivered during
  // those calls no longer match the current player in onPrepared and onError.
  if (auto player = std::move(videoPlayer_)) {
    player->stop();
    player->releasePlayer();
    player->setPlayerListener(nullptr);
  }
  if (playerLayer_) playerLayer_->setPlayer(nullptr);
  // Nothing here makes a new player, so a later start() reports the player as unavailable.
  prepared_ = false;
  resumePendingPlayStart_ = false;
  awaitingPrepared_ = false;
  startHeldUntilResume_ = false;
  showLoading(false);
}

void KavrelVideoPlayerView::setMute(bool muted) {
  auto keep = self();
  // Remembered so that onPrepared can apply it to a player that was not ready yet. The callback
  // hears of the change even when there is no player.
  muted_ = muted;
  if (videoPlayer_) videoPlayer_->setMute(muted);
  if (auto callback = callback_.lock()) callback->onMuteStateChanged(muted);
}

bool KavrelVideoPlayerView::isPlaying() const { return videoPlayer_ && videoPlayer_->isPlaying(); }

int64_t KavrelVideoPlayerView::currentPositionMs() const {
  return videoPlayer_ ? videoPlayer_->currentPositionMs() : 0;
}

int64_t KavrelVideoPlayerView::durationMs() const { return videoPlayer_ ? videoPlayer_->durationMs() : 0; }

void KavrelVideoPlayerView::seekToPositionMs(int64_t positionMs) {
  if (videoPlayer_) videoPlayer_->seekToPositionMs(positionMs);
}

void KavrelVideoPlayerView::setVideoPlayerForTesting(std::shared_ptr<KavrelIVideoPlayer> player) {
  // The old player stops reporting to this view before it is replaced, and its failure is
  // forgotten with it.
  if (videoPlayer_) videoPlayer_->setPlayerListener(nullptr);
  playerFailure_.reset();
  videoPlayer_ = std::move(player);
  if (videoPlayer_) videoPlayer_->setPlayerListener(self());
}

ui::Rect KavrelVideoPlayerView::videoContentRectForTestingInBounds(ui::Rect bounds) const {
  // Fits the video inside bounds keeping its aspect ratio, centred, with the fitted side floored.
  // Example: a 200x100 video in 300x300 gives 300x150 at y 75, and a 100x200 video gives 150x300
  // at x 75.
  if (videoWidth_ <= 0 || videoHeight_ <= 0 || bounds.isEmpty()) return bounds;
  const double ratio = static_cast<double>(videoWidth_) / static_cast<double>(videoHeight_);
  const double width = bounds.width();
  const double height = bounds.height();
  ui::Size fitted;
  if (ratio > width / height) {
    fitted = {width, std::floor(width / ratio)};
  } else {
    fitted = {std::floor(height * ratio), height};
  }
  return ui::Rect({bounds.minX() + (width - fitted.width) / 2, bounds.minY() + (height - fitted.height) / 2},
                  fitted);
}

void KavrelVideoPlayerView::showLoading(bool loading) {
  loading_ = loading;
  if (!activityIndicator_) return;
  if (loading) {
    activityIndicator_->setHidden(false);
    activityIndicator_->startAnimating();
  } else {
    activityIndicator_->stopAnimating();
    activityIndicator_->setHidden(true);
  }
}

void KavrelVideoPlayerView::notifyErrorWithCode(int64_t code, const std::string& message) {
  // Every error path hides the spinner, logs the error and reaches the callback when it is still
  // alive.
  showLoading(false);
  KavrelLog::eFormat(kTag, "Error: code=%ld, message=%@", code, message);
  if (auto callback = callback_.lock()) callback->onErrorWithCode(code, message);
}

// --- player reports --------------------------------------------------------------------------------

void KavrelVideoPlayerView::onPrepared(const std::shared_ptr<KavrelIVideoPlayer>& player) {
  // A report queued before a stop, or left from an earlier source, starts nothing.
  if (!awaitingPrepared_ || !videoPlayer_ || !isPastPreparing(videoPlayer_->state())) return;
  auto keep = self();
  awaitingPrepared_ = false;
  prepared_ = true;
  showLoading(false);
  // Applies a mute setting chosen while the player was still preparing.
  videoPlayer_->setMute(muted_);
  // A pause during preparation leaves the video prepared but not started; resume() later starts it
  // because the player's state is then Prepared.
  if (!startHeldUntilResume_) videoPlayer_->start();
  // Names the reporting player when one is given, else the current one.
  const std::string playerType = (player ? player : videoPlayer_)->playerType();
  if (auto monitor = monitorCallback_.lock()) monitor->onPrepareResultWithPlayerType(playerType, true, 0, "");
  if (auto callback = callback_.lock()) callback->onPrepared();
}

void KavrelVideoPlayerView::onPlayStart(const std::shared_ptr<KavrelIVideoPlayer>&) {
  auto callback = callback_.lock();
  if (resumePendingPlayStart_) {
    resumePendingPlayStart_ = false;
    if (callback) callback->onResume();
  } else if (callback) {
    callback->onPlayStart();
  }
}

void KavrelVideoPlayerView::onPlaying(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t currentPositionMs,
                                      int64_t durationMs) {
  if (auto callback = callback_.lock())
    callback->onPlayingWithCurrentPositionMs(currentPositionMs, durationMs);
}

void KavrelVideoPlayerView::onCompleted(const std::shared_ptr<KavrelIVideoPlayer>&) {
  // Clearing prepared_ makes resume() do nothing after the end; replay() sets it again once the
  // player is playing.
  prepared_ = false;
  resumePendingPlayStart_ = false;
  if (auto callback = callback_.lock()) callback->onCompleted();
}

void KavrelVideoPlayerView::onError(const std::shared_ptr<KavrelIVideoPlayer>& player, int64_t errorCode,
                                    const std::string& errorMessage) {
  auto keep = self();
  awaitingPrepared_ = false;
  // Only a failure of the current player, or of an unnamed one, is kept for later calls; a report
  // from a released player still reaches the monitor and the callback.
  if (!player || player == videoPlayer_) playerFailure_ = errorMessage;
  const auto& reporter = player ? player : videoPlayer_;
  const std::string playerType = reporter ? reporter->playerType() : std::string();
  // For every error the monitor hears both a failed prepare result and a play error, even when
  // preparation had succeeded earlier.
  if (auto monitor = monitorCallback_.lock()) {
    monitor->onPrepareResultWithPlayerType(playerType, false, errorCode, errorMessage);
  }
  if (auto monitor = monitorCallback_.lock())
    monitor->onPlayErrorWithPlayerType(playerType, errorCode, errorMessage);
  notifyErrorWithCode(KavrelVideoPlayerViewErrorVideoPlayFailed, errorMessage);
}

void KavrelVideoPlayerView::onFirstFrameRendered(const std::shared_ptr<KavrelIVideoPlayer>&) {
  if (auto callback = callback_.lock()) callback->onFirstFrameRendered();
}

void KavrelVideoPlayerView::onVideoSizeChanged(const std::shared_ptr<KavrelIVideoPlayer>&, int64_t width,
                                               int64_t height) {
  setVideoSizeWithWidth(width, height);
}
