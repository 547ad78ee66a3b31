#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class KavrelViewabilityImpressionTimer;

// What the show controller asks its host before reporting a show.
class KavrelViewabilityHostState {
 public:
  virtual ~KavrelViewabilityHostState() = default;
  virtual bool shouldIgnoreShow() = 0;
};

// Runs one impression timer per start and, when it fires, calls the show, impression and after-viewable
// callbacks in that order (each only when set), unless the host says to ignore the show.
//
// Main thread only. Holds the host state strongly; the timer's callback holds the controller weakly.
class KavrelViewabilityShowController : public std::enable_shared_from_this<KavrelViewabilityShowController> {
 public:
  static std::shared_ptr<KavrelViewabilityShowController> initWithHostState(
      std::shared_ptr<KavrelViewabilityHostState> hostState, std::function<void()> showCallback,
      std::function<void()> impressionCallback, std::function<void()> afterViewableCallback);

  // Cancels any earlier run and starts a new timer of `durationMs`.
  void startWithViewabilityDurationMs(int64_t durationMs);
  void pause();
  void resume();
  // Cancels the timer and drops it.
  void cancel();

  KavrelViewabilityShowController(std::shared_ptr<KavrelViewabilityHostState> hostState,
                                  std::function<void()> showCallback,
                                  std::function<void()> impressionCallback,
                                  std::function<void()> afterViewableCallback);

 private:
  void fireCallbacks();

  std::shared_ptr<KavrelViewabilityHostState> hostState_;
  std::function<void()> showCallback_;
  std::function<void()> impressionCallback_;
  std::function<void()> afterViewableCallback_;
  std::shared_ptr<KavrelViewabilityImpressionTimer> timer_;
};
