/*
 * Drives the demo screen the way a tester would, for automated runs. It taps controls through the
 * UI test support, pumps the main queue while it waits, answers the scripted tracking prompt and
 * feeds scripted motion. Each format's run plays the ad through to its end, then judges it by
 * searching the screen's log view for that format's expected lines. Only lines written after the
 * run began count. echoLog can print each new log line as the main queue turns.
 */
#include "Demo/KavrelDemoRobot.h"

#include <algorithm>
#include <sstream>

#include "Demo/ViewController.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/Services/TrackingServices.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/SegmentedControl.h"
#include "Platform/UI/Switch.h"
#include "Platform/UI/TestSupport.h"
#include "Platform/UI/TextView.h"
#include "Platform/UI/Window.h"

namespace ui = kavrel::platform::ui;
namespace services = kavrel::platform::services;
using kavrel::platform::dispatch::MainQueue;

namespace {

// Monotonic milliseconds, the base of every deadline here.
int64_t now() { return kavrel::platform::dispatch::clock().monotonicMs(); }

}  // namespace

KavrelDemoRobot::KavrelDemoRobot(std::shared_ptr<ui::Window> window, std::shared_ptr<ViewController> screen,
                                 std::shared_ptr<services::ScriptedTrackingServices> tracking,
                                 std::shared_ptr<services::ScriptedMotionManager> motion)
    : window_(std::move(window)),
      screen_(std::move(screen)),
      tracking_(std::move(tracking)),
      motion_(std::move(motion)) {}

// Prints any lines not echoed yet.
KavrelDemoRobot::~KavrelDemoRobot() { echoNewLines(); }

std::string KavrelDemoExpectation::description() const {
  std::string text = what + " (a line with ";
  // For "the click" with texts "A" and "B" this yields: the click (a line with "A" or "B").
  for (size_t i = 0; i < texts.size(); ++i) text += (i == 0 ? "\"" : " or \"") + texts[i] + "\"";
  return text + ")";
}

const std::vector<KavrelDemoExpectation>& KavrelDemoRobot::expectations(int index) {
  static const std::vector<std::vector<KavrelDemoExpectation>> all = {
      {{"the load", {"激励视频：加载成功，准备展示"}},
       {"the video start", {"激励视频：开始播放"}},
       {"the show", {"激励视频：展示成功"}},
       {"the click", {"激励视频：发生点击"}},
       {"the video end", {"激励视频：播放完成"}},
       {"the verified reward", {"激励校验通过"}},
       {"the close", {"激励视频：已关闭"}}},
      {{"the load", {"插屏：加载成功，准备展示"}},
       {"the show", {"插屏：展示成功"}},
       {"the click", {"插屏：发生点击"}},
       {"the close", {"插屏：已关闭"}}},
      {{"the load", {"开屏：加载成功，准备展示"}},
       {"the countdown", {"开屏：剩余"}},
       {"the show", {"开屏：展示成功"}},
       {"the click", {"开屏：发生点击"}},
       {"the close", {"开屏：已关闭"}}},
      {{"the load and mount", {"Banner：加载成功并挂载视图"}},
       {"the exposure", {"Banner：产生曝光"}},
       {"the click", {"Banner：发生点击"}}},
      {{"the load and view registration", {"原生自渲染：加载成功并完成视图注册"}},
       {"the exposure", {"原生自渲染：产生曝光"}},
       {"the click", {"原生自渲染：普通区域点击", "原生自渲染：创意区域点击"}}},
      {{"the load", {"原生模板：加载成功，开始渲染模板"}},
       {"the render and mount", {"原生模板：渲染成功并挂载视图"}},
       {"the exposure", {"原生模板：产生曝光"}},
       {"the click", {"原生模板：普通区域点击", "原生模板：创意区域点击"}}}};
  // Index 0 to 5 in button order; any other index throws std::out_of_range.
  return all.at(static_cast<size_t>(index));
}

KavrelDemoFormatResult KavrelDemoRobot::notRun(int index) {
  KavrelDemoFormatResult result{index, {}, {}};
  for (const auto& expectation : expectations(index)) result.missing.push_back(expectation.description());
  return result;
}

void KavrelDemoRobot::echoLog(Print print) {
  print_ = std::move(print);
  // Runs after each main-queue turn.
  echo_ = MainQueue::shared().addTurnObserver([this] { echoNewLines(); });
}

void KavrelDemoRobot::echoNewLines() {
  if (!print_) return;
  const auto lines = logLines();
  // echoed_ counts lines already printed, so each line is printed once.
  for (; echoed_ < lines.size(); ++echoed_) print_(lines[echoed_]);
}

