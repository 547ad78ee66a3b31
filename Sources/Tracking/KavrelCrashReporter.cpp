/*
 * Records exceptions for the SDK's monitoring. Caught exceptions and errors are sent at once as
 * exception events through the shared log reporter. An uncaught exception seen by the installed
 * terminate handler is appended as one JSON line to a pending file, and `drainPendingCrashes`
 * sends it as a crash event on a later call once the reporter is initialized. Every event's
 * parameters come from `buildEventParamsWithBoundary`, which sanitizes URLs and paths, caps the
 * message, builds a stack-top text, hashes it and cuts it to the byte limit. One lazily created
 * class state behind a mutex holds the limit, the handler flag and the test directory, while the
 * previous terminate handler sits in an atomic.
 */
#include "Sources/Tracking/KavrelCrashReporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <typeinfo>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelLogPipelineSupport.h"
#include "Sources/Tracking/KavrelLogReporter.h"
#include "Sources/Tracking/KavrelLogReporterConfig.h"
#include "Sources/Tracking/KavrelMonitorConstants.h"

namespace foundation = kavrel::platform::foundation;
namespace fs = std::filesystem;
namespace lp = kavrel::logpipeline;
using nlohmann::json;

namespace {

constexpr const char* kTag = "CrashReporter";
constexpr const char* kPendingFileName = "kavrel_sdk_pending_crashes.jsonl";
// Cap on the exception message in UTF-16 code units, applied after sanitizing, so placeholders
// count rather than the text they replaced.
constexpr size_t kMaxMessageUnits = 512;
// How many leading frames stand in for the stack top when no frame mentions the SDK.
constexpr size_t kFallbackFrames = 8;

// Every field is read and written only under `mutex`.
struct ClassState {
  std::mutex mutex;
  // Never 0: both the initializer and `releaseReporter` store a positive value, and 0 passed to
  // init becomes the default.
  uint64_t stackMaxBytes = KavrelCrashReporterDefaultStackMaxBytes;
  bool handlerInstalled = false;
  // An empty string counts as no override, the same as nullopt.
  std::optional<std::string> directoryOverride;
};

// Read by the terminate handler without the class lock: the crashing thread may not be able to take it.
std::atomic<std::terminate_handler> gPreviousHandler{nullptr};

// Created on first use and never deleted, so it outlives static destructors. Creating it also
// registers a process reset that restores the terminate handler and every default.
ClassState& classState() {
  static ClassState* state = [] {
    auto* s = new ClassState();
    foundation::registerProcessReset([] { KavrelCrashReporter::releaseReporter(); });
    return s;
  }();
  return *state;
}

// --- what was thrown -------------------------------------------------------------------------------

struct ExceptionInfo {
  std::string name;
  std::string reason;
  std::vector<std::string> symbols;
};

// Captures at most 128 frames, including this function's own. A frame whose name is null becomes
// "", and a failed capture yields an empty list.
std::vector<std::string> currentCallStackSymbols() {
  void* frames[128];
  const int count = backtrace(frames, 128);
  std::vector<std::string> symbols;
  if (count <= 0) return symbols;
  char** names = backtrace_symbols(frames, count);
  if (names == nullptr) return symbols;
  for (int i = 0; i < count; ++i) symbols.emplace_back(names[i] != nullptr ? names[i] : "");
  std::free(names);
  return symbols;
}

// Falls back to the mangled name whenever demangling fails; `free` of the null result in that case
// does nothing.
std::string demangle(const char* mangled) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  return out;
}

// A JSON array stored in userInfo under the override key replaces the exception's own stack, with
// non-string elements skipped. An unparsable value or one that is not an array falls back to
// `callStackSymbols()`.
std::vector<std::string> symbolsOf(const KavrelException& exception) {
  const auto& info = exception.userInfo();
  const auto override = info.find(KavrelCrashReporterCallStackSymbolsOverrideKey);
  if (override != info.end()) {
    const auto parsed = foundation::parseJson(override->second);
    if (parsed && parsed->is_array()) {
      std::vector<std::string> symbols;
      for (const auto& element : *parsed) {
        if (element.is_string()) symbols.push_back(element.get<std::string>());
      }
      return symbols;
    }
  }
  return exception.callStackSymbols();
}

