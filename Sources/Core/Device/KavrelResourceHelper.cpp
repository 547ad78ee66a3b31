/*
 * Locates the library's resource bundle, resolves files and images inside it, and searches view
 * trees by accessibility identifier. resourceBundle tries a loaded bundle by identifier, then
 * resourceBundleNamed in the code bundle, the main bundle and each loaded bundle.
 * resourceURLForName and imageNamed use it when given no bundle. Found file paths go into one
 * process-wide map behind its own mutex, which resetCache and the process reset empty.
 */
#include "Sources/Core/Device/KavrelResourceHelper.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Services/LoadedBundles.h"
#include "Platform/UI/Image.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace fs = std::filesystem;
namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
namespace ui = kavrel::platform::ui;

namespace {

constexpr const char* kSubTag = "ResourceHelper";

struct UrlCache {
  std::mutex mutex;
  std::map<std::string, fs::path> urls;
};

UrlCache& urlCache() {
  // Created once and never deleted, so it stays usable during static destruction. The reset hook
  // is registered in the same one-time step, so it is registered once.
  static UrlCache* cache = [] {
    auto* created = new UrlCache();
    foundation::registerProcessReset([] { KavrelResourceHelper::resetCache(); });
    return created;
  }();
  return *cache;
}

void warn(const std::string& message) {
  if (KavrelLogger::isDebugMode()) KavrelLog::w(kSubTag, message);
}

// Names and subdirectories are data: none may climb out of the bundle or name an absolute place.
bool staysInside(const fs::path& relative) {
  // "/tmp", "../x" and "a/../b" fail, while "images" and "icons/x.png" pass. Each element is
  // compared whole, so "..x" passes.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return false;
  for (const auto& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

std::shared_ptr<foundation::Bundle> codeBundle() {
  auto dir = services::executableDirectory();
  return dir ? foundation::Bundle::bundleWithPath(*dir) : nullptr;
}

bool samePath(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // Equivalence needs both paths to exist. When it fails or reports an error, the normalised forms
  // are compared, so "a/./b" matches "a/b".
  return fs::equivalent(a, b, ec) || a.lexically_normal() == b.lexically_normal();
}

std::string shortTypeName(const std::type_info& type) {
  int status = 0;
  // On failure the raw name is kept, and free accepts the null returned then. The namespace is
  // dropped, so "kavrel::ui::Label" becomes "Label".
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled != nullptr) ? demangled : type.name();
  std::free(demangled);
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

std::shared_ptr<foundation::Bundle> KavrelResourceHelper::resourceBundle() {
  if (auto byIdentifier = services::loadedBundleWithIdentifier(kResourceBundleIdentifier))
    return byIdentifier;
  auto code = codeBundle();
  if (code) {
    if (auto inCode = resourceBundleNamed(kResourceBundleName, code)) return inCode;
  }
  auto main = foundation::Bundle::mainBundle();
  // Skipped when the main bundle is the code bundle already searched above.
  if (main && (!code || !samePath(main->bundlePath(), code->bundlePath()))) {
    if (auto inMain = resourceBundleNamed(kResourceBundleName, main)) return inMain;
  }
  // Loaded bundles and frameworks are one list here: the host registers both the same way.
  for (const auto& loaded : services::loadedBundles()) {
    if (auto inLoaded = resourceBundleNamed(kResourceBundleName, loaded)) return inLoaded;
  }
  return nullptr;
}

std::shared_ptr<foundation::Bundle> KavrelResourceHelper::resourceBundleNamed(
    const std::string& name, const std::shared_ptr<Bundle>& bundle) {
  if (name.empty()) return nullptr;
  auto container = bundle ? bundle : codeBundle();
  if (!container) return nullptr;
  auto path = container->pathForResource(name, "bundle");
  // The name is tried as given first. Only on a miss does a ".bundle" name retry with its stem, so
  // "KavrelAdSDK.bundle" is looked up as "KavrelAdSDK" of type "bundle".
  if (!path) {
    const fs::path asPath(name);
    if (asPath.extension() == ".bundle") path = container->pathForResource(asPath.stem().string(), "bundle");
  }
  if (!path) return nullptr;
  return foundation::Bundle::bundleWithPath(*path);
}

std::optional<fs::path> KavrelResourceHelper::resourceURLForName(const std::string& name,
                                                                 const std::string& type,
                                                                 const std::string& extension,
                                                                 const std::shared_ptr<Bundle>& bundle) {
  if (name.empty()) return std::nullopt;
  auto target = bundle ? bundle : resourceBundle();
  if (!target) return std::nullopt;
  // The bundle path is part of the key, so the same name in two bundles is cached separately.
  const std::string key =
      foundation::stringWithFormat("%@:%@:%@:%@", target->bundlePath().string(), type, extension, name);
  auto& cache = urlCache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.urls.find(key); it != cache.urls.end()) return it->second;
  }

  std::optional<fs::path> found;
  const std::string fileName = extension.empty() ? name : name + "." + extension;
  // The subdirectory is tried only for a non-empty type that stays inside and a file name that is
  // a single element. For example, name "close", extension "png" and type "images" give
  // <bundle>/images/close.png.
  if (!type.empty() && staysInside(fs::path(type)) && staysInside(fs::path(fileName)) &&
      fs::path(fileName).has_filename() && fileName.find('/') == std::string::npos) {
    const fs::path candidate = target->bundlePath() / type / fileName;
    std::error_code ec;
    // An error from exists counts as absent, and the top-level lookup runs next.
    if (fs::exists(candidate, ec)) found = candidate;
  }
  if (!found) found = target->pathForResource(name, extension);
  if (!found) {
    warn(foundation::stringWithFormat("Resource not found: name=%@, type=%@, extension=%@", name, type,
                                      extension));
    return std::nullopt;
  }
  // The search ran unlocked, so two callers missing at once may both search, and the later store
  // wins.
  std::lock_guard lock(cache.mutex);
  cache.urls[key] = *found;
  return found;
}

std::shared_ptr<const ui::Image> KavrelResourceHelper::imageNamed(const std::string& name,
                                                                  const std::shared_ptr<Bundle>& bundle) {
  if (name.empty()) return nullptr;
  auto target = bundle ? bundle : resourceBundle();
  if (!target) return nullptr;
  // Only a bare name without a slash goes to the named-image lookup. Any other name skips to the
  // png file, which is loaded from its own directory.
  if (name.find('/') == std::string::npos && staysInside(fs::path(name))) {
    if (auto named = ui::Image::imageNamed(name, target->bundlePath())) return named;
  }
  if (auto file = target->pathForResource(name, "png")) {
    if (auto image = ui::Image::imageNamed(file->filename().string(), file->parent_path())) return image;
  }
  warn(foundation::stringWithFormat("Image not found: name=%@", name));
  return nullptr;
}

std::shared_ptr<ui::View> KavrelResourceHelper::findViewByAccessibilityIdentifier(
    const std::string& identifier, const std::shared_ptr<View>& root) {
  // Recursion is as deep as the view tree below root.
  if (identifier.empty() || !root) return nullptr;
  if (root->accessibilityIdentifier() == identifier) return root;
  for (const auto& child : root->subviews()) {
    if (auto hit = findViewByAccessibilityIdentifier(identifier, child)) return hit;
  }
  return nullptr;
}

void KavrelResourceHelper::warnViewTypeMismatch(const std::type_info& expected, const View& actual) {
  warn(foundation::stringWithFormat("View type mismatch: expected=%@, actual=%@", shortTypeName(expected),
                                    actual.className()));
}

void KavrelResourceHelper::resetCache() {
  auto& cache = urlCache();
  std::lock_guard lock(cache.mutex);
  cache.urls.clear();
}
