/*
 * Drives a platform media player through the video player state machine. setDataSource builds the
 * item and player, prepareAsync waits for the item to become ready, and start, pause, resume and
 * seek act on the player. stop or releasePlayer tear everything down. Item observations of status,
 * loaded ranges and size hop to the main queue and are dropped unless the same item is still
 * current. A periodic time observer reports progress only while playing, and errors go through
 * failWithCode, which reports each failure once and moves to the error state.
 */
#include "Sources/Media/KavrelAVVideoPlayer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/Media/Player.h"
#include "Platform/Media/PlayerItem.h"
#include "Platform/Media/PlayerLayer.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Media/KavrelVideoPlayerConfig.h"
#include "Sources/Media/KavrelVideoPreBufferManager.h"
#include "Sources/Media/KavrelVideoSource.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace media = kavrel::platform::media;
namespace net = kavrel::platform::net;
namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "AVVideoPlayer";
constexpr const char* kErrorDomain = "com.kavrel.sdk.video";
constexpr int64_t kNanosecondsPerMs = 1'000'000;

// Doubles from the media become integers only once clamped into range.
int64_t roundedToInt64(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kMax = 9.2e18;
  return std::llround(std::clamp(value, -kMax, kMax));
}

// Milliseconds of a numeric, finite, non-negative time (halves away from zero); 0 for anything else.
int64_t millisecondsForTime(const media::MediaTime& time) {
  if (!time.isNumeric()) return 0;
  const double seconds = time.seconds();
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  // For example, 1.5 s gives 1500 ms.
  return roundedToInt64(seconds * 1000.0);
}

media::MediaTime timeForMilliseconds(int64_t ms) {
  // The upper bound keeps ms × 1,000,000 within int64, and a negative position becomes 0. For
  // example, 250 ms becomes 250,000,000 ns.
  const int64_t clamped = std::clamp<int64_t>(ms, 0, std::numeric_limits<int64_t>::max() / kNanosecondsPerMs);
  return media::MediaTime::fromNanoseconds(clamped * kNanosecondsPerMs);
}

std::string currentExceptionReason() {
  std::string reason = KavrelDescribeCurrentException().reason;
  // Substituting "unknown" keeps a reported message from ending in an empty reason.
  return reason.empty() ? "unknown" : reason;
}

bool isUnreserved(unsigned char c) {
  // '/' is kept so path separators stay literal in the URL.
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

// "file://" and the absolute form of `path`, percent-encoded.
std::string fileURLForPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string text = ec ? path : absolute.lexically_normal().string();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : text) {
    if (isUnreserved(c)) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// The URL to play, or nothing when the source's text is no URL.
std::optional<std::string> urlForSource(const KavrelVideoSource& source) {
  const auto parsed = foundation::URLComponents::parse(source.url());
  // A local source given as a bare path (it does not parse, or has no scheme) becomes a file URL;
  // one that already has a scheme is played as written.
  if (source.isLocal() && (!parsed || !parsed->scheme())) return fileURLForPath(source.url());
  // A remote source whose text does not parse as a URL yields nothing, which setDataSource reports
  // as an invalid URL.
  if (!parsed) return std::nullopt;
  return source.url();
}

std::shared_ptr<media::PlayerItem> playerItemForSource(const KavrelVideoSource& source, std::string url) {
  net::HTTPHeaderMap headers;
  // Request headers are attached only to remote sources; a local file gets an empty header map.
  if (!source.isLocal()) headers.insert(source.headers().begin(), source.headers().end());
  return media::PlayerItem::create(media::URLAsset::create(std::move(url), std::move(headers)));
}

}  // namespace

std::shared_ptr<KavrelAVVideoPlayer> KavrelAVVideoPlayer::create() { return make<KavrelAVVideoPlayer>(); }

// Destruction runs the same teardown as releasePlayer and ends in Released.
KavrelAVVideoPlayer::~KavrelAVVideoPlayer() { releasePlayer(); }

std::weak_ptr<KavrelAVVideoPlayer> KavrelAVVideoPlayer::weakSelf() {
  // Every callback captures this weak pointer, so no observation keeps the player alive.
  return std::static_pointer_cast<KavrelAVVideoPlayer>(weak_from_this().lock());
}

