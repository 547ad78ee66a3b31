/*
 * Chooses the player for a video view: a host-registered creator, kept under a mutex in a registry
 * that is never freed, or else the AVPlayer-based player. A process reset clears the creator.
 */
#include "Sources/Media/KavrelVideoPlayerFactory.h"

#include <mutex>
#include <utility>

#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Media/KavrelAVVideoPlayer.h"

namespace {

struct Registry {
  std::mutex mutex;
  KavrelVideoPlayerFactory::Creator creator;
};

Registry& registry() {
  static Registry* instance = [] {
    auto* created = new Registry();
    kavrel::platform::foundation::registerProcessReset(
        [] { KavrelVideoPlayerFactory::resetDefaultCreator(); });
    return created;
  }();
  return *instance;
}

}  // namespace

void KavrelVideoPlayerFactory::registerDefaultCreator(Creator creator) {
  auto& r = registry();
  // Declared before the lock, so the old creator is destroyed after the mutex is released.
  Creator replaced;  // destroyed outside the lock: it may hold anything
  std::lock_guard lock(r.mutex);
  replaced = std::exchange(r.creator, std::move(creator));
}

std::shared_ptr<KavrelIVideoPlayer> KavrelVideoPlayerFactory::createWithContext(
    const std::shared_ptr<kavrel::platform::ui::View>& context) {
  Creator creator;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Copied under the lock and called after it is released, so a creator may itself call
    // registerDefaultCreator without deadlocking on the mutex.
    creator = r.creator;
  }
  if (creator) {
    try {
      if (auto player = creator(context)) return player;
    } catch (...) {
      // A failing host creator still leaves the view a player.
    }
  }
  return createAVPlayerWithContext(context);
}

std::shared_ptr<KavrelIVideoPlayer> KavrelVideoPlayerFactory::createAVPlayerWithContext(
    const std::shared_ptr<kavrel::platform::ui::View>&) {
  return KavrelAVVideoPlayer::create();
}

void KavrelVideoPlayerFactory::resetDefaultCreator() { registerDefaultCreator(nullptr); }
