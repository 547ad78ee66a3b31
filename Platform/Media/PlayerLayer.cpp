/*
 * Builds a player layer and attaches the given player, which may be null to leave the layer
 * detached.
 */
#include "Platform/Media/PlayerLayer.h"

#include "Platform/Media/Player.h"

namespace kavrel::platform::media {

std::shared_ptr<PlayerLayer> PlayerLayer::create(std::shared_ptr<Player> player) {
  auto layer = std::make_shared<PlayerLayer>();
  layer->setPlayer(std::move(player));
  return layer;
}

}  // namespace kavrel::platform::media
