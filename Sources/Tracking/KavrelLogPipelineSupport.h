#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "Sources/Core/Errors/KavrelException.h"

// Helpers shared by the log pipeline's units (buffer, store, scheduler, uploader, reporter, crash
// reporter, monitor). Internal to the library. Every function may be called from any thread.
namespace kavrel::logpipeline {

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";

// Throw KavrelException with the given name and reason.
[[noreturn]] void throwInvalidArgument(std::string reason);
[[noreturn]] void throwInternalInconsistency(std::string reason);

// The wall clock in epoch milliseconds (the process clock, so tests control it).
int64_t nowMs();

// Logging through the library's logger: lines are written only in debug mode, under "KavrelSdk.<tag>".
bool isDebugMode();
void logDebug(std::string_view subTag, std::string_view message);
void logInfo(std::string_view subTag, std::string_view message);
void logWarn(std::string_view subTag, std::string_view message);
void logError(std::string_view subTag, std::string_view message);
// Audit events printed whatever the debug flag.
void emitLocalAuditEvent(std::string_view name, const nlohmann::json& params);

// Compact JSON text of a parameter map for storage: "{}" when `map` is not an object or is empty.
// Invalid UTF-8 inside strings is replaced (U+FFFD) rather than failing the whole map.
std::string jsonTextOfMap(const nlohmann::json& map);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD, so it can enter JSON without failing
// its serialisation.
std::string toValidUtf8(std::string_view text);

// A new upper-case UUID string.
std::string newUuidString();

using CurrentExceptionText = KavrelExceptionText;
inline CurrentExceptionText describeCurrentException() { return KavrelDescribeCurrentException(); }

}  // namespace kavrel::logpipeline