// For exceptions that carry no stack of their own the stack where they are described stands in: in the
// terminate handler that is still the throw site, since nothing was unwound.
std::optional<ExceptionInfo> describe(const std::exception_ptr& exception) {
  if (!exception) return std::nullopt;
  try {
    std::rethrow_exception(exception);
  } catch (const KavrelException& e) {
    return ExceptionInfo{e.name(), e.reason(), symbolsOf(e)};
  } catch (const std::exception& e) {
    // The dynamic type is named, so a subclass reports its own demangled name rather than
    // std::exception.
    return ExceptionInfo{demangle(typeid(e).name()), e.what(), currentCallStackSymbols()};
  } catch (...) {
    // Anything not derived from std::exception gets an empty reason, and "NSException" as its name
    // when the runtime cannot give a type.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return ExceptionInfo{type != nullptr ? demangle(type->name()) : "NSException", "",
                         currentCallStackSymbols()};
  }
}

// --- texts -------------------------------------------------------------------------------------------

bool isSpace(std::string_view text, size_t pos, size_t* length) {
  // Decodes one UTF-8 character at `pos` and reports its byte length. An undecodable byte counts
  // as a one-byte non-space, so every scan that uses this still advances.
  char32_t c = 0;
  *length = foundation::decodeUtf8At(text, pos, &c);
  if (*length == 0) {
    *length = 1;
    return false;
  }
  return foundation::isWhitespaceOrNewline(c);
}

bool startsWithIgnoringCase(std::string_view text, size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[pos + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// Every "(?i)(https?|file)://\S+" becomes "<url>".
std::string replaceUrls(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t schemeLength = 0;
    for (std::string_view scheme : {"https://", "http://", "file://"}) {
      if (startsWithIgnoringCase(text, pos, scheme)) {
        schemeLength = scheme.size();
        break;
      }
    }
    if (schemeLength > 0) {
      size_t end = pos + schemeLength;
      size_t length = 0;
      while (end < text.size() && !isSpace(text, end, &length)) end += length;
      if (end > pos + schemeLength) {
        out.append("<url>");
        pos = end;
        continue;
      }
    }
    out.push_back(text[pos]);
    ++pos;
  }
  return out;
}

// Every "/[^\s:]+(?:/[^\s:]+)+" becomes "<path>": from a "/", the run of characters that are neither
// white space nor ":" is a path when it holds another "/" with something on both sides.
std::string replacePaths(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] != '/') {
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    size_t end = pos + 1;
    size_t length = 0;
    while (end < text.size() && text[end] != ':' && !isSpace(text, end, &length)) end += length;
    bool isPath = false;
    // Starting at pos + 2 and requiring k + 1 < end puts at least one character on each side of
    // the inner "/". For example "/a/b" (end 4, slash at 2) is a path, but "/a/" (end 3) and "/ab"
    // are copied unchanged.
    for (size_t k = pos + 2; k + 1 < end; ++k) {
      if (text[k] == '/') {
        isPath = true;
        break;
      }
    }
    if (isPath) {
      out.append("<path>");
    } else {
      out.append(text.substr(pos, end - pos));
    }
    pos = end;
  }
  return out;
}

// Code points that continue the character before them (combining marks, variation selectors, emoji
// modifiers, the joiner), so that a cut never separates them from their base.
bool extendsPrevious(char32_t c) {
  // Each range is an inclusive code-point interval; 0x200D is the joiner that `cutToBytes` also
  // treats as binding the following character.
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF) ||
         c == 0x200D || c == 0x3099 || c == 0x309A;
}

// The longest prefix of whole composed characters within `limit` bytes, and whether anything was cut.
std::pair<std::string, bool> cutToBytes(const std::string& text, uint64_t limit) {
  // Text within the limit comes back unchanged and unflagged.
  if (text.size() <= limit) return {text, false};
  size_t pos = 0;
  size_t fitted = 0;
  char32_t previous = 0;
  while (pos < text.size()) {
    // One composed character: a base and everything that extends it.
    size_t end = pos;
    bool first = true;
    while (end < text.size()) {
      char32_t c = 0;
      size_t length = foundation::decodeUtf8At(text, end, &c);
      if (length == 0) length = 1;
      // A composed character grows while each next code point extends it or follows a joiner. An
      // undecodable byte is taken as one byte on its own.
      if (!first && !extendsPrevious(c) && previous != 0x200D) break;
      previous = c;
      first = false;
      end += length;
    }
    // Stops at the first composed character that would cross the limit. With "ab" followed by an e
    // and a combining accent (3 bytes) and a limit of 3, the clusters end at 1, 2 and 5, so "ab"
    // is kept. The result can be empty when the first cluster alone exceeds the limit.
    if (end > limit) break;
    fitted = end;
    pos = end;
  }
  return {text.substr(0, fitted), true};
}

