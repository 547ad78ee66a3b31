#pragma once

#include <memory>
#include <string>

namespace kavrel::platform::ui {
class ViewController;
}
class KavrelAdListener;

// What a full-screen format's public ad object asks of its controller; the ad object forwards the
// publisher's calls here. The threads are those of KavrelBaseAdController.
class KavrelIAdProvider {
 public:
  virtual ~KavrelIAdProvider() = default;

  // Holds the listener weakly; ignored once destroyed.
  virtual void setListener(const std::shared_ptr<KavrelAdListener>& listener) = 0;
  virtual void load() = 0;
  // Main thread.
  virtual void showFromViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController) = 0;
  virtual bool isReady() const = 0;
  virtual bool isShowing() const = 0;
  virtual const std::string& slotId() const = 0;
  virtual void destroy() = 0;
};
