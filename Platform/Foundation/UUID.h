#pragma once

#include <string>

namespace kavrel::platform::foundation {

// A fresh random (version 4) UUID as 36 upper-case characters with hyphens, as NSUUID's UUIDString
// writes it, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301". Thread-safe; never fails.
std::string uuidString();

}  // namespace kavrel::platform::foundation
