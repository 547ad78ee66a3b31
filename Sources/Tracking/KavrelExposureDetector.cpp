/*
 * Tracks one weakly held view and calls the callback once after the view has stayed sufficiently
 * visible for the exposure duration. Once attached, a one-shot timer runs `checkExposure`, which
 * reschedules itself every check interval until the exposure fires or the view goes away. App
 * resign-active and become-active notifications reset the visible start time and then stop or
 * restart the checks. Visibility comes from an injected evaluator when one is set, else from
 * geometry: window bounds clipped by each clipping ancestor. The object must be owned by a
 * `shared_ptr`, because the timer and observers reach it through `weak_from_this`.
 */
#include "Sources/Tracking/KavrelExposureDetector.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/Clock.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace dispatch = kavrel::platform::dispatch;
namespace foundation = kavrel::platform::foundation;
namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kTag = "ExposureDetector";

// Guards the class-wide evaluator, which every detector created afterwards reads.
std::mutex& classLock() {
  static std::mutex mutex;
  return mutex;
}

KavrelExposureDetector::VisibilityEvaluator& classEvaluator() {
  static KavrelExposureDetector::VisibilityEvaluator evaluator;
  return evaluator;
}

// NaN or negative becomes 0, so any non-empty overlap passes. A ratio above 1 is kept and can
// never be met, since the visible part never exceeds the view's area.
double sanitizedRatio(double ratio) { return std::isnan(ratio) || ratio < 0 ? 0.0 : ratio; }

// With no shared application the app counts as active.
bool isAppActive() {
  auto app = ui::Application::sharedApplication();
  return !app || app->isActive();
}

bool isHiddenOrTransparent(const ui::View& view) { return view.isHidden() || view.alpha() <= 0; }

}  // namespace

// A negative duration is clamped to 0, so the first visible check exposes.
KavrelExposureDetector::KavrelExposureDetector(const std::shared_ptr<ui::View>& view, Callback callback,
                                               int64_t durationMs, double visibleRatio,
                                               VisibilityEvaluator evaluator)
    : targetView_(view),
      exposureDurationMs_(std::max<int64_t>(durationMs, 0)),
      visibleRatio_(sanitizedRatio(visibleRatio)),
      callback_(std::move(callback)),
      visibilityEvaluator_(std::move(evaluator)) {}

KavrelExposureDetector::~KavrelExposureDetector() {
  removeAppActivityObservers();
  cancelCheckTimer();
}

std::shared_ptr<KavrelExposureDetector> KavrelExposureDetector::attachToView(
    const std::shared_ptr<ui::View>& view, Callback callback, int64_t durationMs, double visibleRatio,
    VisibilityEvaluator evaluator) {
  // A per-call evaluator wins; otherwise the class-wide one is copied now, so later
  // `setVisibilityEvaluatorForTesting` calls do not reach this detector. The copy may be empty,
  // which selects the geometry path.
  if (!evaluator) evaluator = sharedVisibilityEvaluator();
  auto detector = std::make_shared<KavrelExposureDetector>(view, std::move(callback), durationMs,
                                                           visibleRatio, std::move(evaluator));
  // Started only after `make_shared`, because `weak_from_this` in `startDetection` needs an owning
  // `shared_ptr`.
  detector->startDetection();
  return detector;
}

std::shared_ptr<KavrelExposureDetector> KavrelExposureDetector::attachToView(
    const std::shared_ptr<ui::View>& view, Callback callback, int64_t durationMs, double visibleRatio) {
  return attachToView(view, std::move(callback), durationMs, visibleRatio, nullptr);
}

std::shared_ptr<KavrelExposureDetector> KavrelExposureDetector::attachToView(
    const std::shared_ptr<ui::View>& view, Callback callback, int64_t durationMs) {
  return attachToView(view, std::move(callback), durationMs, KavrelExposureDetectorDefaultVisibleRatio,
                      nullptr);
}

