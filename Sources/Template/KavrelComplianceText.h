#pragma once

#include <string_view>

#include "Platform/Foundation/Strings.h"

// A compliance string "has text" when something is left after trimming white space and line breaks.
inline bool KavrelComplianceHasText(std::string_view text) {
  return !kavrel::platform::foundation::trimWhitespaceAndNewlines(text).empty();
}
