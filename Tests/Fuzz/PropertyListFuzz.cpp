#include <nlohmann/json.hpp>

#include "Platform/Foundation/PropertyList.h"
#include "Tests/Fuzz/FuzzSupport.h"

// Bundle property lists: whatever the bytes, reading ends in a dictionary or nothing, and the dictionary
// serialises (its keys and strings are UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto dictionary = kavrel::platform::foundation::propertyListDictionary(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (dictionary) {
    KAVREL_FUZZ_CHECK(dictionary->is_object());
    (void)dictionary->dump();
  }
  return 0;
}
