/*
 * Keeps layer state either on the layer itself or, for a view's own layer, on the view held weakly
 * in view_; while that view is alive its values win, and the stored fields are used only when
 * there is no live view. Sublayers are owned through sublayers_ with a weak back link in
 * superlayer_, and insertSublayerAtIndex and removeFromSuperlayer keep both sides in step.
 * Animations live in a map by key, with animationOrder_ recording insertion order; removing one
 * runs its onStop once with false.
 */
#include "Platform/UI/Layer.h"

#include <algorithm>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

std::shared_ptr<LayerAnimation> LayerAnimation::animationWithKeyPath(std::string keyPath) {
  return std::make_shared<LayerAnimation>(std::move(keyPath));
}

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

Layer::~Layer() {
  // Removal callbacks must not run from a destructor: the animation's owner may be half gone.
  for (auto& [key, animation] : animations_) animation->onStop = nullptr;
}

// opacity_, masksToBounds_ and frame_ only take effect while no live view is attached; the setters
// write to the view instead when there is one.
double Layer::opacity() const {
  if (auto view = view_.lock()) return view->alpha();
  return opacity_;
}

void Layer::setOpacity(double opacity) {
  if (auto view = view_.lock()) {
    view->setAlpha(opacity);
  } else {
    opacity_ = opacity;
  }
}

bool Layer::masksToBounds() const {
  if (auto view = view_.lock()) return view->clipsToBounds();
  return masksToBounds_;
}

void Layer::setMasksToBounds(bool masks) {
  if (auto view = view_.lock()) {
    view->setClipsToBounds(masks);
  } else {
    masksToBounds_ = masks;
  }
}

Rect Layer::frame() const {
  if (auto view = view_.lock()) return view->frame();
  return frame_;
}

void Layer::setFrame(Rect frame) {
  if (auto view = view_.lock()) {
    view->setFrame(frame);
  } else {
    frame_ = frame;
  }
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  insertSublayerAtIndex(layer, sublayers_.size());
}

// Refuses null, the layer itself and any of its ancestors, since each would make a cycle. The
// layer is detached first, so re-adding to the same parent moves it, and the index is clamped
// after that removal: with three sublayers, moving the first to index 3 leaves size 2, so it lands
// at index 2, the end.
void Layer::insertSublayerAtIndex(const std::shared_ptr<Layer>& layer, size_t index) {
  if (!layer || layer.get() == this) return;
  for (auto p = superlayer(); p; p = p->superlayer()) {
    if (p == layer) return;
  }
  layer->removeFromSuperlayer();
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<ptrdiff_t>(index), layer);
  layer->superlayer_ = shared_from_this();
}

void Layer::removeFromSuperlayer() {
  auto parent = superlayer_.lock();
  if (!parent) return;
  // keep holds the layer alive while its entry is erased from the parent's list, which may have
  // been its last owner.
  auto keep = shared_from_this();
  auto& list = parent->sublayers_;
  list.erase(std::remove(list.begin(), list.end(), keep), list.end());
  superlayer_.reset();
}

void Layer::addAnimation(const std::shared_ptr<LayerAnimation>& animation, const std::string& key) {
  if (!animation) return;
  std::string k = key;
  // Empty keys become "animation-" plus a per-layer counter: "animation-1", "animation-2", and so
  // on.
  if (k.empty()) k = "animation-" + std::to_string(++nextAnimationKey_);
  // Removing first runs the old animation's onStop and drops its key from animationOrder_, so the
  // key appears once, at the end.
  removeAnimationForKey(k);
  animations_[k] = animation;
  animationOrder_.push_back(k);
}

std::shared_ptr<LayerAnimation> Layer::animationForKey(const std::string& key) const {
  auto it = animations_.find(key);
  return it == animations_.end() ? nullptr : it->second;
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it = animations_.find(key);
  if (it == animations_.end()) return;
  // The animation is taken out of both containers before onStop runs, so the layer is already
  // consistent when the callback sees it.
  auto animation = it->second;
  animations_.erase(it);
  animationOrder_.erase(std::remove(animationOrder_.begin(), animationOrder_.end(), key),
                        animationOrder_.end());
  // onStop is moved out and cleared before the call, so it runs at most once even if the callback
  // removes animations again.
  if (auto stop = std::move(animation->onStop)) {
    animation->onStop = nullptr;
    stop(false);
  }
}

void Layer::removeAllAnimations() {
  // Iterates over a copy because each removal edits animationOrder_, and callbacks may do so too.
  const auto keys = animationOrder_;
  for (const auto& key : keys) removeAnimationForKey(key);
}

std::vector<std::string> Layer::animationKeys() const { return animationOrder_; }

}  // namespace kavrel::platform::ui
