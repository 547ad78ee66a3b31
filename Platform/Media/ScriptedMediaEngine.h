#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Media/MediaEngine.h"

namespace kavrel::platform::dispatch {
class Queue;
}

namespace kavrel::platform::media {

// The loading of one item under the scripted engine: the test says what the media turned out to be.
// Every call changes the item on the calling thread, or on the engine's observation queue when one is
// set (as a device reports from a thread of its own), in call order. Calls after the item is gone do
// nothing. Thread-safe.
class ScriptedMediaLoad {
 public:
  const std::shared_ptr<const URLAsset>& asset() const { return asset_; }
  // True once the item was destroyed (its loading stopped).
  bool isStopped() const { return stopped_->load(); }

  void setDuration(MediaTime duration);
  void setPresentationSize(ui::Size size);
  void setLoadedTimeRanges(std::vector<TimeRange> ranges);
  void becomeReady();
  // Duration, size, the whole duration loaded, then ready.
  void becomeReady(MediaTime duration, ui::Size size);
  void fail(foundation::Error error);
  // The item's player reaches the end now (see PlayerItemFeed::playToEnd).
  void playToEnd();

  ScriptedMediaLoad(std::shared_ptr<const URLAsset> asset, PlayerItemFeed feed,
                    std::shared_ptr<dispatch::Queue> queue);

 private:
  friend class ScriptedMediaEngine;
  void apply(std::function<void(const PlayerItemFeed&)> change);

  const std::shared_ptr<const URLAsset> asset_;
  const PlayerItemFeed feed_;
  const std::shared_ptr<dispatch::Queue> queue_;
  const std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
};

// A media engine for tests: loads nothing and reports nothing by itself; each item's loading is kept for
// the test to drive. Install it with `install()` (the shared test reset removes it). Thread-safe.
class ScriptedMediaEngine final : public MediaEngine {
 public:
  // A new engine, installed process-wide.
  static std::shared_ptr<ScriptedMediaEngine> install();

  // Reports of loads started afterwards happen asynchronously on `queue` (null: on the caller's thread).
  void setObservationQueue(std::shared_ptr<dispatch::Queue> queue);
  // Every load started, oldest first; the last one, or null.
  std::vector<std::shared_ptr<ScriptedMediaLoad>> loads() const;
  std::shared_ptr<ScriptedMediaLoad> lastLoad() const;

  std::shared_ptr<void> startLoading(const std::shared_ptr<const URLAsset>& asset,
                                     PlayerItemFeed feed) override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<dispatch::Queue> queue_;
  std::vector<std::shared_ptr<ScriptedMediaLoad>> loads_;
};

}  // namespace kavrel::platform::media
