#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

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

// Writes `jsonTextOfMap` texts, byte for byte, for a run of maps that mostly repeat one another, as the
// common parameters of consecutive events do (only "seq" changes between them): a top-level entry whose
// key and value are the same as those at the same place in the previous map reuses that entry's text
// instead of serialising it again. "The same" is strict: same JSON types throughout and doubles equal
// bit for bit, so a reused text is always the one the serialiser would write.
//
// The writer remembers the previous map by reference: it must stay alive and unchanged until the next
// `textOf` (a writer lives for one batch of events that are all held meanwhile). One thread at a time.
class JsonMapTextWriter {
 public:
  // The text, valid until the next call or the writer's end (its buffer is reused from map to map).
  const std::string& textOf(const nlohmann::json& map);

 private:
  struct Entry {
    const std::string* key;
    const nlohmann::json* value;
    std::string text;  // "key":value
    size_t end = 0;    // where this entry's text ends in `text_`
  };
  std::vector<Entry> entries_;
  std::string text_;
};

// `text` with every invalid UTF-8 sequence replaced by U+FFFD, so it can enter JSON without failing
// its serialisation.
std::string toValidUtf8(std::string_view text);

// A new upper-case UUID string.
std::string newUuidString();

using CurrentExceptionText = KavrelExceptionText;
inline CurrentExceptionText describeCurrentException() { return KavrelDescribeCurrentException(); }

}  // namespace kavrel::logpipeline
