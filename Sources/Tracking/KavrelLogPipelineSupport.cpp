#include "Sources/Tracking/KavrelLogPipelineSupport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <typeinfo>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/UUID.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"

namespace foundation = kavrel::platform::foundation;

namespace kavrel::logpipeline {

void throwInvalidArgument(std::string reason) {
  throw KavrelException(kInvalidArgumentException, std::move(reason));
}

void throwInternalInconsistency(std::string reason) {
  throw KavrelException(kInternalInconsistencyException, std::move(reason));
}

int64_t nowMs() { return kavrel::platform::dispatch::clock().nowMs(); }

bool isDebugMode() { return KavrelLogger::isDebugMode(); }

void logDebug(std::string_view subTag, std::string_view message) { KavrelLog::d(subTag, message); }
void logInfo(std::string_view subTag, std::string_view message) { KavrelLog::i(subTag, message); }
void logWarn(std::string_view subTag, std::string_view message) { KavrelLog::w(subTag, message); }
void logError(std::string_view subTag, std::string_view message) { KavrelLog::e(subTag, message); }

void emitLocalAuditEvent(std::string_view name, const nlohmann::json& params) {
  KavrelLog::emitLocalAuditEventWithName(name, params);
}

std::string jsonTextOfMap(const nlohmann::json& map) {
  if (!map.is_object() || map.empty()) return "{}";
  std::string text = foundation::serializeJson(map);
  return text.empty() ? std::string("{}") : text;
}

std::string toValidUtf8(std::string_view text) {
  if (foundation::isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0;
    const size_t length = foundation::decodeUtf8At(text, pos, &c);
    if (length == 0) {
      foundation::appendUtf8(out, U'\uFFFD');
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::string newUuidString() { return foundation::uuidString(); }

}  // namespace kavrel::logpipeline
