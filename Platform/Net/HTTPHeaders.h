#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kavrel::platform::net {

// Orders header names without regard to ASCII case, so that a map keyed with it finds "content-type"
// under "Content-Type" (HTTP header names are case-insensitive; HTTP/2 peers send them in lower case).
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header fields: one entry per name, looked up case-insensitively; a key keeps the case it was stored
// with. In a response, values of a name received more than once are joined with ", ".
using HTTPHeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;

// True when `name` can go on the wire as a header name: not empty, and no CR, LF, NUL, ':' or white space
// (any of them would let the caller forge or split header lines).
bool isValidHeaderName(std::string_view name);
// True when `value` holds no CR, LF or NUL.
bool isValidHeaderValue(std::string_view value);

}  // namespace kavrel::platform::net
