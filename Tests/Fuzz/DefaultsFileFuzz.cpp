#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaultsFile.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace file = kavrel::platform::foundation::defaults_file;

namespace {

// Equality that holds for NaN too: a stored NaN must come back as NaN.
bool same(const nlohmann::json& a, const nlohmann::json& b) { return a.dump() == b.dump(); }

bool same(const file::Values& a, const file::Values& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || !same(i->second, j->second)) return false;
  }
  return true;
}

}  // namespace

// Preference files: what decodes survives a write and a read unchanged, and is what a suite stores.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  file::Values values;
  size_t skipped = 0;
  if (!file::decode(std::string_view(reinterpret_cast<const char*>(data), size), &values, &skipped)) return 0;
  for (const auto& [key, value] : values) {
    const auto normalized = file::normalize(value);
    KAVREL_FUZZ_CHECK(normalized.has_value());
    KAVREL_FUZZ_CHECK(same(*normalized, value));
  }
  file::Values again;
  size_t skippedAgain = 0;
  KAVREL_FUZZ_CHECK(file::decode(file::encode(values), &again, &skippedAgain));
  KAVREL_FUZZ_CHECK(skippedAgain == 0);
  KAVREL_FUZZ_CHECK(same(again, values));
  return 0;
}
