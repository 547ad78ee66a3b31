#pragma once

#include <string>

// What the interstitial template reads from the view controller it is inflated for: the display mode
// ("fullscreen", "half_screen" or "dialog") and the card's share of the screen's width and height. The
// interstitial view controller implements it; a context that does not is shown full screen. Main thread.
class KavrelInterstitialDisplayContext {
 public:
  virtual ~KavrelInterstitialDisplayContext() = default;
  virtual std::string displayMode() const = 0;
  virtual double widthRatio() const = 0;
  virtual double heightRatio() const = 0;
};
