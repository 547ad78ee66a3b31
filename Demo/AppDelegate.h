#pragma once

#include <string>

// What a connecting scene session is configured with: the configuration's name and the session's role.
struct KavrelDemoSceneConfiguration {
  std::string name;
  std::string role;
};

// The demo application's delegate: the launch always succeeds, every connecting scene session uses the
// "Default Configuration", and discarded sessions need no clean-up. Main thread only.
class AppDelegate {
 public:
  bool didFinishLaunching() { return true; }
  KavrelDemoSceneConfiguration configurationForConnectingSceneSession(const std::string& role) const {
    return {"Default Configuration", role};
  }
  void didDiscardSceneSessions() {}
};
