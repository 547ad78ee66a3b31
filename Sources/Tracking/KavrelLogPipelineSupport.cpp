#include "Sources/Tracking/KavrelLogPipelineSupport.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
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

namespace {

// Equal values that the serialiser may still write differently (1 and 1.0, 0.0 and -0.0, which JSON
// equality treats as equal) count as different here.
bool sameText(const nlohmann::json& a, const nlohmann::json& b) {
  using value_t = nlohmann::json::value_t;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case value_t::object: {
      const auto& x = a.get_ref<const nlohmann::json::object_t&>();
      const auto& y = b.get_ref<const nlohmann::json::object_t&>();
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !sameText(i->second, j->second)) return false;
      }
      return true;
    }
    case value_t::array: {
      const auto& x = a.get_ref<const nlohmann::json::array_t&>();
      const auto& y = b.get_ref<const nlohmann::json::array_t&>();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!sameText(x[i], y[i])) return false;
      }
      return true;
    }
    case value_t::number_float: {
      const double x = a.get<double>();
      const double y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case value_t::number_integer:
      return a.get<int64_t>() == b.get<int64_t>();
    case value_t::number_unsigned:
      return a.get<uint64_t>() == b.get<uint64_t>();
    case value_t::discarded:
      return false;
    default:
      return a == b;
  }
}

// Printable ASCII without quote or backslash: the serialiser writes such a string between quotes as it
// is, with nothing escaped.
bool isPlainText(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

// Appends the serialiser's text of `value`, writing plain strings and integers (keys, ids, counters such
// as "seq") directly rather than through a serialiser instance each.
void appendText(std::string& out, const nlohmann::json& value) {
  using value_t = nlohmann::json::value_t;
  switch (value.type()) {
    case value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (!isPlainText(text)) break;
      out += '"';
      out += text;
      out += '"';
      return;
    }
    case value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      return;
    case value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      return;
    default:
      break;
  }
  out += foundation::serializeJson(value);
}

}  // namespace

const std::string& JsonMapTextWriter::textOf(const nlohmann::json& map) {
  if (!map.is_object() || map.empty()) {
    entries_.clear();
    text_ = "{}";
    return text_;
  }
  // Entries are updated in place: an entry keeps its text when its key and value are the same as those
  // at the same place in the previous map, and writes it anew (in its own buffer) otherwise. The map's
  // text keeps the previous one up to the end of the last entry of that unchanged leading run.
  size_t index = 0;
  size_t kept = 0;  // leading entries unchanged since the previous map
  for (const auto& [key, value] : map.get_ref<const nlohmann::json::object_t&>()) {
    if (index == entries_.size()) entries_.push_back({nullptr, nullptr, {}});
    Entry& entry = entries_[index];
    const bool same = entry.key != nullptr && *entry.key == key && sameText(*entry.value, value);
    entry.key = &key;
    entry.value = &value;
    if (same) {
      if (kept == index) ++kept;
    } else {
      std::string& text = entry.text;
      text.clear();
      if (isPlainText(key)) {
        text += '"';
        text += key;
        text += '"';
      } else {
        text = foundation::serializeJson(nlohmann::json(key));
      }
      text += ':';
      appendText(text, value);
    }
    ++index;
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index), entries_.end());
  if (kept == 0) {
    text_.assign(1, '{');
  } else {
    text_.resize(entries_[kept - 1].end);
  }
  for (size_t i = kept; i < entries_.size(); ++i) {
    if (i > 0) text_ += ',';
    text_ += entries_[i].text;
    entries_[i].end = text_.size();
  }
  text_ += '}';
  return text_;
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
