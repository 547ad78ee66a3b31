/*
 * Parses the demo's command line into the options struct, checking each option's value as it is
 * read and the server and CA pairing at the end. Format names map to button indexes by their
 * position in formatNames, and only indexes listed in availableFormats are accepted.
 */
#include "Demo/KavrelDemoOptions.h"

#include <algorithm>
#include <string>

#ifndef KAVREL_DEMO_AD_SERVER_PATH
// A build may define the server path; otherwise the bare name is used, which posix_spawn takes
// relative to the working directory rather than searching PATH.
#define KAVREL_DEMO_AD_SERVER_PATH "kavrel-ad-server"
#endif

const std::vector<std::string>& KavrelDemoOptions::formatNames() {
  static const std::vector<std::string> names = {"reward", "interstitial",       "splash",
                                                 "banner", "native-self-render", "native-template"};
  return names;
}

std::vector<int> KavrelDemoOptions::availableFormats() { return {0, 1, 2, 3, 4, 5}; }

std::string KavrelDemoOptions::usage() {
  std::string names;
  for (const auto& name : formatNames()) names += (names.empty() ? "" : ",") + name;
  return "usage: KavrelDemo [--formats LIST] [--server HOST:PORT --ca FILE] [--ad-server PROGRAM] [--bundle "
         "DIR]\n"
         "  LIST: comma-separated, from " +
         names + "\n";
}

std::optional<KavrelDemoOptions> KavrelDemoOptions::parse(const std::vector<std::string>& args,
                                                          std::string* error) {
  KavrelDemoOptions options;
  options.adServerProgram = KAVREL_DEMO_AD_SERVER_PATH;
  auto fail = [&](std::string message) -> std::optional<KavrelDemoOptions> {
    *error = std::move(message);
    return std::nullopt;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Help only sets the flag; later options are still parsed and checked.
      options.help = true;
      continue;
    }
    if (arg != "--formats" && arg != "--server" && arg != "--ca" && arg != "--ad-server" &&
        arg != "--bundle") {
      return fail("unknown option " + arg);
    }
    // The next argument is always taken as the value, even one starting with "--"; an empty one is
    // rejected.
    if (i + 1 >= args.size() || args[i + 1].empty()) return fail(arg + " needs a value");
    const std::string& value = args[++i];
    if (arg == "--formats") {
      // Split by hand: a getline loop would drop an empty last entry ("reward,") without a word.
      size_t entry = 0;
      // The loop runs once past the last comma, so "reward," fails at entry 2 and an empty list
      // fails at entry 1.
      for (size_t start = 0; start <= value.size(); ++entry) {
        const size_t comma = std::min(value.find(',', start), value.size());
        const std::string name = value.substr(start, comma - start);
        start = comma + 1;
        if (name.empty()) {
          return fail("--formats " + value + ": entry " + std::to_string(entry + 1) + " is empty");
        }
        const auto& names = formatNames();
        auto it = std::find(names.begin(), names.end(), name);
        if (it == names.end()) return fail("unknown format " + name);
        const int index = static_cast<int>(it - names.begin());
        const auto available = availableFormats();
        if (std::find(available.begin(), available.end(), index) == available.end()) {
          return fail("this build has no " + name + " format");
        }
        // Duplicates are dropped and the list is sorted afterwards, so "banner,reward,banner"
        // gives {0, 3}.
        if (std::find(options.formats.begin(), options.formats.end(), index) == options.formats.end()) {
          options.formats.push_back(index);
        }
      }
      std::sort(options.formats.begin(), options.formats.end());
    } else if (arg == "--server") {
      const auto colon = value.rfind(':');
      // Only the last colon counts: "[::1]:8080" passes, while "host:" and ":8080" fail; the port
      // is not checked for digits.
      if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
        return fail("--server wants HOST:PORT");
      options.serverAddress = value;
    } else if (arg == "--ca") {
      options.caFile = value;
    } else if (arg == "--ad-server") {
      options.adServerProgram = value;
    } else {
      options.bundle = value;
    }
  }
  if (options.serverAddress.has_value() != options.caFile.has_value())
    return fail("--server and --ca go together");
  // Reached only when --formats was absent, since an explicit list either fails or holds at least
  // one entry.
  if (options.formats.empty()) options.formats = availableFormats();
  return options;
}
