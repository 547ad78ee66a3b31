#pragma once

#include <memory>
#include <vector>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {

// UITabBarController: child controllers of which the selected one is shown, filling the tab bar
// controller's view (no bar is drawn). Selecting another swaps the views and runs the appearance
// callbacks while visible. Main thread only; owns its children.
class TabBarController : public ViewController {
 public:
  static std::shared_ptr<TabBarController> create();
  const char* className() const override { return "TabBarController"; }

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
  void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers);
  size_t selectedIndex() const { return selectedIndex_; }
  // Out-of-range indexes are ignored.
  void setSelectedIndex(size_t index);
  std::shared_ptr<ViewController> selectedViewController() const;
  void setSelectedViewController(const std::shared_ptr<ViewController>& controller);

  void viewDidLoad() override;
  TabBarController() = default;

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  void show(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to);
  std::vector<std::shared_ptr<ViewController>> tabs_;
  size_t selectedIndex_ = 0;
};

}  // namespace kavrel::platform::ui
