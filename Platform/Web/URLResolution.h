#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel::platform::web {

// Resolves `reference` (a Location header, a link) against the absolute URL `base` by RFC 3986 section
// 5.2: dot segments removed, the reference's fragment kept. Returns nothing when either text is outside
// the URL grammar (see foundation::URLComponents) or `base` has no scheme; an absolute reference comes
// back with its dot segments removed whatever the base. Pure; any thread.
std::optional<std::string> resolveURL(std::string_view base, std::string_view reference);

}  // namespace kavrel::platform::web
