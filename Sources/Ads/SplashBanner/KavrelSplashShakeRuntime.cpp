/*
 * Wires up a splash ad's shake-to-click. From the ad's config and a sensor gate, the factory
 * delegate decides whether to start a shake detector and add a tap recognizer to the shake area,
 * both firing the same click action. It returns a session whose pause, resume and destroy drive
 * the detector and undo the attachment. KavrelSplashShakeRuntime puts null checks in front of this
 * and picks the delegate from a process-wide slot, where a testing delegate overrides a lazily
 * created default. Whenever shake is off or input is missing, the shared no-op session is returned
 * instead of null.
 */
#include "Sources/Ads/SplashBanner/KavrelSplashShakeRuntime.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Platform/Foundation/ProcessReset.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Sources/Ads/SplashBanner/KavrelShakeDetector.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Model/KavrelAdConfig.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Template/KavrelShakeGuideAnimator.h"

namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "SplashShakeRuntime";

class NoOpSession final : public KavrelSplashShakeSession {
 public:
  void pause() override {}
  void resume() override {}
  void destroy() override {}
};

// The library's tap recognisers, so a later attach or a destroy finds its own and leaves the app's.
// Main thread.
std::vector<std::weak_ptr<ui::GestureRecognizer>>& sdkRecognizers() {
  // Holds weak entries so the list keeps no recognizer alive; expired entries are pruned when the
  // list is next searched.
  static std::vector<std::weak_ptr<ui::GestureRecognizer>> list;
  return list;
}

bool isSdkRecognizer(const std::shared_ptr<ui::GestureRecognizer>& recognizer) {
  auto& list = sdkRecognizers();
  // Prunes expired entries before searching, so the list only grows with recognizers that are
  // still alive.
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
  return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.lock() == recognizer; });
}

// Runs the click action when a tap on the area ends.
class KavrelSplashShakeTapTarget {
 public:
  explicit KavrelSplashShakeTapTarget(std::function<void()> clickAction)
      : clickAction_(std::move(clickAction)) {}
  void handleTap(ui::GestureRecognizer& recognizer) {
    // Only the Ended state fires, so one tap gives exactly one click.
    if (recognizer.state() == ui::GestureRecognizerState::Ended && clickAction_) clickAction_();
  }

 private:
  std::function<void()> clickAction_;
};

class KavrelSplashShakeSessionImpl final : public KavrelSplashShakeSession {
 public:
  KavrelSplashShakeSessionImpl(std::weak_ptr<ui::View> shakeArea,
                               std::shared_ptr<KavrelShakeDetector> detector,
                               std::shared_ptr<ui::GestureRecognizer> recognizer,
                               std::shared_ptr<KavrelSplashShakeTapTarget> tapTarget)
      : shakeArea_(std::move(shakeArea)),
        detector_(std::move(detector)),
        recognizer_(std::move(recognizer)),
        tapTarget_(std::move(tapTarget)) {}

  void pause() override {
    if (detector_) detector_->pause();
  }
  void resume() override {
    if (detector_) detector_->resume();
  }
  // The guide and recognizer are removed only if the area view still exists; otherwise only the
  // detector is stopped.
  void destroy() override {
    if (detector_) detector_->stop();
    if (auto area = shakeArea_.lock()) {
      KavrelShakeGuideAnimator::detachFromShakeArea(area);
      if (recognizer_) area->removeGestureRecognizer(recognizer_);
    }
    recognizer_.reset();
    // Dropping the tap target expires the weak pointer captured by the recognizer's action, so a
    // tap arriving later does nothing.
    tapTarget_.reset();
  }

 private:
  std::weak_ptr<ui::View> shakeArea_;
  std::shared_ptr<KavrelShakeDetector> detector_;
  std::shared_ptr<ui::GestureRecognizer> recognizer_;
  std::shared_ptr<KavrelSplashShakeTapTarget> tapTarget_;
};

// The testing delegate, when set, takes precedence over the fallback.
struct DelegateSlot {
  std::mutex mutex;
  std::shared_ptr<KavrelSplashShakeRuntimeDelegate> testing;
  std::shared_ptr<KavrelSplashShakeRuntimeDelegate> fallback;
};

DelegateSlot& delegateSlot() {
  // Created once on first use. The reset hook registered here clears only the testing delegate, so
  // the fallback survives a process reset.
  static DelegateSlot* slot = [] {
    auto* created = new DelegateSlot();
    kavrel::platform::foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->testing.reset();
    });
    return created;
  }();
  return *slot;
}

}  // namespace

KavrelSplashShakeFactoryDelegate::KavrelSplashShakeFactoryDelegate(std::function<bool()> sensorGate)
    : sensorGate_(std::move(sensorGate)) {}

bool KavrelSplashShakeFactoryDelegate::canUseSensor() const {
  try {
    // Without an injected gate this uses KavrelSplashCanUseSensor, and a gate that throws counts
    // as the sensor being unavailable.
    return sensorGate_ ? sensorGate_() : KavrelSplashCanUseSensor();
  } catch (...) {
    return false;
  }
}