std::string threadName() {
  char name[64] = {0};
  // An unreadable name yields "", and a readable one is forced to valid UTF-8.
  if (pthread_getname_np(pthread_self(), name, sizeof(name)) != 0) return std::string();
  return lp::toValidUtf8(name);
}

std::string sdkStateName() {
  // Any exception from the provider lookup gives an empty state, so building event parameters
  // cannot throw from here.
  try {
    const auto state = KavrelLogReporter::sharedReporter()->analysisStateProvider();
    return state ? state->sdkStateName() : std::string();
  } catch (...) {
    return std::string();
  }
}

std::string stackTopText(const std::string& type, const std::string& message,
                         const std::vector<std::string>& symbols) {
  std::vector<std::string> lines;
  // The first line is "type: message", or only the type when there is no message.
  if (!type.empty() || !message.empty()) lines.push_back(message.empty() ? type : type + ": " + message);
  std::vector<std::string> related;
  for (const auto& symbol : symbols) {
    // Relevance is judged on the raw frame, before sanitizing removes paths that might carry the
    // SDK's name.
    if (KavrelCrashReporter::isSdkRelatedCallStackSymbols({symbol}))
      related.push_back(KavrelCrashReporter::sanitize(symbol));
  }
  // With no SDK frame, the first eight frames are kept instead, so the text still shows where the
  // throw happened.
  if (related.empty()) {
    for (size_t i = 0; i < symbols.size() && i < kFallbackFrames; ++i) {
      related.push_back(KavrelCrashReporter::sanitize(symbols[i]));
    }
  }
  lines.insert(lines.end(), related.begin(), related.end());
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined.push_back('\n');
    joined.append(lines[i]);
  }
  return foundation::trimWhitespaceAndNewlines(joined);
}

// --- the pending-crash file ---------------------------------------------------------------------------

fs::path pendingFilePathLocked(const ClassState& state) {
  // Caller must hold the state mutex. Uses the test override first, then the application-support
  // directory, then tmp when that is empty.
  if (state.directoryOverride && !state.directoryOverride->empty()) {
    return fs::path(*state.directoryOverride) / kPendingFileName;
  }
  fs::path base = foundation::Paths::applicationSupport();
  if (base.empty()) base = foundation::Paths::tmp();
  return base / "KavrelAdSDK" / kPendingFileName;
}

void warn(const std::string& message) {
  // Warnings are written only in debug mode; otherwise every failure here is silent.
  if (lp::isDebugMode()) lp::logWarn(kTag, message);
}

void appendPendingRecord(const json& params) {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  const fs::path file = pendingFilePathLocked(state);
  if (!foundation::Paths::ensureDirectory(file.parent_path())) {
    warn("create pending crash directory failed: " + file.parent_path().string());
    return;
  }
  std::string line = foundation::serializeJson(params);
  if (line.empty()) {
    warn("serialize pending crash failed: empty");
    return;
  }
  line.push_back('\n');
  std::error_code ec;
  // An existing file is appended to in place, one JSON object per line.
  if (fs::exists(file, ec)) {
    std::FILE* out = std::fopen(file.c_str(), "ab");
    if (out == nullptr) {
      warn("append pending crash failed: " + file.string());
      return;
    }
    std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
    return;
  }
  // A new file appears whole or not at all.
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    if (!out) {
      warn("write pending crash failed: " + temporary.string());
      return;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) warn("write pending crash failed: " + ec.message());
}

void sendToReporter(const char* eventKey, const json& params) {
  auto reporter = KavrelLogReporter::sharedReporter();
  // Events are dropped without a trace while the reporter is not initialized.
  if (!reporter->isInitialized()) return;
  reporter->trackEventKey(eventKey, params);
}

}  // namespace

// --- public ----------------------------------------------------------------------------------------------

void KavrelCrashReporterHandleUncaughtException() {
  // Only the first thread to reach the handler records. A later or re-entrant entry, for example
  // if recording itself terminates, skips straight to chaining and abort.
  static std::atomic<bool> entered{false};
  if (!entered.exchange(true)) {
    try {
      KavrelCrashReporter::recordUncaughtException(std::current_exception());
    } catch (...) {
    }
  }
  const std::terminate_handler previous = gPreviousHandler.load();
  // Skipping this handler avoids calling itself; abort follows anyway in case the previous handler
  // returns.
  if (previous != nullptr && previous != &KavrelCrashReporterHandleUncaughtException) previous();
  std::abort();
}

