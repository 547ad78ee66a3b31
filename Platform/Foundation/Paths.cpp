/*
 * Resolves the data root from a host-set override, then the KAVREL_HOME variable, then the temp
 * directory. The container subdirectories are derived from it on each call, so a later setDataRoot
 * moves all of them.
 */
#include "Platform/Foundation/Paths.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>

namespace kavrel::platform::foundation {
namespace fs = std::filesystem;
namespace {
std::mutex& pathsMutex() {
  static std::mutex m;
  return m;
}
std::optional<fs::path>& configuredRoot() {
  static std::optional<fs::path> root;
  return root;
}
}  // namespace

fs::path Paths::dataRoot() {
  {
    std::lock_guard lock(pathsMutex());
    // Only the override is read under the lock; the environment and the file system are consulted
    // unlocked.
    if (configuredRoot()) return *configuredRoot();
  }
  if (const char* home = std::getenv("KAVREL_HOME"); home != nullptr && *home != '\0') return fs::path(home);
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // If the temp directory can't be found, "/tmp" is used, giving "/tmp/kavrel-home".
  if (ec) temp = "/tmp";
  return temp / "kavrel-home";
}

void Paths::setDataRoot(const fs::path& root) {
  std::lock_guard lock(pathsMutex());
  if (root.empty()) {
    configuredRoot().reset();
  } else {
    configuredRoot() = root;
  }
}

fs::path Paths::applicationSupport() { return dataRoot() / "Library" / "Application Support"; }
fs::path Paths::caches() { return dataRoot() / "Library" / "Caches"; }
fs::path Paths::preferences() { return dataRoot() / "Library" / "Preferences"; }
fs::path Paths::tmp() { return dataRoot() / "tmp"; }

bool Paths::ensureDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::create_directories(dir, ec);
  if (ec) return false;
  // Only the leaf gets mode 0700. An existing directory, returned early above, keeps its mode. A
  // failure here is not reported; the result rests on the final directory check.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return fs::is_directory(dir, ec);
}

}  // namespace kavrel::platform::foundation
