// KavrelDemo: the demonstration application, run headless. It starts the reference ad server on loopback
// (unless told to use another server), brings up the demo screen in a window, and lets the tester robot
// press its buttons in order, printing the screen's log as it goes and a summary per format at the end.
// Exit status: 0 when every chosen format reached its expected callbacks, 1 otherwise, 2 on a usage error.

#include <KavrelAdSDK/KavrelSdk.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Demo/AppDelegate.h"
#include "Demo/KavrelDemoAdServer.h"
#include "Demo/KavrelDemoOptions.h"
#include "Demo/KavrelDemoRobot.h"
#include "Demo/KavrelDemoSignals.h"
#include "Demo/KavrelMediaConfig.h"
#include "Demo/SceneDelegate.h"
#include "Demo/ViewController.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Services/MotionManager.h"
#include "Platform/Services/TrackingServices.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

namespace ui = kavrel::platform::ui;
namespace services = kavrel::platform::services;
namespace foundation = kavrel::platform::foundation;

namespace {

constexpr int64_t kStartTimeoutMs = 30'000;
constexpr int64_t kFormatTimeoutMs = 60'000;

// The demo's slot ids, answered by the reference server with the fixture ad of their format.
const std::vector<std::pair<std::string, std::string>>& slotAliases() {
  static const std::vector<std::pair<std::string, std::string>> aliases = {
      {KavrelDemoFormats()[0].slotId, "fixture_reward_video"},
      {KavrelDemoFormats()[1].slotId, "fixture_interstitial"},
      {KavrelDemoFormats()[2].slotId, "fixture_splash"},
      {KavrelDemoFormats()[3].slotId, "fixture_banner"},
      {KavrelDemoFormats()[4].slotId, "fixture_native_self_render"},
      {KavrelDemoFormats()[5].slotId, "fixture_native_template"},
  };
  return aliases;
}

void printLine(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The run with its own data root (user defaults, storage and keychain start empty every time).
int runDemo(const KavrelDemoOptions& options, const std::filesystem::path& dataRoot) {
  foundation::Paths::setDataRoot(dataRoot);
  if (options.bundle) foundation::Bundle::setMainBundlePath(*options.bundle);

  KavrelDemoAdServer server;
  if (options.serverAddress) {
    KavrelDemoPointLibraryAt(*options.serverAddress, options.caFile->string());
  } else {
    auto config = KavrelMediaConfig::loadFromMainBundle();
    if (auto message = config->startupValidationMessage()) {
      std::fprintf(stderr, "KavrelDemo: %s\n", message->c_str());
      return 1;
    }
    std::string error;
    if (!server.start(options.adServerProgram, dataRoot / "ad-server", config->appId(), config->appKey(),
                      slotAliases(), 30'000, &error)) {
      std::fprintf(stderr, "KavrelDemo: %s\n", error.c_str());
      return 1;
    }
    printLine("reference ad server on 127.0.0.1:" + std::to_string(server.port()));
    KavrelDemoPointLibraryAt("127.0.0.1:" + std::to_string(server.port()), server.caFile());
  }

  // The device: a tracking prompt the robot answers, an advertising id, an accelerometer it shakes.
  auto tracking = std::make_shared<services::ScriptedTrackingServices>(
      services::kTrackingAuthorizationNotDetermined, foundation::uuidString());
  services::setTrackingAuthorizationManager(tracking);
  services::setAdvertisingIdentifierManager(tracking);
  auto motion = std::make_shared<services::ScriptedMotionManager>(true);
  services::setMotionManagerFactory([motion] { return motion; });

  AppDelegate app;
  if (!app.didFinishLaunching()) return 1;
  SceneDelegate scene;
  auto screen = ViewController::create();
  auto window = ui::Window::create();
  window->setRootViewController(ui::NavigationController::create(screen));
  window->makeKeyAndVisible();
  scene.setWindow(window);

  std::vector<KavrelDemoFormatResult> results;
  bool started = false;
  {
    KavrelDemoRobot robot(window, screen, tracking, motion);
    robot.echoLog(printLine);
    started = robot.startSdk(kStartTimeoutMs);
    for (int index : options.formats) {
      if (started) {
        results.push_back(robot.runFormat(index, kFormatTimeoutMs));
      } else {
        results.push_back(KavrelDemoRobot::notRun(index));
      }
    }
  }

  printLine("");
  printLine(std::string("summary: SDK ") + (started ? "started" : "did not start"));
  bool passed = started;
  for (const auto& result : results) {
    const size_t expected = KavrelDemoRobot::expectations(result.index).size();
    std::string line = "  " + KavrelDemoOptions::formatNames()[static_cast<size_t>(result.index)] + ": " +
                       (result.passed() ? "passed" : "FAILED") + " (" +
                       std::to_string(result.reached.size()) + "/" + std::to_string(expected) + " callbacks)";
    for (size_t i = 0; i < result.missing.size(); ++i)
      line += (i == 0 ? "; missing " : ", ") + result.missing[i];
    printLine(line);
    passed = passed && result.passed();
  }
  for (size_t i = 0; i < KavrelDemoOptions::formatNames().size(); ++i) {
    const auto available = KavrelDemoOptions::availableFormats();
    if (std::find(available.begin(), available.end(), static_cast<int>(i)) == available.end()) {
      printLine("  " + KavrelDemoOptions::formatNames()[i] + ": not in this build");
    }
  }

  scene.setWindow(nullptr);
  window->setRootViewController(nullptr);
  window->setHidden(true);
  window.reset();
  screen.reset();
  KavrelSdk::sharedInstance()->destroy();
  server.stop();
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  KavrelDemoHandleTerminationSignals();
  std::string error;
  auto options = KavrelDemoOptions::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "KavrelDemo: %s\n%s", error.c_str(), KavrelDemoOptions::usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(KavrelDemoOptions::usage().c_str(), stdout);
    return 0;
  }
  if (options->caFile) {
    // A CA file that cannot be read would only show later as a failed TLS handshake, at every load; so
    // would a directory, which opens for reading all the same.
    int problem = 0;
    const int ca = ::open(options->caFile->c_str(), O_RDONLY | O_CLOEXEC);
    if (ca < 0) {
      problem = errno;
    } else {
      struct stat info {};
      if (::fstat(ca, &info) == 0 && S_ISDIR(info.st_mode)) problem = EISDIR;
      ::close(ca);
    }
    if (problem != 0) {
      std::fprintf(stderr, "KavrelDemo: cannot read the CA file %s: %s\n", options->caFile->c_str(),
                   std::strerror(problem));
      return 2;
    }
  }
  std::string root = (std::filesystem::temp_directory_path() / "kavrel-demo-XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    std::perror("KavrelDemo: mkdtemp");
    return 1;
  }
  KavrelDemoSetTemporaryFolder(root);
  const int status = runDemo(*options, root);
  KavrelDemoRemoveTemporaryFolder();
  return status;
}
