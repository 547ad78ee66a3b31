#pragma once

#include <functional>
#include <memory>

namespace kavrel::platform::ui {
class GestureRecognizer;
class View;
}  // namespace kavrel::platform::ui
class KavrelAdDataReading;
class KavrelShakeDetector;

// Shake-to-click of one rendered splash: a hard enough shake, or a tap on the template's shake area
// ("摇一摇"), runs the splash's click action. Only when the ad enables it and the sensor gate allows
// motion data; otherwise the area is hidden and nothing clicks.

// What the splash keeps of one attachment. Main thread.
class KavrelSplashShakeSession {
 public:
  virtual ~KavrelSplashShakeSession() = default;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Stops the detector and removes the session's tap recogniser (and guide animation) from the area.
  virtual void destroy() = 0;
};

// Attaches shake-to-click to a rendered splash. The template's shake area is passed in (null when the
// template has none) in place of the template engine that holds it.
class KavrelSplashShakeRuntimeDelegate {
 public:
  virtual ~KavrelSplashShakeRuntimeDelegate() = default;
  virtual std::shared_ptr<KavrelSplashShakeSession> attach(
      const std::shared_ptr<kavrel::platform::ui::View>& shakeArea,
      const std::shared_ptr<const KavrelAdDataReading>& adData, std::function<void()> clickAction) = 0;
};

// The library's delegate. `sensorGate` replaces the privacy-gate question (tests); what it throws counts
// as NO.
class KavrelSplashShakeFactoryDelegate final : public KavrelSplashShakeRuntimeDelegate {
 public:
  explicit KavrelSplashShakeFactoryDelegate(std::function<bool()> sensorGate = {});

  std::shared_ptr<KavrelSplashShakeSession> attach(
      const std::shared_ptr<kavrel::platform::ui::View>& shakeArea,
      const std::shared_ptr<const KavrelAdDataReading>& adData, std::function<void()> clickAction) override;
  bool canUseSensor() const;
  // Removes the library's tap recognisers from `shakeArea`, leaving the app's alone.
  static void removeSdkTapGestures(const std::shared_ptr<kavrel::platform::ui::View>& shakeArea);

 private:
  std::function<bool()> sensorGate_;
};

// Class methods; main thread.
class KavrelSplashShakeRuntime {
 public:
  KavrelSplashShakeRuntime() = delete;
  // The delegate's session when container and ad data are present and the delegate gives one; else the
  // no-op session.
  static std::shared_ptr<KavrelSplashShakeSession> attach(
      const std::shared_ptr<kavrel::platform::ui::View>& container,
      const std::shared_ptr<kavrel::platform::ui::View>& shakeArea,
      const std::shared_ptr<const KavrelAdDataReading>& adData, std::function<void()> clickAction);
  // A session that does nothing; one shared instance.
  static std::shared_ptr<KavrelSplashShakeSession> noOpSession();
  // The delegate set for testing, else the library's (made once).
  static std::shared_ptr<KavrelSplashShakeRuntimeDelegate> delegate();
  static void setDelegateForTesting(std::shared_ptr<KavrelSplashShakeRuntimeDelegate> delegate);
};
