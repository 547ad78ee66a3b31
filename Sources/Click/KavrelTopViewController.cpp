/*
 * Finds the view controller that click routes present from, always walking the UI on the main
 * thread. findOnMain picks a window, climbs the presentation chain from that window's root, then
 * unwraps one navigation controller and then one tab bar controller. KavrelFindTopViewController
 * runs it inline when already on the main thread, else through a synchronous hop to the main
 * queue.
 */
#include "Sources/Click/KavrelTopViewController.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace ui = kavrel::platform::ui;

namespace {

// UIWindowLevelNormal.
constexpr double kNormalWindowLevel = 0;

std::shared_ptr<ui::ViewController> findOnMain() {
  auto application = ui::Application::sharedApplication();
  // Only a scene in the foreground (active or inactive) is searched; here the application is the one
  // scene. Nothing presented from the background would be seen.
  if (application->applicationState() == ui::ApplicationState::Background) return nullptr;
  // With no key window, the first window that is not hidden and sits at normal level is used;
  // windows at any other level are skipped.
  std::shared_ptr<ui::Window> window = application->keyWindow();
  if (!window) {
    for (const auto& candidate : application->windows()) {
      if (!candidate->isHidden() && candidate->windowLevel() == kNormalWindowLevel) {
        window = candidate;
        break;
      }
    }
  }
  if (!window) return nullptr;
  auto top = window->rootViewController();
  if (!top) return nullptr;
  // Follows presentedViewController to the end of the chain; the self-check stops a controller
  // that reports itself as presented from looping forever.
  while (auto presented = top->presentedViewController()) {
    if (presented == top) break;
    top = presented;
  }
  // Order matters: a tab bar that is a navigation controller's visible child is unwrapped too, but
  // a tab bar whose selected tab is a navigation controller yields that navigation controller, not
  // its visible child.
  if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(top)) {
    if (auto visible = navigation->visibleViewController()) top = visible;
  }
  if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(top)) {
    if (auto selected = tabs->selectedViewController()) top = selected;
  }
  return top;
}

}  // namespace

std::shared_ptr<ui::ViewController> KavrelFindTopViewController() {
  auto& mainQueue = kavrel::platform::dispatch::MainQueue::shared();
  if (mainQueue.isMainThread()) return findOnMain();
  std::shared_ptr<ui::ViewController> found;
  // The lambda writes `found` by reference, which relies on sync returning only after the lookup
  // ran on the main thread.
  mainQueue.sync([&found] { found = findOnMain(); });
  return found;
}
