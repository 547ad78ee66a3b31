#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::foundation {
class Bundle;
}

namespace kavrel::platform::services {

// The bundles the process has loaded besides the main one (NSBundle's allBundles and
// bundleWithIdentifier:). A headless process loads nothing by itself: the host registers the bundle
// directories it ships (for instance the library's resource bundle, or a directory holding it).
// Registration order is the listing order. Thread-safe; the registry holds the bundles it made.

// Registers the bundle at `path`. Returns false (and registers nothing) when `path` is not a directory;
// registering a path again does nothing and returns true.
bool registerLoadedBundle(const std::filesystem::path& path);
// The registered bundles in registration order.
std::vector<std::shared_ptr<foundation::Bundle>> loadedBundles();
// The first registered bundle whose CFBundleIdentifier is `identifier`, or null.
std::shared_ptr<foundation::Bundle> loadedBundleWithIdentifier(const std::string& identifier);
// The directory of the running executable (where the library's code lives, as it is linked statically).
// Nothing when it can't be told.
std::optional<std::filesystem::path> executableDirectory();

// Forgets every registration. Run by the process resets.
void resetLoadedBundles();

}  // namespace kavrel::platform::services
