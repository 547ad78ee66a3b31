#pragma once

#include "Platform/Media/PlayerItem.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"
#include "Tools/AdServer/MediaEndpoint.h"

namespace kavrel::test {

// Whether the player's item holds the reference server's whole video. Playing time runs only as far as
// the download, so a test that steps the clock through the video waits for this first: on a busy machine
// the download may still be running, and the video would stop short of its end.
inline bool holdsWholeVideo(const KavrelAVVideoPlayer& player) {
  const auto& item = player.playerItemForTesting();
  if (!item) return false;
  const auto ranges = item->loadedTimeRanges();
  return !ranges.empty() &&
         ranges.front().endNanoseconds() >= tools::MediaEndpoint::kVideoDurationMs * 1'000'000;
}

}  // namespace kavrel::test
