#include "Platform/Foundation/UUID.h"

#include <uuid/uuid.h>

namespace kavrel::platform::foundation {

std::string uuidString() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_upper(raw, text);
  return std::string(text, 36);
}

}  // namespace kavrel::platform::foundation