std::vector<std::string> KavrelDemoRobot::logLines() const {
  std::vector<std::string> lines;
  // Re-split from the whole log text on every call.
  std::istringstream in(screen_->logView()->text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool KavrelDemoRobot::logged(const std::string& text, size_t from) const {
  const auto lines = logLines();
  // "a|b": either text.
  std::vector<std::string> choices;
  std::istringstream in(text);
  for (std::string choice; std::getline(in, choice, '|');) choices.push_back(choice);
  // Lines before from belong to earlier runs and are skipped; a match is any substring.
  for (size_t i = from; i < lines.size(); ++i) {
    for (const auto& choice : choices) {
      if (lines[i].find(choice) != std::string::npos) return true;
    }
  }
  return false;
}

bool KavrelDemoRobot::logged(const KavrelDemoExpectation& expectation, size_t from) const {
  for (const auto& text : expectation.texts) {
    if (logged(text, from)) return true;
  }
  return false;
}

bool KavrelDemoRobot::waitFor(const std::function<bool()>& pred, int64_t timeoutMs) {
  // A deadline already passed gives a negative timeout, which is clamped to zero.
  return MainQueue::shared().runUntil(pred, std::max<int64_t>(timeoutMs, 0));
}

void KavrelDemoRobot::scrollIntoView(const std::shared_ptr<ui::View>& view) {
  // Layout first so the frames converted below are current.
  window_->layoutIfNeeded();
  auto scrollView = screen_->scrollView();
  if (view->isDescendantOfView(scrollView.get())) {
    scrollView->scrollRectToVisible(view->convertRectToView(view->bounds(), scrollView.get()));
    window_->layoutIfNeeded();
  }
}

bool KavrelDemoRobot::tap(const std::shared_ptr<ui::View>& view) {
  if (!view) return false;
  // Controls of the screen may sit below the fold: scroll them up first, as a person would.
  scrollIntoView(view);
  auto hit = ui::tap(view);
  // Lets the tap's consequences run before the result is judged and the new lines echoed.
  MainQueue::shared().runUntilIdle();
  echoNewLines();
  // False when something else, such as an overlay, took the touch.
  return hit && (hit == view || hit->isDescendantOfView(view.get()));
}

std::shared_ptr<ui::View> KavrelDemoRobot::visibleView(const std::string& identifier) const {
  for (const auto& view :
       ui::findViews(window_, [&](const ui::View& v) { return v.accessibilityIdentifier() == identifier; })) {
    // Several views may share an identifier; the first effectively visible one wins.
    if (ui::isEffectivelyVisible(view)) return view;
  }
  return nullptr;
}

bool KavrelDemoRobot::startSdk(int64_t timeoutMs) {
  const int64_t deadline = now() + timeoutMs;
  tap(screen_->idfaSwitch());
  tap(screen_->idfaSwitch());
  // Answered authorised only if the scripted prompt appears within a second; otherwise the robot
  // goes on.
  if (waitFor([&] { return tracking_->isPromptShowing(); }, 1000)) {
    tracking_->answerPrompt(services::kTrackingAuthorizationAuthorized);
  }
  waitFor([&] { return logged("ATT 授权结果", 0); }, 1000);
  tap(screen_->shakeSwitch());
  tap(screen_->shakeSwitch());
  tap(screen_->initializeButton());
  auto settled = [&] {
    const auto& status = screen_->statusLabel()->text();
    return status.find("正在启动") == std::string::npos && status.find("未初始化") == std::string::npos;
  };
  // Waits until the status leaves both its starting and not-initialised texts, then reports
  // whatever the screen says.
  waitFor(settled, deadline - now());
  return screen_->isSdkStarted();
}

void KavrelDemoRobot::playFullScreen(const std::string& prefix, size_t from, int64_t deadline) {
  auto ended = [&] {
    // A close, a load failure or a show failure each end the play.
    return logged(prefix + "已关闭", from) || logged(prefix + "加载失败", from) ||
           logged(prefix + "展示失败", from);
  };
  // Gives up when neither the show nor an end is logged by the deadline.
  if (!waitFor([&] { return ended() || logged(prefix + "展示成功", from); }, deadline - now()) || ended())
    return;
  // The call-to-action of either template.
  std::shared_ptr<ui::View> cta;
  waitFor(
      [&] {
        // The assignment inside the predicate keeps the button found on the last check.
        return ended() || (cta = visibleView("kavrel_btn_download")) || (cta = visibleView("kavrel_tv_cta"));
      },
      deadline - now());
  if (cta && tap(cta)) waitFor([&] { return logged(prefix + "发生点击", from); }, 3000);
  // Then close whatever close control shows up first (the template's own or the end card's).
  while (!ended() && now() < deadline) {
    std::shared_ptr<ui::View> close;
    waitFor([&] { return ended() || (close = visibleView("kavrel_iv_close")); }, deadline - now());
    if (close && !ended()) {
      tap(close);
      // Waits at most a second for the end before looking for another close control.
      waitFor(ended, 1000);
    }
  }
}

void KavrelDemoRobot::playSplash(size_t from, int64_t deadline) {
  auto ended = [&] {
    // Any line with the failure text, from any stage, also ends the splash.
    return logged("开屏：已关闭", from) || logged("开屏：用户跳过", from) || logged("失败", from);
  };
  // Shake-to-click listens only after its start delay: shake once the countdown is down to two seconds.
  if (!waitFor([&] { return ended() || logged("开屏：剩余 2 秒", from); }, deadline - now()) || ended())
    return;
  // Up to three shakes, each a resting reading followed 100 ms later by one of 2.5 on the first
  // axis, with 600 ms for the click to register.
  for (int attempt = 0; attempt < 3 && !logged("开屏：发生点击", from) && !ended(); ++attempt) {
    motion_->deliver({0, 0, 1});
    motion_->deliverAfter(100, {2.5, 0, 1});
    waitFor([&] { return logged("开屏：发生点击", from) || ended(); }, 600);
  }
  // Without a sensor answer, the shake area takes a tap as well.
  if (!logged("开屏：发生点击", from) && !ended()) tap(visibleView("kavrel_splash_shake_icon"));
  // Then waits for the close, a skip or a failure.
  waitFor(ended, deadline - now());
}

void KavrelDemoRobot::playEmbedded(const std::string& prefix, size_t from, int64_t deadline) {
  auto container = screen_->adContainer();
  // Load, render, empty-data and default-view failures all end the play.
  auto failed = [&] {
    return logged(prefix + "加载失败", from) || logged(prefix + "渲染失败", from) ||
           logged(prefix + "返回数据为空", from) || logged(prefix + "默认视图创建失败", from);
  };
  // The ad reaches exposure only on screen: bring the container into view while it loads.
  scrollIntoView(container);
  // A view in the container means the ad has mounted.
  if (!waitFor([&] { return failed() || !container->subviews().empty(); }, deadline - now()) || failed())
    return;
  scrollIntoView(container);
  // Exposure needs a second or so on screen; more than this means it will not come.
  waitFor([&] { return failed() || logged(prefix + "产生曝光", from); },
          std::min<int64_t>(15'000, deadline - now()));
  // A person taps the ad's button when it has one, else its picture, else the ad itself.
  std::shared_ptr<ui::View> target;
  for (const char* identifier :
       {"kavrel_native_self_default_cta", "kavrel_banner_cta", "kavrel_banner_image"}) {
    // The first identifier in this order with a visible view wins.
    if (!target) target = visibleView(identifier);
  }
  if (!target && !container->subviews().empty()) target = container->subviews().front();
  if (target && tap(target)) {
    waitFor(
        [&] {
          // The "|" form accepts either click area or the plain click line.
          return logged(prefix + "普通区域点击|" + prefix + "创意区域点击|" + prefix + "发生点击", from);
        },
        3000);
  }
}

KavrelDemoFormatResult KavrelDemoRobot::runFormat(int index, int64_t timeoutMs) {
  const int64_t deadline = now() + timeoutMs;
  // Lines already in the log belong to earlier runs; only later ones count.
  const size_t from = logLines().size();
  // The previous ad's screen leaves with a transition of its own; the screen's buttons are back after it.
  waitFor([&] { return screen_->presentedViewController() == nullptr; }, deadline - now());
  if (index == 1) {
    // The half-screen style, picked on the segmented control.
    auto control = screen_->interstitialModeControl();
    scrollIntoView(control);
    // Tapped at the centre of segment 1 in window coordinates, as a real touch would land.
    const auto segment = control->frameForSegmentAtIndex(1);
    const ui::Point centre{segment.origin.x + segment.size.width / 2,
                           segment.origin.y + segment.size.height / 2};
    ui::tapAt(window_, control->convertPointToView(centre, window_.get()));
    MainQueue::shared().runUntilIdle();
  }
  auto button = screen_->adButtons().at(static_cast<size_t>(index));
  // Retried until the tap reaches the button, for at most 5 s; a button never reached counts as
  // not run, with every expectation missing.
  if (!waitFor([&] { return tap(button); }, std::min<int64_t>(5000, deadline - now()))) return notRun(index);
  switch (index) {
    case 0:
      playFullScreen("激励视频：", from, deadline);
      break;
    case 1:
      playFullScreen("插屏：", from, deadline);
      break;
    case 2:
      playSplash(from, deadline);
      break;
    case 3:
      playEmbedded("Banner：", from, deadline);
      break;
    case 4:
      playEmbedded("原生自渲染：", from, deadline);
      break;
    case 5:
      playEmbedded("原生模板：", from, deadline);
      break;
    default:
      break;
  }
  // Lets callbacks already queued log their lines before the result is judged.
  MainQueue::shared().runUntilIdle();
  KavrelDemoFormatResult result;
  result.index = index;
  for (const auto& expectation : expectations(index))
    (logged(expectation, from) ? result.reached : result.missing).push_back(expectation.description());
  return result;
}
