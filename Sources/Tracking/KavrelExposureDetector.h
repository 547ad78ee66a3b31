#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Geometry.h"

namespace kavrel::platform::ui {
class View;
}

// The default continuous visible time, the default minimum visible fraction, and the time between two
// checks of a waiting detector.
inline constexpr int64_t KavrelExposureDetectorDefaultDurationMs = 1000;
inline constexpr double KavrelExposureDetectorDefaultVisibleRatio = 0.5;
inline constexpr int64_t KavrelExposureDetectorCheckIntervalMs = 200;

// Watches one ad view until it has been on screen, with at least `visibleRatio` of its area, for
// `exposureDurationMs` without interruption while the app is active, then calls its callback once and
// stops. It polls on the main queue every 200 ms; a failed check or the app resigning active restarts the
// visible stretch. Stretches are measured on the monotonic clock, so a change of the device's wall clock
// can neither bring an impression forward nor hold it back.
//
// Visibility (without an evaluator): the view has a positive size, sits in a window while the app is
// active, neither it nor any ancestor up to the window is hidden or has alpha 0, and the part of it left
// after clipping by the window and by clipping ancestors reaches the ratio. Views of other windows and
// siblings drawn on top are not considered.
//
// Main thread only. The caller must hold the detector: releasing it stops detection (its timer and
// observers hold it weakly). Holds the view weakly: when the view goes, detection ends silently.
class KavrelExposureDetector : public std::enable_shared_from_this<KavrelExposureDetector> {
 public:
  using Callback = std::function<void()>;
  // Replaces the built-in test: (view, ratio) → visible.
  using VisibilityEvaluator =
      std::function<bool(const std::shared_ptr<kavrel::platform::ui::View>& view, double visibleRatio)>;

  // Makes a detector for `view` and starts it. A negative duration or ratio counts as 0 (so does a ratio
  // that is not a number). Without an evaluator the class's testing evaluator applies (usually none).
  // Returns the running detector; never null.
  static std::shared_ptr<KavrelExposureDetector> attachToView(
      const std::shared_ptr<kavrel::platform::ui::View>& view, Callback callback, int64_t durationMs,
      double visibleRatio, VisibilityEvaluator evaluator);
  static std::shared_ptr<KavrelExposureDetector> attachToView(
      const std::shared_ptr<kavrel::platform::ui::View>& view, Callback callback, int64_t durationMs,
      double visibleRatio);
  static std::shared_ptr<KavrelExposureDetector> attachToView(
      const std::shared_ptr<kavrel::platform::ui::View>& view, Callback callback, int64_t durationMs);
  static std::shared_ptr<KavrelExposureDetector> attachToView(
      const std::shared_ptr<kavrel::platform::ui::View>& view, Callback callback);

  // Stops detection for good: removes the observers, cancels the pending check; the callback will not
  // fire afterwards.
  void detach();

  // The ratio test: true when both rectangles are non-empty, they overlap, and the overlap is at least
  // max(ratio, 0) of the view rectangle's area.
  static bool isViewRect(const kavrel::platform::ui::Rect& viewRect,
                         const kavrel::platform::ui::Rect& containerRect, double visibleRatio);

  // A process-wide evaluator used by detectors made without one (tests only); empty to remove.
  // Thread-safe.
  static void setVisibilityEvaluatorForTesting(VisibilityEvaluator evaluator);
  // That evaluator; empty when none is set.
  static VisibilityEvaluator sharedVisibilityEvaluator();

  std::shared_ptr<kavrel::platform::ui::View> targetView() const { return targetView_.lock(); }
  int64_t exposureDurationMs() const { return exposureDurationMs_; }
  double visibleRatio() const { return visibleRatio_; }
  bool isExposed() const { return exposed_; }
  bool isAttached() const { return attached_; }
  // The monotonic-clock time (ms) at which the current visible stretch began; 0 when none.
  double visibleStartTimeMs() const { return visibleStartTimeMs_; }

  KavrelExposureDetector(const std::shared_ptr<kavrel::platform::ui::View>& view, Callback callback,
                         int64_t durationMs, double visibleRatio, VisibilityEvaluator evaluator);
  ~KavrelExposureDetector();
  KavrelExposureDetector(const KavrelExposureDetector&) = delete;
  KavrelExposureDetector& operator=(const KavrelExposureDetector&) = delete;

 private:
  void startDetection();
  void addAppActivityObservers();
  void removeAppActivityObservers();
  void scheduleCheckAfterMs(int64_t delayMs);
  void cancelCheckTimer();
  void checkExposure();
  bool isViewSufficientlyVisible(const std::shared_ptr<kavrel::platform::ui::View>& view) const;
  void handleWillResignActive();
  void handleDidBecomeActive();

  std::weak_ptr<kavrel::platform::ui::View> targetView_;
  int64_t exposureDurationMs_;
  double visibleRatio_;
  bool exposed_ = false;
  bool attached_ = false;
  Callback callback_;
  VisibilityEvaluator visibilityEvaluator_;
  double visibleStartTimeMs_ = 0;
  std::shared_ptr<kavrel::platform::dispatch::TimerSource> checkTimer_;
  kavrel::platform::foundation::NotificationCenter::Token willResignActiveObserver_;
  kavrel::platform::foundation::NotificationCenter::Token didBecomeActiveObserver_;
};
