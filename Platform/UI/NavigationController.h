#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {

// UINavigationController: a stack of child controllers of which the top one is shown, filling the
// navigation controller's view. Pushes and pops swap the views at once and run the appearance
// callbacks (will and did) while the navigation controller is visible. The navigation bar is a flag
// only; nothing is drawn. Main thread only; owns the stack.
class NavigationController : public ViewController {
 public:
  static std::shared_ptr<NavigationController> create(const std::shared_ptr<ViewController>& root = nullptr);
  const char* className() const override { return "NavigationController"; }

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers, bool animated);
  std::shared_ptr<ViewController> topViewController() const;
  // The top controller's presented controller when there is one, else the top controller.
  std::shared_ptr<ViewController> visibleViewController() const;
  void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
  // Returns the popped controller; null when only the root is left.
  std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
  bool isNavigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false) { navigationBarHidden_ = hidden; }

  void viewDidLoad() override;
  NavigationController() = default;

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
            bool animated);
  std::vector<std::shared_ptr<ViewController>> stack_;
  bool navigationBarHidden_ = false;
};

}  // namespace kavrel::platform::ui