void KavrelCrashReporter::initWithUncaughtHandlerEnabled(bool enabled, uint64_t maxStackBytes) {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  // The stack limit is updated even when the handler is not being enabled.
  state.stackMaxBytes = maxStackBytes == 0 ? KavrelCrashReporterDefaultStackMaxBytes : maxStackBytes;
  if (!enabled) return;
  // When already installed, the stored previous handler is kept; storing the current one would
  // chain to itself and lose the original.
  if (std::get_terminate() == &KavrelCrashReporterHandleUncaughtException) {
    state.handlerInstalled = true;
    return;
  }
  // The previous handler is stored before installing, so it is visible as soon as the new handler
  // can run.
  gPreviousHandler.store(std::get_terminate());
  state.handlerInstalled = true;
  std::set_terminate(&KavrelCrashReporterHandleUncaughtException);
}

void KavrelCrashReporter::releaseReporter() {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  // The previous handler is restored only while this handler is still current, so one installed
  // later by other code stays in place.
  if (state.handlerInstalled && std::get_terminate() == &KavrelCrashReporterHandleUncaughtException) {
    std::set_terminate(gPreviousHandler.load());
  }
  gPreviousHandler.store(nullptr);
  state.handlerInstalled = false;
  state.stackMaxBytes = KavrelCrashReporterDefaultStackMaxBytes;
  state.directoryOverride.reset();
}

uint64_t KavrelCrashReporter::stackMaxBytes() {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  return state.stackMaxBytes;
}

void KavrelCrashReporter::recordCaughtException(std::string_view boundary, const KavrelException& exception) {
  // Checked before building parameters so that nothing is collected while events would be dropped
  // anyway.
  if (!KavrelLogReporter::sharedReporter()->isInitialized()) return;
  sendToReporter(
      KavrelMonitorEventSdkException,
      buildEventParamsWithBoundary(boundary, exception.name(), exception.reason(), symbolsOf(exception), true,
                                   false, stackMaxBytes(), json::object()));
}

void KavrelCrashReporter::recordCaughtException(std::string_view boundary, const std::exception& exception) {
  // A KavrelException is routed to the overload that uses its own stack or the override in its
  // userInfo.
  if (const auto* kavrel = dynamic_cast<const KavrelException*>(&exception)) {
    recordCaughtException(boundary, *kavrel);
    return;
  }
  if (!KavrelLogReporter::sharedReporter()->isInitialized()) return;
  sendToReporter(
      KavrelMonitorEventSdkException,
      buildEventParamsWithBoundary(boundary, demangle(typeid(exception).name()), exception.what(),
                                   currentCallStackSymbols(), true, false, stackMaxBytes(), json::object()));
}

void KavrelCrashReporter::recordCaughtException(std::string_view boundary,
                                                const std::exception_ptr& exception) {
  if (!exception || !KavrelLogReporter::sharedReporter()->isInitialized()) return;
  const auto info = describe(exception);
  if (!info) return;
  sendToReporter(KavrelMonitorEventSdkException,
                 buildEventParamsWithBoundary(boundary, info->name, info->reason, info->symbols, true, false,
                                              stackMaxBytes(), json::object()));
}

void KavrelCrashReporter::recordCaught(std::string_view boundary, const foundation::Error* error,
                                       const json& extra) {
  if (error == nullptr || !KavrelLogReporter::sharedReporter()->isInitialized()) return;
  // The type reads "NSError:<domain>:<code>". Keys in `extra` take precedence over the computed
  // ones.
  const std::string type = "NSError:" + error->domain + ":" + std::to_string(error->code);
  sendToReporter(KavrelMonitorEventSdkException,
                 buildEventParamsWithBoundary(boundary, type, error->description, currentCallStackSymbols(),
                                              true, false, stackMaxBytes(), extra));
}

void KavrelCrashReporter::recordUncaughtException(const std::exception_ptr& exception) {
  const auto info = describe(exception);
  // Only uncaught exceptions with an SDK frame are kept. They go to the file, not the reporter,
  // because the process aborts right after.
  if (!info || !isSdkRelatedCallStackSymbols(info->symbols)) return;
  appendPendingRecord(buildEventParamsWithBoundary("uncaught_exception", info->name, info->reason,
                                                   info->symbols, false, true, stackMaxBytes(),
                                                   json::object()));
}

