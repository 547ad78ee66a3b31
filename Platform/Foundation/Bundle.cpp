/*
 * Loads bundles from disk. A Bundle reads its Info.plist and the localized InfoPlist.strings into
 * JSON once, at construction, and answers lookups from those copies and from the filesystem. The
 * main bundle is one shared instance guarded by a process-wide mutex. It is made lazily from the
 * configured path or the executable's directory, and dropped whenever the path is set again,
 * including by a registered process reset.
 */
#include "Platform/Foundation/Bundle.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Bundle";
constexpr uintmax_t kMaxPlistBytes = 16 * 1024 * 1024;

// The property list at `path` as JSON, or an empty object when there is none or it isn't a dictionary.
json readPlistDictionary(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return json::object();
  const auto fileSize = fs::file_size(path, ec);
  // A failed size query, an empty file or one over 16 MiB all give the empty dictionary with a log
  // entry, so no large buffer is allocated.
  if (ec || fileSize == 0 || fileSize > kMaxPlistBytes) {
    platformLog(5, kTag, "ignored " + path.string() + ": unreadable, empty or too large");
    return json::object();
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(fileSize), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The file may have shrunk since it was measured, so only the bytes actually read are parsed.
  const auto size = static_cast<size_t>(in.gcount());
  if (size == 0) return json::object();
  auto dictionary = propertyListDictionary(std::string_view(bytes.data(), size));
  if (!dictionary) {
    platformLog(5, kTag, "ignored " + path.string() + ": not a readable property list dictionary");
    return json::object();
  }
  return std::move(*dictionary);
}

bool isSafeComponent(const std::string& part) {
  // Rejects what could leave the bundle directory when appended as a path part: a separator, an
  // embedded NUL, or "..".
  return part.find('/') == std::string::npos && part.find('\0') == std::string::npos && part != "..";
}

struct MainBundleState {
  std::mutex mutex;
  fs::path configuredPath;
  std::shared_ptr<Bundle> bundle;
};

MainBundleState& mainBundleState() {
  // Allocated once and never freed, so the state stays usable from exit-time code; the first use
  // also registers a reset that clears the configured path.
  static MainBundleState* const state = [] {
    registerProcessReset([] { Bundle::setMainBundlePath({}); });
    return new MainBundleState();
  }();
  return *state;
}

fs::path executableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // When /proc/self/exe can't be read, the working directory is used instead.
  return ec ? fs::current_path(ec) : exe.parent_path();
}

}  // namespace

Bundle::Bundle(fs::path path) : path_(std::move(path)) {
  fs::path plist = path_ / "Info.plist";
  std::error_code ec;
  if (!fs::is_regular_file(plist, ec)) plist = path_ / "Contents" / "Info.plist";
  // Order matters: localizedDirectory reads CFBundleDevelopmentRegion from info_, so info_ must be
  // filled before the localized strings are loaded.
  info_ = std::make_unique<json>(readPlistDictionary(plist));
  localizedInfo_ = std::make_unique<json>(readPlistDictionary(localizedDirectory() / "InfoPlist.strings"));
}

Bundle::~Bundle() = default;

std::shared_ptr<Bundle> Bundle::bundleWithPath(const fs::path& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) return nullptr;
  return std::shared_ptr<Bundle>(new Bundle(path));
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  MainBundleState& state = mainBundleState();
  std::lock_guard lock(state.mutex);
  if (!state.bundle) {
    const fs::path path = state.configuredPath.empty() ? executableDirectory() : state.configuredPath;
    state.bundle = std::shared_ptr<Bundle>(new Bundle(path));
  }
  return state.bundle;
}

void Bundle::setMainBundlePath(const fs::path& path) {
  MainBundleState& state = mainBundleState();
  // Declared before the lock, so it is destroyed after the lock: the old bundle is released only
  // once the mutex is unlocked, and its destructor never runs under it.
  std::shared_ptr<Bundle> previous;
  std::lock_guard lock(state.mutex);
  state.configuredPath = path;
  // The next mainBundle call finds no bundle and builds one from the new path.
  previous.swap(state.bundle);
}

fs::path Bundle::localizedDirectory() const {
  const auto region = info_->find("CFBundleDevelopmentRegion");
  std::string name = region != info_->end() && region->is_string() ? region->get<std::string>() : "en";
  // A missing, non-string, empty or unsafe region falls back to "en", so the directory always
  // stays inside the bundle.
  if (name.empty() || !isSafeComponent(name)) name = "en";
  return path_ / (name + ".lproj");
}

std::optional<json> Bundle::objectForInfoDictionaryKey(const std::string& key) const {
  // A localized value wins over the plain Info.plist value for the same key.
  if (const auto it = localizedInfo_->find(key); it != localizedInfo_->end()) return *it;
  if (const auto it = info_->find(key); it != info_->end()) return *it;
  return std::nullopt;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
  const auto it = info_->find("CFBundleIdentifier");
  if (it == info_->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& type) const {
  // A type of ".png" and one of "png" name the same file; name "icon" with an empty type looks for
  // plain "icon".
  const std::string extension = !type.empty() && type[0] == '.' ? type.substr(1) : type;
  const std::string file = extension.empty() ? name : name + "." + extension;
  if (name.empty() || file == "." || !isSafeComponent(name) || !isSafeComponent(extension)) {
    return std::nullopt;
  }
  std::error_code ec;
  for (const fs::path& dir : {path_, localizedDirectory()}) {
    const fs::path candidate = dir / file;
    // A filesystem error counts as absent, so the search moves on to the next directory.
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace kavrel::platform::foundation
