/*
 * Reads the demo's app id and app key and tells the start screen which of them is still unset.
 * loadFromMainBundle finds the file through the bundle and hands its path to loadFromFile.
 * loadFromFile reads the whole file, parses it as a property-list dictionary and takes both keys
 * through stringForKey. startupValidationMessage applies isMissingValue to the stored values.
 */
#include "Demo/KavrelMediaConfig.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

std::shared_ptr<const KavrelMediaConfig> KavrelMediaConfig::loadFromMainBundle() {
  return loadFromFile(foundation::Bundle::mainBundle()->pathForResource(kResourceName, kResourceType));
}

std::shared_ptr<const KavrelMediaConfig> KavrelMediaConfig::loadFromFile(
    const std::optional<std::filesystem::path>& path) {
  nlohmann::json values = nlohmann::json::object();
  if (path) {
    std::ifstream in(*path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that failed to open sets only failbit, so it keeps the empty dictionary; a file that
    // is not a dictionary keeps it through value_or.
    if (in.good() || in.eof()) values = foundation::propertyListDictionary(bytes).value_or(values);
  }
  return std::make_shared<const KavrelMediaConfig>(stringForKey("AppId", values),
                                                   stringForKey("AppKey", values));
}

std::string KavrelMediaConfig::stringForKey(const std::string& key, const nlohmann::json& values) {
  // A non-object gives "" for every key rather than throwing on find.
  if (!values.is_object()) return "";
  auto it = values.find(key);
  if (it == values.end() || !it->is_string()) return "";
  return foundation::trimWhitespaceAndNewlines(it->get_ref<const std::string&>());
}

// An unedited placeholder such as "<AppId>" counts as missing, the same as "".
bool KavrelMediaConfig::isMissingValue(const std::string& value) { return value.empty() || value[0] == '<'; }

std::optional<std::string> KavrelMediaConfig::startupValidationMessage() const {
  std::vector<std::string> missing;
  if (isMissingValue(appId_)) missing.emplace_back("AppId");
  if (isMissingValue(appKey_)) missing.emplace_back("AppKey");
  if (missing.empty()) return std::nullopt;
  std::string keys;
  // Joins with "、": both missing gives "AppId、AppKey", only the key gives "AppKey".
  for (const auto& name : missing) keys += (keys.empty() ? "" : "、") + name;
  return foundation::stringWithFormat("请在 KavrelMediaConfig.plist 填写 %@。", keys);
}
