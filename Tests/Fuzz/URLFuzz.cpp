#include <nlohmann/json.hpp>

#include "Platform/Foundation/URLComponents.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Tests/Fuzz/FuzzSupport.h"

using kavrel::platform::foundation::URLComponents;

// URL parsing, its decoded views and re-serialisation, and the redaction and audit sanitising that put
// outside URLs into log lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = URLComponents::parse(text)) {
    (void)parsed->host();
    (void)parsed->path();
    (void)parsed->query();
    (void)parsed->fragment();
    (void)parsed->percentEncodedQueryItems();
    // What the parser accepted comes back out as a URL it accepts again, unchanged.
    const std::string again = parsed->string();
    const auto reparsed = URLComponents::parse(again);
    KAVREL_FUZZ_CHECK(reparsed.has_value());
    KAVREL_FUZZ_CHECK(reparsed->string() == again);
  }
  const std::string redacted = KavrelLog::redactURL(text);
  KAVREL_FUZZ_CHECK(!kavrel::fuzz::hasLineBreakOrNul(redacted));

  const nlohmann::json params = {{"url", std::string(text)}, {"note", std::string(text)}};
  const nlohmann::json sanitised = KavrelLog::sanitizedAuditDictionary(params);
  KAVREL_FUZZ_CHECK(sanitised.is_object());
  return 0;
}