std::shared_ptr<KavrelExposureDetector> KavrelExposureDetector::attachToView(
    const std::shared_ptr<ui::View>& view, Callback callback) {
  return attachToView(view, std::move(callback), KavrelExposureDetectorDefaultDurationMs,
                      KavrelExposureDetectorDefaultVisibleRatio, nullptr);
}

void KavrelExposureDetector::setVisibilityEvaluatorForTesting(VisibilityEvaluator evaluator) {
  std::lock_guard<std::mutex> lock(classLock());
  classEvaluator() = std::move(evaluator);
}

KavrelExposureDetector::VisibilityEvaluator KavrelExposureDetector::sharedVisibilityEvaluator() {
  std::lock_guard<std::mutex> lock(classLock());
  return classEvaluator();
}

void KavrelExposureDetector::startDetection() {
  // `exposed_` is never cleared, so an exposed detector cannot be restarted.
  if (attached_ || exposed_) return;
  attached_ = true;
  addAppActivityObservers();
  // The first check runs from the timer, not inline.
  scheduleCheckAfterMs(0);
}

void KavrelExposureDetector::detach() {
  removeAppActivityObservers();
  if (attached_) {
    attached_ = false;
    visibleStartTimeMs_ = 0;
  }
  cancelCheckTimer();
}

void KavrelExposureDetector::addAppActivityObservers() {
  // Prevents registering the observers twice.
  if (willResignActiveObserver_ || didBecomeActiveObserver_) return;
  auto center = foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<KavrelExposureDetector> weak = weak_from_this();
  // Captured weakly so the notification handlers do not keep the detector alive.
  willResignActiveObserver_ = center->addObserver(ui::kApplicationWillResignActiveNotification,
                                                  [weak](const std::string&, const nlohmann::json&) {
                                                    if (auto self = weak.lock())
                                                      self->handleWillResignActive();
                                                  });
  didBecomeActiveObserver_ = center->addObserver(ui::kApplicationDidBecomeActiveNotification,
                                                 [weak](const std::string&, const nlohmann::json&) {
                                                   if (auto self = weak.lock()) self->handleDidBecomeActive();
                                                 });
}

void KavrelExposureDetector::removeAppActivityObservers() {
  willResignActiveObserver_.reset();
  didBecomeActiveObserver_.reset();
}

void KavrelExposureDetector::handleWillResignActive() {
  // Leaving the active state discards accumulated visible time; the duration restarts from zero
  // after `handleDidBecomeActive`.
  if (!attached_ || exposed_) return;
  visibleStartTimeMs_ = 0;
  cancelCheckTimer();
}

void KavrelExposureDetector::handleDidBecomeActive() {
  if (!attached_ || exposed_) return;
  visibleStartTimeMs_ = 0;
  scheduleCheckAfterMs(0);
}

void KavrelExposureDetector::scheduleCheckAfterMs(int64_t delayMs) {
  if (exposed_ || !attached_) return;
  // Keeps at most one pending check.
  cancelCheckTimer();
  std::weak_ptr<KavrelExposureDetector> weak = weak_from_this();
  // One-shot on the main queue; the system's 5 ms leeway has no counterpart on the clock-driven queue.
  checkTimer_ = dispatch::TimerSource::create(nullptr, std::max<int64_t>(delayMs, 0), 0, false, [weak] {
    if (auto self = weak.lock()) self->checkExposure();
  });
  checkTimer_->start();
}

void KavrelExposureDetector::cancelCheckTimer() {
  if (checkTimer_) {
    checkTimer_->cancel();
    checkTimer_.reset();
  }
}

