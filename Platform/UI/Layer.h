#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Animation.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {

class View;

// A layer animation (CABasicAnimation / CAKeyframeAnimation): key path, values and timing. Mutable until
// added to a layer, which then owns it. `onStop` is called once, with finished = false, when the
// animation is removed (the headless layer never plays it to the end). Main thread only.
class LayerAnimation {
 public:
  static std::shared_ptr<LayerAnimation> animationWithKeyPath(std::string keyPath);

  const std::string& keyPath() const { return keyPath_; }
  AnimatableValue fromValue;
  AnimatableValue toValue;
  std::vector<AnimatableValue> values;  // keyframes, when not empty
  std::vector<double> keyTimes;
  double duration = 0.25;  // seconds
  double beginTime = 0;
  float repeatCount = 0;  // infinity repeats for ever
  bool autoreverses = false;
  bool removedOnCompletion = true;
  AnimationCurve curve = AnimationCurve::Linear;
  std::function<void(bool finished)> onStop;

  explicit LayerAnimation(std::string keyPath) : keyPath_(std::move(keyPath)) {}

 private:
  std::string keyPath_;
};

// CALayer: the drawing properties of a view (corners, border, shadow), sublayers, and the animations
// added by key. A view's own layer forwards opacity and masksToBounds to the view's alpha and
// clipsToBounds. Owned by its view (held weakly back) or by its superlayer. Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> create();
  virtual ~Layer();
  virtual const char* className() const { return "Layer"; }

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) { cornerRadius_ = radius; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width) { borderWidth_ = width; }
  std::optional<Color> borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<Color> color) { borderColor_ = color; }
  std::optional<Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<Color> color) { backgroundColor_ = color; }
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color) { shadowColor_ = color; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity) { shadowOpacity_ = opacity; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset) { shadowOffset_ = offset; }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius) { shadowRadius_ = radius; }
  double zPosition() const { return zPosition_; }
  void setZPosition(double z) { zPosition_ = z; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  double opacity() const;
  void setOpacity(double opacity);
  bool masksToBounds() const;
  void setMasksToBounds(bool masks);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // The frame of a sublayer in its superlayer; a view's layer reports the view's frame.
  Rect frame() const;
  void setFrame(Rect frame);

  std::shared_ptr<View> delegateView() const { return view_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayerAtIndex(const std::shared_ptr<Layer>& layer, size_t index);
  void removeFromSuperlayer();

  // Adds `animation` under `key` (an empty key gets a fresh unique one); an animation already under the
  // key is removed first (its onStop runs). Null animations are ignored.
  void addAnimation(const std::shared_ptr<LayerAnimation>& animation, const std::string& key);
  std::shared_ptr<LayerAnimation> animationForKey(const std::string& key) const;
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::vector<std::string> animationKeys() const;

  Layer() = default;

 private:
  friend class View;
  std::weak_ptr<View> view_;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::map<std::string, std::shared_ptr<LayerAnimation>> animations_;
  std::vector<std::string> animationOrder_;
  uint64_t nextAnimationKey_ = 0;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  std::optional<Color> borderColor_;
  std::optional<Color> backgroundColor_;
  std::optional<Color> shadowColor_;
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  double zPosition_ = 0;
  double opacity_ = 1;
  bool masksToBounds_ = false;
  bool hidden_ = false;
  Rect frame_;
  std::string name_;
};

}  // namespace kavrel::platform::ui
