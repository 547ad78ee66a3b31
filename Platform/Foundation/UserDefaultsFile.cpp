/*
 * Converts a suite's values to and from its file text and puts that text on disk. normalize checks
 * and reshapes a value before a suite stores it. encode wraps each value in the tag objects and
 * serialises the map with its format number; decode parses that text back and drops entries whose
 * wrappers or contents don't check out. replaceAtomically installs the text through a temporary
 * file and a rename, and nothing here keeps state between calls.
 */
#include "Platform/Foundation/UserDefaultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation::defaults_file {
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Depth 0 is a top-level value, so a container may hold values down to depth 256; an element at
// depth 257 makes the whole value refused.
constexpr int kMaxDepth = 256;
// decode accepts only this exact integer; a file with another format, or with 1.0 written as a
// float, reads as no suite file at all.
constexpr int kFileFormat = 1;
// Tags of the file encoding. Every JSON object in a file is one of these wrappers, so a stored
// dictionary can never be mistaken for data or a non-finite double.
constexpr const char* kDictTag = "$dict";
constexpr const char* kDataTag = "$data";
constexpr const char* kDoubleTag = "$double";

// Builds a new copy rather than passing the input through, so every string and key gets checked
// and every large unsigned number replaced; one bad element anywhere refuses the whole value.
std::optional<json> normalizeAt(const json& value, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (value.type()) {
    case json::value_t::string:
      if (!isValidUtf8(value.get_ref<const std::string&>())) return std::nullopt;
      return value;
    case json::value_t::number_unsigned: {
      const auto u = value.get<uint64_t>();
      constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
      // Example: 18446744073709551615 is above INT64_MAX and is stored as 9223372036854775807;
      // smaller unsigned numbers become the same signed value, so readers see one integer type.
      return json(static_cast<int64_t>(u > kMax ? kMax : u));
    }
    case json::value_t::array: {
      json out = json::array();
      for (const auto& element : value) {
        auto normalized = normalizeAt(element, depth + 1);
        if (!normalized) return std::nullopt;
        out.push_back(std::move(*normalized));
      }
      return out;
    }
    case json::value_t::object: {
      json out = json::object();
      for (const auto& [key, element] : value.items()) {
        auto normalized = normalizeAt(element, depth + 1);
        if (!normalized || !isValidUtf8(key)) return std::nullopt;
        out[key] = std::move(*normalized);
      }
      return out;
    }
    case json::value_t::discarded:
      return std::nullopt;
    default:
      return value;
  }
}

// Example: a dictionary {"x": NaN} is written as {"$dict": {"x": {"$double": "nan"}}}; finite
// doubles, strings, integers and bools stay plain JSON, and arrays stay arrays with their elements
// encoded.
json encodeForFile(const json& value) {
  switch (value.type()) {
    case json::value_t::object: {
      json inner = json::object();
      for (const auto& [key, element] : value.items()) inner[key] = encodeForFile(element);
      return json{{kDictTag, std::move(inner)}};
    }
    case json::value_t::array: {
      json out = json::array();
      for (const auto& element : value) out.push_back(encodeForFile(element));
      return out;
    }
    case json::value_t::binary: {
      const auto& bytes = value.get_binary();
      return json{{kDataTag, base64Encode(bytes.data(), bytes.size())}};
    }
    case json::value_t::number_float: {
      const double d = value.get<double>();
      if (std::isfinite(d)) return value;
      return json{{kDoubleTag, std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf")}};
    }
    default:
      return value;
  }
}

// Stricter than the parser: an object needs exactly one member, a known tag and an inner value of
// that tag's type, and a bad base64 string or an unknown $double text rejects the entry. Plain
// values go through normalizeAt, so a hand-edited file still can't bring in invalid UTF-8.
std::optional<json> decodeFromFile(const json& value, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (value.type()) {
    case json::value_t::object: {
      if (value.size() != 1) return std::nullopt;
      const auto only = value.begin();
      const std::string& tag = only.key();
      const json& inner = only.value();
      if (tag == kDictTag && inner.is_object()) {
        json out = json::object();
        for (const auto& [key, element] : inner.items()) {
          auto decoded = decodeFromFile(element, depth + 1);
          if (!decoded) return std::nullopt;
          out[key] = std::move(*decoded);
        }
        return out;
      }
      if (tag == kDataTag && inner.is_string()) {
        auto bytes = base64Decode(inner.get_ref<const std::string&>());
        if (!bytes) return std::nullopt;
        return json::binary(std::move(*bytes));
      }
      if (tag == kDoubleTag && inner.is_string()) {
        const auto& text = inner.get_ref<const std::string&>();
        if (text == "nan") return json(std::numeric_limits<double>::quiet_NaN());
        if (text == "inf") return json(std::numeric_limits<double>::infinity());
        if (text == "-inf") return json(-std::numeric_limits<double>::infinity());
      }
      return std::nullopt;
    }
    case json::value_t::array: {
      json out = json::array();
      for (const auto& element : value) {
        auto decoded = decodeFromFile(element, depth + 1);
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
      }
      return out;
    }
    default:
      return normalizeAt(value, depth);
  }
}

}  // namespace

std::optional<json> normalize(const json& value) { return normalizeAt(value, 0); }

std::string encode(const Values& values) {
  json encoded = json::object();
  for (const auto& [key, value] : values) encoded[key] = encodeForFile(value);
  return serializeJson(json{{"format", kFileFormat}, {"values", std::move(encoded)}});
}

bool decode(std::string_view text, Values* values, size_t* skipped) {
  const auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return false;
  const auto format = parsed->find("format");
  // Every failure up to here means the text is no suite file, and `values` has not been touched.
  if (format == parsed->end() || !format->is_number_integer() || *format != kFileFormat) return false;
  const auto it = parsed->find("values");
  if (it == parsed->end() || !it->is_object()) return false;
  for (const auto& [key, encoded] : it->items()) {
    auto decoded = decodeFromFile(encoded, 0);
    // A null entry is counted as skipped too, because null is never a stored value.
    if (decoded && !decoded->is_null()) {
      (*values)[key] = std::move(*decoded);
    } else {
      ++*skipped;
    }
  }
  return true;
}

bool replaceAtomically(const fs::path& path, const std::string& text, std::string* failure) {
  if (!Paths::ensureDirectory(path.parent_path())) {
    *failure = "can't create " + path.parent_path().string();
    return false;
  }
  // Built by appending: GCC 12 misreads `"." + std::string` as an overlapping copy (-Wrestrict) at -O3.
  std::string name = ".";
  name += path.filename().string();
  // mkstemp overwrites the six X's in place, so `temp` is passed as mutable data; the leading dot
  // keeps the temporary hidden beside the real file.
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    *failure = std::string("can't create a temporary file: ") + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  for (size_t written = 0; ok && written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop can't spin forever, while EINTR is retried.
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // fsync comes before the rename, so the name is never moved onto content that hasn't reached the
  // disk.
  ok = ok && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  // The message is built before unlink so errno still names the step that failed, and the
  // temporary is removed so a failed write leaves no stray file.
  if (!ok) {
    *failure = std::string("can't write: ") + std::strerror(errno);
    ::unlink(temp.c_str());
  }
  return ok;
}

}  // namespace kavrel::platform::foundation::defaults_file
