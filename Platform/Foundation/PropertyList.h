#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace kavrel::platform::foundation {

// Reads an XML or binary property list (libplist) whose root is a dictionary and returns it as JSON:
// dictionaries, arrays, strings, booleans, integers, reals; data as JSON binary values; dates as ISO 8601
// text in UTC. Keys and strings that aren't UTF-8 are dropped or emptied. Nothing when `bytes` is no
// property list, its root is no dictionary, or the file is damaged in a way libplist can't be trusted
// with (a binary dictionary key holding U+0000, which libplist's key getter aborts on). Any thread.
std::optional<nlohmann::json> propertyListDictionary(std::string_view bytes);

}  // namespace kavrel::platform::foundation