void KavrelAVVideoPlayer::setDataSource(const std::shared_ptr<const KavrelVideoSource>& source) {
  // checkAction decides whether the call is allowed in the current state; when it refuses, nothing
  // here changes.
  if (!checkAction("setDataSource", {KavrelVideoPlayerStateIdle})) return;
  try {
    if (!source || source->url().empty()) {
      failWithCode(-1, "setDataSource failed: video source is empty");
      return;
    }
    auto url = urlForSource(*source);
    if (!url) {
      failWithCode(-1, "setDataSource failed: invalid URL");
      return;
    }
    // Observers and the timer of any previous item are dropped before the item is replaced, so
    // they cannot fire against the new one.
    removePlayerItemObservers();
    stopProgressTimer();
    videoSource_ = source;
    auto item = playerItemForSource(*source, *url);
    auto player = media::Player::create(item);
    player->setActionAtItemEnd(media::Player::ActionAtItemEnd::kPause);
    // A muted player starts at volume 0; otherwise it starts at the configured volume.
    player->setVolume(isMuted() ? 0.0f : volume());
    player->setAutomaticallyWaitsToMinimizeStalling(true);
    // playerItem_ and player_ are replaced only after both were built, so a throw while building
    // leaves them unchanged.
    playerItem_ = std::move(item);
    player_ = std::move(player);
    setState(KavrelVideoPlayerStateInitialized);
    if (KavrelLogger::isDebugMode())
      KavrelLog::dFormat(kTag, "DataSource set: %@", KavrelLog::redactURL(*url));
  } catch (...) {
    failWithCode(-1, "setDataSource failed: " + currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::prepareAsync() {
  if (!checkAction("prepareAsync", {KavrelVideoPlayerStateInitialized})) return;
  try {
    setState(KavrelVideoPlayerStatePreparing);
    // Observers are installed before the status is read, so a status change between the two is
    // still delivered.
    addPlayerItemObserversIfNeeded();
    // An item that is already settled is handled now; its initial observation then finds nothing to do.
    switch (playerItem_ ? playerItem_->status() : media::PlayerItemStatus::kUnknown) {
      case media::PlayerItemStatus::kReadyToPlay:
        handlePreparedIfNeeded();
        break;
      case media::PlayerItemStatus::kFailed:
        // A failure seen here is reported again by the initial observation, where failWithCode
        // ignores it because the state is already Error.
        handlePlayerItemError("prepareAsync failed");
        break;
      case media::PlayerItemStatus::kUnknown:
        break;
    }
  } catch (...) {
    failWithCode(-1, "prepareAsync failed: " + currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::start() {
  if (!checkAction("start", {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePaused})) return;
  try {
    player_->play();
    setState(KavrelVideoPlayerStatePlaying);
    // Unlike resume, start also reapplies the volume after playback begins.
    applyVolume(isMuted() ? 0.0f : volume());
    startProgressTimer();
    notifyPlayStart();
    KavrelLog::d(kTag, "Playback started");
  } catch (...) {
    failWithCode(-1, "start failed: " + currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::pause() {
  if (!checkAction("pause", {KavrelVideoPlayerStatePlaying})) return;
  try {
    // A failure while pausing is only logged; the player does not move to the error state.
    player_->pause();
    setState(KavrelVideoPlayerStatePaused);
    stopProgressTimer();
    notifyPaused();
  } catch (...) {
    KavrelLog::eFormat(kTag, "pause failed: %@", currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::resume() {
  if (!checkAction("resume", {KavrelVideoPlayerStatePaused})) return;
  try {
    player_->play();
    setState(KavrelVideoPlayerStatePlaying);
    startProgressTimer();
    notifyPlayStart();
  } catch (...) {
    failWithCode(-1, "resume failed: " + currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::stop() {
  if (!checkAction("stop", {KavrelVideoPlayerStateInitialized, KavrelVideoPlayerStatePreparing,
                            KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePlaying,
                            KavrelVideoPlayerStatePaused, KavrelVideoPlayerStateCompleted})) {
    return;
  }
  try {
    // stop returns to Idle, after which a new source can be set.
    tearDown(KavrelVideoPlayerStateIdle);
  } catch (...) {
    KavrelLog::eFormat(kTag, "stop failed: %@", currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::releasePlayer() {
  try {
    // This also runs from the destructor. If teardown throws, the state is still forced to
    // Released.
    tearDown(KavrelVideoPlayerStateReleased);
  } catch (...) {
    setState(KavrelVideoPlayerStateReleased);
    KavrelLog::eFormat(kTag, "release failed: %@", currentExceptionReason());
  }
}

void KavrelAVVideoPlayer::tearDown(KavrelVideoPlayerState finalState) {
  stopProgressTimer();
  // Pausing and replacing the item with null stop playback on the player itself before its
  // references are dropped.
  if (player_) player_->pause();
  // Observers go before the item does. Resetting playerItem_ also makes queued observation blocks
  // fail their same-item check.
  removePlayerItemObservers();
  if (player_) player_->replaceCurrentItem(nullptr);
  player_.reset();
  playerItem_.reset();  // the last reference: its download stops
  videoSource_.reset();
  setState(finalState);
}

void KavrelAVVideoPlayer::seekToPositionMs(int64_t positionMs) {
  if (!checkAction("seek", {KavrelVideoPlayerStatePrepared, KavrelVideoPlayerStatePlaying,
                            KavrelVideoPlayerStatePaused, KavrelVideoPlayerStateCompleted}) ||
      !player_) {
    return;
  }
  player_->seekToTime(timeForMilliseconds(positionMs));
}

int64_t KavrelAVVideoPlayer::currentPositionMs() const {
  const auto s = state();
  // Outside a loaded session the position reads 0 rather than a stale player time.
  if (!player_ || s == KavrelVideoPlayerStateIdle || s == KavrelVideoPlayerStateError ||
      s == KavrelVideoPlayerStateReleased) {
    return 0;
  }
  return millisecondsForTime(player_->currentTime());
}

int64_t KavrelAVVideoPlayer::durationMs() const {
  const auto s = state();
  if (!playerItem_ || s == KavrelVideoPlayerStateIdle || s == KavrelVideoPlayerStateError ||
      s == KavrelVideoPlayerStateReleased) {
    return 0;
  }
  // A duration that is not yet numeric, or is negative, reports 0.
  return millisecondsForTime(playerItem_->duration());
}

void KavrelAVVideoPlayer::setRenderSurface(const std::shared_ptr<ui::Layer>& surface) {
  setRenderDisplay(surface);
}

void KavrelAVVideoPlayer::setRenderDisplay(const std::shared_ptr<ui::Layer>& display) {
  // Only a platform player layer can show the player; any other layer is ignored. The layer
  // receives the player current at this call, so a layer set before setDataSource keeps the
  // earlier player.
  if (auto layer = std::dynamic_pointer_cast<media::PlayerLayer>(display)) layer->setPlayer(player_);
}

void KavrelAVVideoPlayer::releaseSharedVideoCache() { KavrelVideoPreBufferManager::cancelAllIfCreated(); }

void KavrelAVVideoPlayer::applyVolume(float volume) {
  if (player_) player_->setVolume(volume);
}

bool KavrelAVVideoPlayer::restartPlaybackFromBeginning(foundation::Error* error) {
  if (!player_) {
    foundation::setError(error, foundation::Error{kErrorDomain, -1, "AVPlayer is nil", {}});
    return false;
  }
  // This seeks to zero and plays without changing state; the progress timer is restarted
  // separately by onReplayStarted.
  player_->seekToTime(media::MediaTime::zero());
  player_->play();
  return true;
}

void KavrelAVVideoPlayer::onReplayStarted() { startProgressTimer(); }

// --- item observations ------------------------------------------------------------------------------

void KavrelAVVideoPlayer::onItemObservation(const std::weak_ptr<media::PlayerItem>& item,
                                            std::function<void(KavrelAVVideoPlayer& self)> handle) {
  // The block runs on the main queue and drops itself if the player is gone, the item is gone, or
  // the player has since moved to another item.
  dispatch::MainQueue::shared().async([weak = weakSelf(), item, handle = std::move(handle)] {
    auto self = weak.lock();
    auto current = item.lock();
    if (!self || !current || self->playerItem_ != current) return;
    handle(*self);
  });
}

void KavrelAVVideoPlayer::addPlayerItemObserversIfNeeded() {
  // Observers are installed once per item; observingPlayerItem_ is cleared again by
  // removePlayerItemObservers.
  if (observingPlayerItem_ || !playerItem_) return;
  // The handlers run on whatever thread the item reports from: they only post to the main queue.
  auto weak = weakSelf();
  std::weak_ptr<media::PlayerItem> item = playerItem_;
  auto forward = [weak, item](std::function<void(KavrelAVVideoPlayer&)> handle) {
    if (auto self = weak.lock()) self->onItemObservation(item, std::move(handle));
  };
  statusObservation_ = playerItem_->observeStatus(
      [forward](media::PlayerItemStatus status) {
        // The status observation uses initial = true, so it delivers the current status at once
        // and a status settled before observation is not missed.
        forward([status](KavrelAVVideoPlayer& self) { self.handleStatus(status); });
      },
      {.initial = true});
  loadedTimeRangesObservation_ =
      playerItem_->observeLoadedTimeRanges([forward](const std::vector<media::TimeRange>& ranges) {
        forward([ranges](KavrelAVVideoPlayer& self) { self.notifyLoadedTimeRangesIfPossible(ranges); });
      });
  presentationSizeObservation_ = playerItem_->observePresentationSize([forward](ui::Size size) {
    forward([size](KavrelAVVideoPlayer& self) { self.notifyPresentationSize(size.width, size.height); });
  });
  // Unlike the other observations, the end notice is not posted to the main queue; it checks for
  // the same item directly.
  didPlayToEndObservation_ = playerItem_->addDidPlayToEndObserver([weak, item] {
    auto self = weak.lock();
    auto current = item.lock();
    if (self && current && self->playerItem_ == current) self->playerItemDidPlayToEnd();
  });
  observingPlayerItem_ = true;
}

void KavrelAVVideoPlayer::removePlayerItemObservers() {
  statusObservation_.reset();
  loadedTimeRangesObservation_.reset();
  presentationSizeObservation_.reset();
  didPlayToEndObservation_.reset();
  observingPlayerItem_ = false;
}

void KavrelAVVideoPlayer::handleStatus(media::PlayerItemStatus status) {
  if (status == media::PlayerItemStatus::kReadyToPlay) {
    handlePreparedIfNeeded();
  } else if (status == media::PlayerItemStatus::kFailed) {
    handlePlayerItemError("AVPlayer item failed");
  }
}

void KavrelAVVideoPlayer::handlePreparedIfNeeded() {
  // Only the first ready signal while preparing counts; the direct check in prepareAsync and the
  // initial observation can both arrive.
  if (state() != KavrelVideoPlayerStatePreparing) return;
  setState(KavrelVideoPlayerStatePrepared);
  if (playerItem_) {
    // The current size goes out before notifyPrepared; notifyPresentationSize drops it while it is
    // still zero.
    const ui::Size size = playerItem_->presentationSize();
    notifyPresentationSize(size.width, size.height);
  }
  notifyPrepared();
}

void KavrelAVVideoPlayer::handlePlayerItemError(const std::string& fallbackMessage) {
  const auto error = playerItem_ ? playerItem_->error() : std::nullopt;
  const int64_t code = error ? error->code : -1;
  // The item's own error text is used first. An empty one falls back to the caller's message, and
  // that to "unknown"; code -1 marks the absence of an item error.
  std::string detail = error && !error->description.empty() ? error->description : fallbackMessage;
  if (detail.empty()) detail = "unknown";
  failWithCode(code, "AVPlayer error: " + detail);
}

void KavrelAVVideoPlayer::playerItemDidPlayToEnd() {
  // With looping on, reaching the end restarts from zero and never enters Completed.
  if (looping_ && player_) {
    player_->seekToTime(media::MediaTime::zero());
    player_->play();
    return;
  }
  handlePlaybackCompleted();
}

void KavrelAVVideoPlayer::handlePlaybackCompleted() {
  // Completion counts only from Playing, so a late end notice after pause or stop is ignored.
  if (state() != KavrelVideoPlayerStatePlaying) return;
  setState(KavrelVideoPlayerStateCompleted);
  stopProgressTimer();
  notifyCompleted();
}

void KavrelAVVideoPlayer::notifyLoadedTimeRangesIfPossible(const std::vector<media::TimeRange>& ranges) {
  if (ranges.empty()) return;
  const int64_t duration = durationMs();
  if (duration <= 0) return;
  const double endSeconds = ranges.front().start.seconds() + ranges.front().duration.seconds();
  if (!std::isfinite(endSeconds) || endSeconds <= 0) return;
  // Only the first loaded range is used. For example, a range of 0 s + 5 s in a 20000 ms video
  // gives 5 × 1000 × 100 / 20000 = 25 percent, capped at 100.
  const double percent = std::min(endSeconds * 1000.0 * 100.0 / static_cast<double>(duration), 100.0);
  notifyBufferingUpdate(std::clamp<int64_t>(roundedToInt64(percent), 0, 100));
}

void KavrelAVVideoPlayer::notifyPresentationSize(double width, double height) {
  // Written as !(x > 0) so NaN sizes are rejected too. For example, 1279.6 × 720 is reported as
  // 1280 × 720.
  if (!(width > 0) || !(height > 0)) return;
  notifyVideoSizeChangedWithWidth(roundedToInt64(width), roundedToInt64(height));
}

void KavrelAVVideoPlayer::failWithCode(int64_t code, std::string message) {
  // An item that failed before preparing is seen twice (at once and by its observer): report it once.
  if (state() == KavrelVideoPlayerStateError || state() == KavrelVideoPlayerStateReleased) return;
  if (message.empty()) message = "AVPlayer error";
  // The state becomes Error before the timer stops and listeners are told, so a re-entrant
  // failWithCode returns at the guard.
  setState(KavrelVideoPlayerStateError);
  stopProgressTimer();
  KavrelLog::e(kTag, message);
  notifyErrorWithCode(code, std::move(message));
}

// --- progress --------------------------------------------------------------------------------------

void KavrelAVVideoPlayer::startProgressTimer() {
  // A running observer is kept as it is, and without a player there is nothing to observe.
  if (!player_ || progressTimeObserver_) return;
  // The interval is read from the default config each time the timer starts.
  const int64_t intervalMs = KavrelVideoPlayerConfig::defaultConfig()->progressIntervalMs();
  progressTimeObserver_ = player_->addPeriodicTimeObserver(
      timeForMilliseconds(intervalMs), [weak = weakSelf()](media::MediaTime) {
        auto self = weak.lock();
        // Ticks after a pause, completion or error are ignored even if the observer has not yet
        // been removed.
        if (!self || self->state() != KavrelVideoPlayerStatePlaying) return;
        self->notifyPlayingWithCurrentPositionMs(self->currentPositionMs(), self->durationMs());
      });
}

void KavrelAVVideoPlayer::stopProgressTimer() { progressTimeObserver_.reset(); }

// --- tests -----------------------------------------------------------------------------------------

void KavrelAVVideoPlayer::simulatePreparedForTesting() { handlePreparedIfNeeded(); }

void KavrelAVVideoPlayer::simulateCompletedForTesting() { handlePlaybackCompleted(); }

void KavrelAVVideoPlayer::simulateErrorForTestingWithCode(int64_t code, std::optional<std::string> message) {
  // This goes through the same once-only error path as real failures.
  failWithCode(code, message.value_or("AVPlayer error"));
}

void KavrelAVVideoPlayer::simulateBufferingPercentForTesting(int64_t percent) {
  // Out-of-range test values are clamped into 0..100, like real buffering updates.
  notifyBufferingUpdate(std::clamp<int64_t>(percent, 0, 100));
}

void KavrelAVVideoPlayer::simulateFirstFrameRenderedForTesting() { notifyFirstFrameRendered(); }

void KavrelAVVideoPlayer::simulateVideoSizeChangedForTestingWithWidth(int64_t width, int64_t height) {
  // Unlike notifyPresentationSize, this passes the size on without dropping non-positive values.
  notifyVideoSizeChangedWithWidth(width, height);
}
