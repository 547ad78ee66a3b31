#pragma once

#include <functional>
#include <memory>

#include "Sources/Media/KavrelIVideoPlayer.h"

namespace kavrel::platform::ui {
class View;
}

// Makes the players of the video player views: the process-wide creator when one is registered, else
// the AVPlayer-based player. Class methods only; thread-safe (the creator is kept under a class lock and
// called after it is released).
class KavrelVideoPlayerFactory {
 public:
  KavrelVideoPlayerFactory() = delete;

  // (context) → a new player, or null to fall back to the default one. `context` is the view that will
  // own the player (may be null).
  using Creator =
      std::function<std::shared_ptr<KavrelIVideoPlayer>(const std::shared_ptr<kavrel::platform::ui::View>&)>;

  // Replaces the creator; an empty function removes it.
  static void registerDefaultCreator(Creator creator);
  // A new player from the creator; the AVPlayer-based one when there is no creator, it answers null or
  // it throws. Never null.
  static std::shared_ptr<KavrelIVideoPlayer> createWithContext(
      const std::shared_ptr<kavrel::platform::ui::View>& context);
  // A new KavrelAVVideoPlayer; the context is not used.
  static std::shared_ptr<KavrelIVideoPlayer> createAVPlayerWithContext(
      const std::shared_ptr<kavrel::platform::ui::View>& context);
  static void resetDefaultCreator();
};
