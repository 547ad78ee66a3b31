#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavrel::platform::ui {
class View;
}
class KavrelAdResponseData;
class KavrelError;

// What the splash display reports to the splash controller, in the order the ad produces it. Main thread.
class KavrelSplashDisplayCallback {
 public:
  virtual ~KavrelSplashDisplayCallback() = default;
  // The exposure condition was met.
  virtual void onShow() = 0;
  virtual void onAdClicked() = 0;
  virtual void onAdSkipped() = 0;
  // The ad ended (countdown or video end, skip, click).
  virtual void onAdClosed() = 0;
  virtual void onCountdownTick(int64_t remainingSeconds) = 0;
  virtual void onCountdownFinish() = 0;
  virtual void onRenderSuccess() = 0;
  virtual void onRenderFail(const std::shared_ptr<const KavrelError>& error) = 0;
};

// What the splash controller asks of the display that renders one splash at a time into the publisher's
// container (template, countdown, video, shake-to-click, exposure, clicks). One display lives as long as
// its controller and serves every show. Main thread only.
class KavrelSplashDisplay {
 public:
  virtual ~KavrelSplashDisplay() = default;
  // Renders `adData` into `container` and reports through `displayCallback` (held strongly until the show
  // is torn down).
  virtual void showInContainer(const std::shared_ptr<kavrel::platform::ui::View>& container,
                               const std::shared_ptr<kavrel::platform::ui::View>& brandView,
                               const std::optional<std::string>& loadId, const std::string& slotId,
                               const std::shared_ptr<const KavrelAdResponseData>& adData,
                               std::shared_ptr<KavrelSplashDisplayCallback> displayCallback) = 0;
  virtual void onPause() = 0;
  virtual void onResume() = 0;
  // Tears the current show down; later events of it go nowhere.
  virtual void onDestroy() = 0;
};
