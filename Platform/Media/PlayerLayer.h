#pragma once

#include <memory>

#include "Platform/UI/Layer.h"

namespace kavrel::platform::media {

class Player;

// How the video fills the layer's bounds.
enum class VideoGravity { kResizeAspect, kResizeAspectFill, kResize };

// The layer that shows a player's video (AVPlayerLayer). A view that shows video makes it its backing
// layer (override View::makeLayer). Headless: it records the player and the gravity; nothing is drawn.
// Main thread only. Holds its player strongly.
class PlayerLayer final : public ui::Layer {
 public:
  static std::shared_ptr<PlayerLayer> create(std::shared_ptr<Player> player = nullptr);
  const char* className() const override { return "PlayerLayer"; }

  const std::shared_ptr<Player>& player() const { return player_; }
  // Null detaches the layer from any player.
  void setPlayer(std::shared_ptr<Player> player) { player_ = std::move(player); }
  // kResizeAspect by default.
  VideoGravity videoGravity() const { return videoGravity_; }
  void setVideoGravity(VideoGravity gravity) { videoGravity_ = gravity; }

 private:
  std::shared_ptr<Player> player_;
  VideoGravity videoGravity_ = VideoGravity::kResizeAspect;
};

}  // namespace kavrel::platform::media
