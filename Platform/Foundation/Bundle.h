#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace kavrel::platform::foundation {

// NSBundle: a directory with an Info.plist (XML or binary property list, read with libplist) and
// resources. The Info.plist is looked for at the bundle's root, then in Contents/. Localized values of
// the information dictionary come from <region>.lproj/InfoPlist.strings when that file is a property
// list (as the build tools compile it), where the region is CFBundleDevelopmentRegion or "en".
// A Bundle is immutable once made: any thread. It owns its parsed dictionaries.
class Bundle {
 public:
  // The bundle at `path`, or null when `path` is not a directory. A missing or unreadable Info.plist
  // gives an empty information dictionary, as on iOS.
  static std::shared_ptr<Bundle> bundleWithPath(const std::filesystem::path& path);

  // The host's bundle: the directory set with `setMainBundlePath`, else the directory of the running
  // executable. Never null. Made once per path and shared.
  static std::shared_ptr<Bundle> mainBundle();
  // An empty path returns to the executable's directory, as the process resets do.
  static void setMainBundlePath(const std::filesystem::path& path);

  const std::filesystem::path& bundlePath() const { return path_; }
  // The Info.plist as a JSON object: dictionaries, arrays, strings, booleans, integers, reals; data as
  // JSON binary values; dates as ISO 8601 text in UTC. An empty object when there is none.
  const nlohmann::json& infoDictionary() const { return *info_; }
  // The localized value for `key` when there is one, else the information dictionary's value; nothing
  // when the key is absent.
  std::optional<nlohmann::json> objectForInfoDictionaryKey(const std::string& key) const;
  // CFBundleIdentifier when it is a string.
  std::optional<std::string> bundleIdentifier() const;

  // The path of the resource `name`.`type` (type may be empty, or start with "."), looked for at the
  // bundle's root and then in the localized directory; files and directories (nested bundles) both
  // count. Nothing when absent, or when `name` or `type` would leave the bundle ("/" or a ".." part).
  std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                       const std::string& type) const;

  ~Bundle();

 private:
  explicit Bundle(std::filesystem::path path);
  std::filesystem::path localizedDirectory() const;

  std::filesystem::path path_;
  std::unique_ptr<nlohmann::json> info_;
  std::unique_ptr<nlohmann::json> localizedInfo_;
};

}  // namespace kavrel::platform::foundation
