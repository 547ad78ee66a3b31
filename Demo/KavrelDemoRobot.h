#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavrel::platform::services {
class ScriptedMotionManager;
class ScriptedTrackingServices;
}  // namespace kavrel::platform::services
namespace kavrel::platform::ui {
class View;
class Window;
}  // namespace kavrel::platform::ui
class ViewController;

// One thing a format must do to pass, in words ("the click"), and the log texts that show it: a line
// holding any one of them counts.
struct KavrelDemoExpectation {
  std::string what;
  std::vector<std::string> texts;
  // `what` followed by the texts, for a person reading the summary: the click (a line with "a" or "b").
  std::string description() const;
};

// What one format reached: the descriptions of the expectations it met and of those it did not.
struct KavrelDemoFormatResult {
  int index = 0;
  std::vector<std::string> reached;
  std::vector<std::string> missing;
  bool passed() const { return missing.empty(); }
};

// The tester: works the demo screen through its window the way a person would (scrolling controls into
// view and tapping them through hit-testing), answers the tracking prompt and shakes the device through
// the platform doubles, and watches the screen's log to know what happened. It waits by pumping the main
// queue (bounded in real time), never by sleeping. Main thread only; holds what it is given.
class KavrelDemoRobot {
 public:
  using Print = std::function<void(const std::string& text)>;

  KavrelDemoRobot(std::shared_ptr<kavrel::platform::ui::Window> window,
                  std::shared_ptr<ViewController> screen,
                  std::shared_ptr<kavrel::platform::services::ScriptedTrackingServices> tracking,
                  std::shared_ptr<kavrel::platform::services::ScriptedMotionManager> motion);
  ~KavrelDemoRobot();

  // Prints every new log line of the screen (as it reads) after each main-queue turn and each tap, and
  // the last ones when the robot is destroyed, so a line written straight from a tap is not lost.
  void echoLog(Print print);
  // Flips both switches off and on again (answering the prompt with "authorized"), then presses the
  // primary button and waits until the start succeeded or failed. Returns whether the library started.
  bool startSdk(int64_t timeoutMs);
  // Presses the format's button and plays its ad through: taps the call-to-action, shakes or taps the
  // splash, closes what can be closed. At most `timeoutMs` of real time.
  KavrelDemoFormatResult runFormat(int index, int64_t timeoutMs);

  // What each format must write into the log to pass.
  static const std::vector<KavrelDemoExpectation>& expectations(int index);
  // Every expectation of the format as missed: the result of a format that never ran.
  static KavrelDemoFormatResult notRun(int index);

 private:
  bool waitFor(const std::function<bool()>& pred, int64_t timeoutMs);
  void scrollIntoView(const std::shared_ptr<kavrel::platform::ui::View>& view);
  bool tap(const std::shared_ptr<kavrel::platform::ui::View>& view);
  std::shared_ptr<kavrel::platform::ui::View> visibleView(const std::string& identifier) const;
  std::vector<std::string> logLines() const;
  // Whether a line from `from` on holds `text`.
  bool logged(const std::string& text, size_t from) const;
  bool logged(const KavrelDemoExpectation& expectation, size_t from) const;
  void echoNewLines();
  void playFullScreen(const std::string& prefix, size_t from, int64_t deadline);
  void playSplash(size_t from, int64_t deadline);
  void playEmbedded(const std::string& prefix, size_t from, int64_t deadline);

  std::shared_ptr<kavrel::platform::ui::Window> window_;
  std::shared_ptr<ViewController> screen_;
  std::shared_ptr<kavrel::platform::services::ScriptedTrackingServices> tracking_;
  std::shared_ptr<kavrel::platform::services::ScriptedMotionManager> motion_;
  Print print_;
  std::shared_ptr<void> echo_;
  size_t echoed_ = 0;
};