void KavrelSplashShakeFactoryDelegate::removeSdkTapGestures(const std::shared_ptr<ui::View>& shakeArea) {
  if (!shakeArea) return;
  const auto recognizers = shakeArea->gestureRecognizers();  // a copy: removal changes the list
  for (const auto& recognizer : recognizers) {
    // Only the library's own recognizers are removed; recognizers the app added stay on the view.
    if (isSdkRecognizer(recognizer)) shakeArea->removeGestureRecognizer(recognizer);
  }
}

std::shared_ptr<KavrelSplashShakeSession> KavrelSplashShakeFactoryDelegate::attach(
    const std::shared_ptr<ui::View>& shakeArea, const std::shared_ptr<const KavrelAdDataReading>& adData,
    std::function<void()> clickAction) {
  std::shared_ptr<const KavrelAdConfig> config;
  try {
    // A throwing config read is treated as no config, which yields the no-op session.
    config = adData ? adData->adConfig() : nullptr;
  } catch (...) {
    config = nullptr;
  }
  // With shake disabled, the area view is left exactly as it was.
  if (!config || !config->isShakeEnabled()) return KavrelSplashShakeRuntime::noOpSession();
  if (!canUseSensor()) {
    // With the sensor denied, the area is hidden and stripped of the guide and library taps, so no
    // click path is left on it.
    if (shakeArea) {
      shakeArea->setHidden(true);
      KavrelShakeGuideAnimator::detachFromShakeArea(shakeArea);
      removeSdkTapGestures(shakeArea);
    }
    KavrelLog::d(kTag, "Sensor disabled by privacy gate, skip shake detector");
    return KavrelSplashShakeRuntime::noOpSession();
  }
  std::shared_ptr<ui::GestureRecognizer> recognizer;
  std::shared_ptr<KavrelSplashShakeTapTarget> tapTarget;
  if (shakeArea) {
    shakeArea->setHidden(false);
    shakeArea->setUserInteractionEnabled(true);
    KavrelShakeGuideAnimator::attachToShakeArea(shakeArea);
    // Clears recognizers from an earlier attach first, so attaching again to the same area leaves
    // a single library tap.
    removeSdkTapGestures(shakeArea);
    tapTarget = std::make_shared<KavrelSplashShakeTapTarget>(clickAction);
    // The recognizer's action holds the target only weakly; the session owns the target.
    std::weak_ptr<KavrelSplashShakeTapTarget> weakTarget = tapTarget;
    recognizer = ui::TapGestureRecognizer::create();
    recognizer->addTarget(tapTarget, [weakTarget](ui::GestureRecognizer& r) {
      if (auto target = weakTarget.lock()) target->handleTap(r);
    });
    sdkRecognizers().push_back(recognizer);
    shakeArea->addGestureRecognizer(recognizer);
  }
  // The detector starts even without a shake area, in which case the session holds only the
  // detector.
  auto detector = KavrelShakeDetector::create(config->shakeThreshold(), config->shakeCooldownMs());
  // An injected gate is also handed to the detector.
  if (sensorGate_) detector->setSensorGateEvaluator(sensorGate_);
  detector->setOnShakeHandler(clickAction);
  detector->start();
  return std::make_shared<KavrelSplashShakeSessionImpl>(shakeArea, detector, recognizer, tapTarget);
}

std::shared_ptr<KavrelSplashShakeSession> KavrelSplashShakeRuntime::attach(
    const std::shared_ptr<ui::View>& container, const std::shared_ptr<ui::View>& shakeArea,
    const std::shared_ptr<const KavrelAdDataReading>& adData, std::function<void()> clickAction) {
  if (!container || !adData) return noOpSession();
  auto session = delegate()->attach(shakeArea, adData, std::move(clickAction));
  // A null session from a custom delegate is replaced by the no-op session.
  return session ? session : noOpSession();
}

std::shared_ptr<KavrelSplashShakeSession> KavrelSplashShakeRuntime::noOpSession() {
  // A single instance is shared by every caller; its methods do nothing, so the sharing has no
  // effect.
  static const auto shared = std::make_shared<NoOpSession>();
  return shared;
}

std::shared_ptr<KavrelSplashShakeRuntimeDelegate> KavrelSplashShakeRuntime::delegate() {
  auto& slot = delegateSlot();
  std::lock_guard lock(slot.mutex);
  if (slot.testing) return slot.testing;
  // The default is created at most once, under the slot's lock.
  if (!slot.fallback) slot.fallback = std::make_shared<KavrelSplashShakeFactoryDelegate>();
  return slot.fallback;
}

void KavrelSplashShakeRuntime::setDelegateForTesting(
    std::shared_ptr<KavrelSplashShakeRuntimeDelegate> delegate) {
  auto& slot = delegateSlot();
  std::lock_guard lock(slot.mutex);
  // Passing null goes back to the default delegate.
  slot.testing = std::move(delegate);
}
