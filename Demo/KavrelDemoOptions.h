#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The demo program's command line:
//   KavrelDemo [--formats LIST] [--server HOST:PORT --ca FILE] [--ad-server PROGRAM] [--bundle DIR]
// LIST is a comma-separated choice of reward, interstitial, splash, banner, native-self-render and
// native-template (default: every format this build has). Without --server the demo starts the
// reference ad server itself (PROGRAM, by default the one built beside it).
struct KavrelDemoOptions {
  std::vector<int> formats;  // button indexes, in button order
  std::optional<std::string> serverAddress;
  std::optional<std::filesystem::path> caFile;
  std::filesystem::path adServerProgram;
  std::optional<std::filesystem::path> bundle;
  bool help = false;

  // The options of `args` (without the program name); nothing with `error` set on a usage error.
  static std::optional<KavrelDemoOptions> parse(const std::vector<std::string>& args, std::string* error);
  static std::string usage();
  // The command-line name of each button index.
  static const std::vector<std::string>& formatNames();
  // The formats this build has a handler for.
  static std::vector<int> availableFormats();
};
