/*
 * Keeps the process-wide default CA file and connect-to map behind one mutex. Setters replace a
 * whole value and getters return copies, so a new session reads values no other thread changes
 * while it merges them.
 */
#include "Platform/Net/URLSessionConfiguration.h"

#include <mutex>

namespace kavrel::platform::net {
namespace {
struct Defaults {
  std::mutex mutex;
  std::string extraTrustedCAFile;
  std::map<std::string, std::string> connectTo;
};
Defaults& defaults() {
  static Defaults* d = new Defaults();  // leaked: sessions may be made while the process exits
  return *d;
}
}  // namespace

void setDefaultExtraTrustedCAFile(std::string path) {
  std::lock_guard lock(defaults().mutex);
  // A path set here affects only sessions made afterwards; existing ones copied theirs at
  // construction.
  defaults().extraTrustedCAFile = std::move(path);
}

std::string defaultExtraTrustedCAFile() {
  std::lock_guard lock(defaults().mutex);
  return defaults().extraTrustedCAFile;
}

void setDefaultConnectTo(std::map<std::string, std::string> connectTo) {
  std::lock_guard lock(defaults().mutex);
  defaults().connectTo = std::move(connectTo);
}

// Returns a copy, so withProcessDefaults can merge session entries into it without holding the
// lock.
std::map<std::string, std::string> defaultConnectTo() {
  std::lock_guard lock(defaults().mutex);
  return defaults().connectTo;
}

}  // namespace kavrel::platform::net
