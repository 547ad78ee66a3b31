/*
 * Keeps a process-wide list of bundles the host registered, deduplicated by normalized path and
 * kept in registration order. The registry is never deleted, and the reset hook empties it through
 * resetLoadedBundles. Lookups copy the list under the lock and search the copy without it.
 */
#include "Platform/Services/LoadedBundles.h"

#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessReset.h"

namespace kavrel::platform::services {
namespace fs = std::filesystem;
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<foundation::Bundle>> bundles;
};

Registry& registry() {
  static Registry* r = [] {
    auto* created = new Registry();
    foundation::registerProcessReset([] { resetLoadedBundles(); });
    return created;
  }();
  return *r;
}

// weakly_canonical resolves symlinks and dot segments for the existing part of the path; on error
// only lexical normalization is applied.
fs::path normalized(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

}  // namespace

bool registerLoadedBundle(const fs::path& path) {
  const fs::path key = normalized(path);
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Existing entries are re-normalized for each comparison.
  for (const auto& bundle : r.bundles) {
    if (normalized(bundle->bundlePath()) == key) return true;
  }
  // The bundle is made from the normalized path; a null result registers nothing.
  auto bundle = foundation::Bundle::bundleWithPath(key);
  if (!bundle) return false;
  r.bundles.push_back(std::move(bundle));
  return true;
}

std::vector<std::shared_ptr<foundation::Bundle>> loadedBundles() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.bundles;
}

// Searches a copy of the list; the first match in registration order wins.
std::shared_ptr<foundation::Bundle> loadedBundleWithIdentifier(const std::string& identifier) {
  for (const auto& bundle : loadedBundles()) {
    if (bundle->bundleIdentifier() == identifier) return bundle;
  }
  return nullptr;
}

std::optional<fs::path> executableDirectory() {
  std::error_code ec;
  // Reads the /proc link to the running executable; a failure or empty result gives nothing.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

void resetLoadedBundles() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.bundles.clear();
}

}  // namespace kavrel::platform::services
