#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

// The demo's app id and app key, read from the property list "KavrelMediaConfig.plist" of its main
// bundle (libplist, through the platform's property-list reader). A missing, unreadable or non-dictionary
// file reads as an empty dictionary; a value that is not a string reads as "". Immutable; any thread.
class KavrelMediaConfig {
 public:
  static constexpr const char* kResourceName = "KavrelMediaConfig";
  static constexpr const char* kResourceType = "plist";

  static std::shared_ptr<const KavrelMediaConfig> loadFromMainBundle();
  // The same from an explicit file; no path (or an unreadable file) gives the empty values.
  static std::shared_ptr<const KavrelMediaConfig> loadFromFile(
      const std::optional<std::filesystem::path>& path);

  // The value of `key` in `values` when it is a string, trimmed of white space and line breaks; else "".
  static std::string stringForKey(const std::string& key, const nlohmann::json& values);
  // Empty, or a placeholder: beginning with "<".
  static bool isMissingValue(const std::string& value);

  const std::string& appId() const { return appId_; }
  const std::string& appKey() const { return appKey_; }

  // "请在 KavrelMediaConfig.plist 填写 AppId、AppKey。" naming the missing keys in that order; nothing when
  // both are present.
  std::optional<std::string> startupValidationMessage() const;

  KavrelMediaConfig(std::string appId, std::string appKey)
      : appId_(std::move(appId)), appKey_(std::move(appKey)) {}

 private:
  std::string appId_;
  std::string appKey_;
};
