/*
 * Implements the test media engine. Each startLoading call records a ScriptedMediaLoad that holds
 * the item's feed and the observation queue current at that moment, and hands the item a handle
 * whose release sets the load's shared stopped flag. Each scripted call on a load packs its feed
 * calls into one closure and passes it to apply. apply runs the closure at once, or posts it to
 * the load's queue. Changing the engine's queue later does not move loads already made.
 */
#include "Platform/Media/ScriptedMediaEngine.h"

#include "Platform/Dispatch/Queue.h"

namespace kavrel::platform::media {

ScriptedMediaLoad::ScriptedMediaLoad(std::shared_ptr<const URLAsset> asset, PlayerItemFeed feed,
                                     std::shared_ptr<dispatch::Queue> queue)
    : asset_(std::move(asset)), feed_(std::move(feed)), queue_(std::move(queue)) {}

void ScriptedMediaLoad::apply(std::function<void(const PlayerItemFeed&)> change) {
  // Without a queue the change runs on the calling thread before the call returns. With a queue,
  // the closure captures its own copy of the feed, so a posted change does not refer back to this
  // load object.
  if (!queue_) return change(feed_);
  queue_->async([feed = feed_, change = std::move(change)] { change(feed); });
}

void ScriptedMediaLoad::setDuration(MediaTime duration) {
  apply([duration](const PlayerItemFeed& f) { f.setDuration(duration); });
}

void ScriptedMediaLoad::setPresentationSize(ui::Size size) {
  apply([size](const PlayerItemFeed& f) { f.setPresentationSize(size); });
}

void ScriptedMediaLoad::setLoadedTimeRanges(std::vector<TimeRange> ranges) {
  apply([ranges = std::move(ranges)](const PlayerItemFeed& f) { f.setLoadedTimeRanges(ranges); });
}

void ScriptedMediaLoad::becomeReady() {
  apply([](const PlayerItemFeed& f) { f.setReadyToPlay(); });
}

// All four feed calls go in one closure, so with a queue they still arrive together and in this
// order. The loaded range runs from zero to the given duration.
void ScriptedMediaLoad::becomeReady(MediaTime duration, ui::Size size) {
  apply([duration, size](const PlayerItemFeed& f) {
    f.setDuration(duration);
    f.setPresentationSize(size);
    f.setLoadedTimeRanges({TimeRange{MediaTime::zero(), duration}});
    f.setReadyToPlay();
  });
}

void ScriptedMediaLoad::fail(foundation::Error error) {
  apply([error = std::move(error)](const PlayerItemFeed& f) { f.setFailed(error); });
}

void ScriptedMediaLoad::playToEnd() {
  apply([](const PlayerItemFeed& f) { f.playToEnd(); });
}

std::shared_ptr<ScriptedMediaEngine> ScriptedMediaEngine::install() {
  auto engine = std::make_shared<ScriptedMediaEngine>();
  setMediaEngine(engine);
  return engine;
}

void ScriptedMediaEngine::setObservationQueue(std::shared_ptr<dispatch::Queue> queue) {
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
}

std::vector<std::shared_ptr<ScriptedMediaLoad>> ScriptedMediaEngine::loads() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::shared_ptr<ScriptedMediaLoad> ScriptedMediaEngine::lastLoad() const {
  std::lock_guard lock(mutex_);
  return loads_.empty() ? nullptr : loads_.back();
}

std::shared_ptr<void> ScriptedMediaEngine::startLoading(const std::shared_ptr<const URLAsset>& asset,
                                                        PlayerItemFeed feed) {
  std::shared_ptr<ScriptedMediaLoad> load;
  {
    std::lock_guard lock(mutex_);
    // The queue is read under the same lock that setObservationQueue takes, so each load sees
    // either the old queue or the new one, never a torn value.
    load = std::make_shared<ScriptedMediaLoad>(asset, std::move(feed), queue_);
    // Loads stay in the list after their item is gone, so a test can still inspect them; isStopped
    // tells which ones have ended.
    loads_.push_back(load);
  }
  // The item's handle: its destruction marks the load stopped.
  return std::shared_ptr<void>(nullptr, [stopped = load->stopped_](void*) { stopped->store(true); });
}

}  // namespace kavrel::platform::media
