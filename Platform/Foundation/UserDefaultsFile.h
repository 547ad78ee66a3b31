#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

// The file form of a user-defaults suite; used by UserDefaults only. The file is one JSON object,
// {"format": 1, "values": {key: value}}. JSON can't tell data from text nor hold NaN, so values are
// wrapped where needed: a dictionary becomes {"$dict": {...}}, data {"$data": "<base64>"}, a
// non-finite double {"$double": "nan" | "inf" | "-inf"}. Every JSON object inside "values" is one of
// these wrappers, so a stored dictionary with a key like "$data" can't be mistaken for data.
// Pure functions; thread-safe.
namespace kavrel::platform::foundation::defaults_file {

using Values = std::map<std::string, nlohmann::json>;

// The value as a suite stores it (unsigned numbers above INT64_MAX saturate), or nothing when it can't
// be stored: a string or dictionary key that is not valid UTF-8, or nesting deeper than 256 levels.
std::optional<nlohmann::json> normalize(const nlohmann::json& value);

std::string encode(const Values& values);
// Fills `values` from file text. Returns false when the text is not a suite file at all; entries that
// don't decode are left out and counted in `skipped`.
bool decode(std::string_view text, Values* values, size_t* skipped);

// Writes `text` to a fresh 0600 file beside `path`, flushes it and renames it over `path`, so `path`
// holds either the old or the new content. Returns false with `failure` set when any step fails.
bool replaceAtomically(const std::filesystem::path& path, const std::string& text, std::string* failure);

}  // namespace kavrel::platform::foundation::defaults_file