void KavrelExposureDetector::checkExposure() {
  auto keep = shared_from_this();  // the callback may drop the caller's last reference
  cancelCheckTimer();
  if (exposed_ || !attached_) return;

  auto view = targetView_.lock();
  if (!view) {
    detach();
    return;
  }

  // With an evaluator, the window and app-activity tests are left to it; without one, the view
  // needs a window and an active app.
  const bool inWindow = visibilityEvaluator_ ? true : (view->window() != nullptr && isAppActive());
  if (!inWindow || !isViewSufficientlyVisible(view)) {
    visibleStartTimeMs_ = 0;
    scheduleCheckAfterMs(KavrelExposureDetectorCheckIntervalMs);
    return;
  }

  const double now = static_cast<double>(dispatch::clock().monotonicMs());
  // 0 means "not yet visible"; the clock is sampled on the first visible check. Example: duration
  // 1000, first visible at 5000 ms, a check at 6000 ms gives 1000 >= 1000 and exposes. Any failed
  // check in between resets the start to 0.
  if (visibleStartTimeMs_ <= 0) visibleStartTimeMs_ = now;
  if (now - visibleStartTimeMs_ >= static_cast<double>(exposureDurationMs_)) {
    // Set before the callback, so a check re-entered from the callback returns at once.
    exposed_ = true;
    if (callback_) {
      try {
        callback_();
      } catch (const std::exception& e) {
        KavrelLog::e(kTag, "Exposure callback threw", e);
      } catch (...) {
        KavrelLog::e(kTag, "Exposure callback threw an unknown exception");
      }
    }
    // After exposure the detector drops its observers and timer; nothing further is scheduled.
    detach();
    return;
  }
  scheduleCheckAfterMs(KavrelExposureDetectorCheckIntervalMs);
}

bool KavrelExposureDetector::isViewSufficientlyVisible(const std::shared_ptr<ui::View>& view) const {
  if (visibilityEvaluator_) {
    try {
      // Only `std::exception` is caught here; the result for any view is whatever the evaluator
      // returns.
      return visibilityEvaluator_(view, visibleRatio_);
    } catch (const std::exception& e) {
      KavrelLog::w(kTag, "Visibility evaluator threw; counting the view as not visible", e);
      return false;
    }
  }
  if (!view) return false;
  const ui::Rect bounds = view->bounds();
  if (bounds.size.width <= 0 || bounds.size.height <= 0) return false;
  auto window = view->window();
  if (!window || !isAppActive()) return false;

  // The view's own bounds in window coordinates, compared below against the clipped container.
  const ui::Rect viewRect = view->convertRectToView(bounds, window.get());
  ui::Rect container = window->bounds();
  if (view != window) {
    ui::View* current = view.get();
    // Walks up to the window. Any hidden or fully transparent ancestor makes the view invisible,
    // and each clipping ancestor narrows the container. If the chain ends before the window, the
    // container gathered so far is used.
    while (current != window.get()) {
      if (isHiddenOrTransparent(*current)) return false;
      auto superview = current->superview();
      if (!superview) break;
      if (isHiddenOrTransparent(*superview)) return false;
      if (superview->clipsToBounds()) {
        container = container.intersection(superview->convertRectToView(superview->bounds(), window.get()));
        if (container.isEmpty()) return false;
      }
      current = superview.get();
    }
  }
  return isViewRect(viewRect, container, visibleRatio_);
}

bool KavrelExposureDetector::isViewRect(const ui::Rect& viewRect, const ui::Rect& containerRect,
                                        double visibleRatio) {
  if (viewRect.isEmpty() || containerRect.isEmpty()) return false;
  const ui::Rect visible = viewRect.intersection(containerRect);
  if (visible.isEmpty()) return false;
  const double viewArea = viewRect.width() * viewRect.height();
  if (viewArea <= 0) return false;
  const double visibleArea = visible.width() * visible.height();
  // Example: a 100x100 view with a 100x50 overlap gives 5000 / 10000 = 0.5, which passes a ratio
  // of 0.5 and fails 0.6.
  return visibleArea / viewArea >= sanitizedRatio(visibleRatio);
}
