#include <string>

#include "Sources/Tracking/KavrelTrackMacroReplacer.h"
#include "Tests/Fuzz/FuzzSupport.h"

// Tracking URL macro replacement over an ad's URL, with a macro value taken from the same input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\n');
  const std::string_view url = input.substr(0, split);
  const std::string value(split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
  const KavrelTrackMacroReplacer::MacroMap macros = {{"__CLICK_ID__", value}, {"__TS__", "1700000000000"}};
  (void)KavrelTrackMacroReplacer::replaceURL(url);
  (void)KavrelTrackMacroReplacer::replaceURL(url, macros);
  (void)KavrelTrackMacroReplacer::replaceURL(url, int64_t{50}, macros);
  (void)KavrelTrackMacroReplacer::replaceURL(url, macros, "button");
  return 0;
}
