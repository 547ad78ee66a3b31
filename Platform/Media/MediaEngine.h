#pragma once

#include <memory>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Media/MediaTime.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::media {

class PlayerItem;
class URLAsset;

// The writing side of one item, handed to the engine that loads it. Every call may come from any thread
// and does nothing once the item is gone or has failed; the item's observers run on the calling thread
// before the call returns. Report duration and presentation size before the ready status, so that
// observers of the status can read them. Copyable; holds the item weakly.
class PlayerItemFeed {
 public:
  PlayerItemFeed() = default;
  explicit PlayerItemFeed(std::weak_ptr<PlayerItem> item) : item_(std::move(item)) {}

  void setDuration(MediaTime duration) const;
  void setPresentationSize(ui::Size size) const;
  void setLoadedTimeRanges(std::vector<TimeRange> ranges) const;
  // Unknown to ready; nothing otherwise.
  void setReadyToPlay() const;
  void setFailed(foundation::Error error) const;
  // The player of the item reaches the item's end now (on the main queue), whatever its rate: its time
  // jumps to the duration and the end is handled as if played there. For engines that script playback.
  void playToEnd() const;
  bool isItemAlive() const { return !item_.expired(); }

 private:
  std::weak_ptr<PlayerItem> item_;
};

// Where items get their media from (the part of AVFoundation that loads an asset). One engine serves
// the process; the Linux one downloads over Net or reads files (LinuxMediaEngine.h), tests install a
// scripted one (ScriptedMediaEngine.h), a host may install its own.
class MediaEngine {
 public:
  virtual ~MediaEngine() = default;
  // Starts loading `asset` (never null) for a new item and reports through `feed`. Called once per item
  // on the thread making it; reports may come at once or later, from any thread. Returns what keeps the
  // loading going: the item holds it and drops it when destroyed, which must stop the loading. May
  // return null.
  virtual std::shared_ptr<void> startLoading(const std::shared_ptr<const URLAsset>& asset,
                                             PlayerItemFeed feed) = 0;
};

// The installed engine, else the Linux one (made on first use). Thread-safe.
std::shared_ptr<MediaEngine> mediaEngine();
// Host or test installer, for items made afterwards; null restores the Linux engine, as does the shared
// test reset.
void setMediaEngine(std::shared_ptr<MediaEngine> engine);

}  // namespace kavrel::platform::media