void KavrelCrashReporter::drainPendingCrashes() {
  if (!KavrelLogReporter::sharedReporter()->isInitialized()) return;
  std::vector<json> records;
  {
    auto& state = classState();
    std::lock_guard lock(state.mutex);
    const fs::path file = pendingFilePathLocked(state);
    std::error_code ec;
    // With no pending file there is nothing to send.
    if (!fs::exists(file, ec)) return;
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    if (!in.good() && !in.eof()) {
      warn("read pending crash failed: " + file.string());
      return;
    }
    if (text.empty()) {
      warn("read pending crash failed: ");
      return;
    }
    size_t start = 0;
    // Using <= lets a last line without a newline be parsed. The empty piece between "\r" and
    // "\n", and a trailing one, are skipped as empty lines.
    while (start <= text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      const std::string line =
          foundation::trimWhitespaceAndNewlines(std::string_view(text).substr(start, end - start));
      start = end + 1;
      if (line.empty()) continue;
      foundation::Error parseError;
      auto parsed = foundation::parseJson(line, &parseError);
      // Only JSON objects are kept; other lines are warned about and dropped.
      if (parsed && parsed->is_object()) {
        records.push_back(std::move(*parsed));
      } else {
        warn("drop invalid pending crash line: " + (parsed ? std::string() : parseError.description));
      }
    }
    // The file is removed once read, invalid lines included, and records are sent only after the
    // lock is released.
    fs::remove(file, ec);
    if (ec) warn("delete pending crash file failed: " + ec.message());
  }
  for (const auto& record : records) sendToReporter(KavrelMonitorEventSdkCrash, record);
}

std::string KavrelCrashReporter::pendingCrashFilePathForTesting() {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  return pendingFilePathLocked(state).string();
}

void KavrelCrashReporter::setPendingCrashDirectoryForTesting(const std::optional<std::string>& directory) {
  auto& state = classState();
  std::lock_guard lock(state.mutex);
  state.directoryOverride = directory;
}

bool KavrelCrashReporter::isSdkRelatedCallStackSymbols(const std::vector<std::string>& symbols) {
  for (const auto& symbol : symbols) {
    // True when any frame contains one of the markers; an empty list is never SDK-related.
    if (symbol.find("KavrelAdSDK") != std::string::npos ||
        symbol.find("com.kavrel.sdk") != std::string::npos || symbol.find("Kavrel") != std::string::npos) {
      return true;
    }
  }
  return false;
}

std::string KavrelCrashReporter::sanitize(std::string_view text) {
  if (text.empty()) return std::string();
  return replacePaths(replaceUrls(lp::toValidUtf8(text)));
}

json KavrelCrashReporter::buildEventParamsWithBoundary(std::string_view boundary,
                                                       std::string_view exceptionType,
                                                       std::string_view exceptionMessage,
                                                       const std::vector<std::string>& callStackSymbols,
                                                       bool caught, bool fatal, uint64_t maxStackBytes,
                                                       const json& extra) {
  json params = json::object();
  // Extra keys go in first and `put` never overwrites, so a caller's non-null value for a key wins
  // over the computed one. Empty keys and null values are skipped.
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) {
      if (!key.empty() && !value.is_null()) params[key] = value;
    }
  }
  auto put = [&](const char* key, json value) {
    if (!params.contains(key)) params[key] = std::move(value);
  };
  const std::string type = sanitize(exceptionType);
  const std::string message = foundation::utf16Prefix(sanitize(exceptionMessage), kMaxMessageUnits);
  const std::string stackTop = stackTopText(type, message, callStackSymbols);
  // As in init, 0 selects the default, and the value actually used is reported as the stack max
  // bytes.
  const uint64_t limit = maxStackBytes == 0 ? KavrelCrashReporterDefaultStackMaxBytes : maxStackBytes;
  const auto [cut, truncated] = cutToBytes(stackTop, limit);

  put(KavrelMonitorParamBoundary, sanitize(boundary));
  put(KavrelMonitorParamCaught, caught ? "true" : "false");
  put(KavrelMonitorParamFatal, fatal ? "true" : "false");
  put(KavrelMonitorParamThreadName, threadName());
  put(KavrelMonitorParamExceptionType, type);
  put(KavrelMonitorParamExceptionMessage, message);
  // The hash covers the whole stack top before cutting, so the same stack hashes alike under any
  // limit.
  put(KavrelMonitorParamStackHash, kavrel::platform::crypto::sha256Hex(stackTop));
  put(KavrelMonitorParamStackTop, cut);
  // Flags are sent as the strings "true" and "false", like caught and fatal.
  put(KavrelMonitorParamStackTruncated, truncated ? "true" : "false");
  put(KavrelMonitorParamStackMaxBytes, std::to_string(limit));
  put(KavrelMonitorParamSdkState, sdkStateName());
  return params;
}
