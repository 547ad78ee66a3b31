#include "Platform/Foundation/PropertyList.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "Platform/Foundation/Strings.h"

namespace kavrel::platform::foundation {
using nlohmann::json;

namespace {

constexpr int kMaxDepth = 256;
// Property-list dates count seconds from 2001-01-01T00:00:00Z.
constexpr int64_t kAppleEpochOffset = 978307200;

std::string isoDate(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A binary property list read just far enough to find the dictionary keys: libplist keeps a UTF-16 key
// with U+0000 in it and then asserts on its length when the key is asked for, ending the process.
class BinaryKeyCheck {
 public:
  explicit BinaryKeyCheck(std::string_view bytes) : bytes_(bytes) {}

  // True when some dictionary key holds U+0000, or the object table is too damaged to tell.
  bool unsafe() {
    constexpr size_t kTrailer = 32;
    if (bytes_.size() < 8 + kTrailer || bytes_.substr(0, 6) != "bplist") return false;
    const size_t trailer = bytes_.size() - kTrailer;
    offsetSize_ = byteAt(trailer + 6);
    refSize_ = byteAt(trailer + 7);
    uint64_t objects = 0;
    uint64_t tableOffset = 0;
    if (offsetSize_ == 0 || offsetSize_ > 8 || refSize_ == 0 || refSize_ > 8) return true;
    if (!readUInt(trailer + 8, 8, objects) || !readUInt(trailer + 24, 8, tableOffset)) return true;
    if (tableOffset >= trailer || objects > (trailer - tableOffset) / offsetSize_) return true;
    tableOffset_ = static_cast<size_t>(tableOffset);
    objectCount_ = static_cast<size_t>(objects);

    // Objects in a sound file don't overlap, so reading more bytes than the file holds means the table
    // was built to make this check slow: such a file is refused as well.
    std::vector<bool> isKey(objectCount_, false);
    for (size_t i = 0; i < objectCount_; ++i) {
      size_t offset = 0;
      if (!objectOffset(i, offset)) return true;
      if ((byteAt(offset) >> 4) != 0xD) continue;
      size_t count = 0;
      size_t start = 0;
      if (!objectLength(offset, count, start) || !spend(count * refSize_)) return true;
      for (size_t k = 0; k < count; ++k) {
        uint64_t ref = 0;
        if (!readUInt(start + k * refSize_, refSize_, ref) || ref >= objectCount_) return true;
        isKey[static_cast<size_t>(ref)] = true;
      }
    }
    for (size_t i = 0; i < objectCount_; ++i) {
      if (isKey[i] && keyHoldsNul(i)) return true;
    }
    return false;
  }

 private:
  uint8_t byteAt(size_t offset) const { return static_cast<uint8_t>(bytes_[offset]); }

  bool readUInt(size_t offset, size_t width, uint64_t& out) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) return false;
    out = 0;
    for (size_t i = 0; i < width; ++i) out = (out << 8) | byteAt(offset + i);
    return true;
  }

  bool objectOffset(size_t index, size_t& out) const {
    uint64_t offset = 0;
    if (!readUInt(tableOffset_ + index * offsetSize_, offsetSize_, offset)) return false;
    if (offset < 8 || offset >= tableOffset_) return false;
    out = static_cast<size_t>(offset);
    return true;
  }

  // The element count of the object at `offset` (low nibble, or a following integer when it is 0xF)
  // and where its contents start.
  bool objectLength(size_t offset, size_t& count, size_t& start) const {
    count = byteAt(offset) & 0x0F;
    start = offset + 1;
    if (count != 0x0F) return true;
    if (start >= bytes_.size() || (byteAt(start) >> 4) != 0x1) return false;
    const size_t width = size_t{1} << (byteAt(start) & 0x0F);
    uint64_t length = 0;
    if (width > 8 || !readUInt(start + 1, width, length) || length > bytes_.size()) return false;
    count = static_cast<size_t>(length);
    start += 1 + width;
    return true;
  }

  bool spend(size_t amount) {
    if (amount > bytes_.size() - read_) return false;
    read_ += amount;
    return true;
  }

  bool keyHoldsNul(size_t index) {
    size_t offset = 0;
    if (!objectOffset(index, offset)) return true;
    const uint8_t type = byteAt(offset) >> 4;
    if (type != 0x5 && type != 0x6) return false;  // libplist refuses other key types itself
    size_t count = 0;
    size_t start = 0;
    if (!objectLength(offset, count, start)) return true;
    const size_t unit = type == 0x6 ? 2 : 1;
    if (count > bytes_.size() / unit || !spend(count * unit)) return true;
    if (start > bytes_.size() || count * unit > bytes_.size() - start) return true;
    for (size_t i = 0; i < count; ++i) {
      if (byteAt(start + i * unit) == 0 && (unit == 1 || byteAt(start + i * unit + 1) == 0)) return true;
    }
    return false;
  }

  std::string_view bytes_;
  size_t offsetSize_ = 0;
  size_t refSize_ = 0;
  size_t tableOffset_ = 0;
  size_t objectCount_ = 0;
  size_t read_ = 0;
};

json toJson(plist_t node, int depth) {
  if (node == nullptr || depth > kMaxDepth) return json();
  switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
      json out = json::object();
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      while (it != nullptr) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        if (key == nullptr) break;
        if (isValidUtf8(key)) out[key] = toJson(value, depth + 1);
        std::free(key);
      }
      std::free(it);
      return out;
    }
    case PLIST_ARRAY: {
      json out = json::array();
      const uint32_t size = plist_array_get_size(node);
      for (uint32_t i = 0; i < size; ++i) out.push_back(toJson(plist_array_get_item(node, i), depth + 1));
      return out;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return text == nullptr ? json("") : json(validUtf8OrEmpty(std::string_view(text, length)));
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return json(value != 0);
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 bits; negative property-list integers come back as their
      // two's complement, which the cast restores.
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return json(static_cast<int64_t>(value));
    }
    case PLIST_UID: {
      uint64_t value = 0;
      plist_get_uid_val(node, &value);
      return json(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return json(value);
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      std::vector<uint8_t> data;
      if (bytes != nullptr) data.assign(bytes, bytes + length);
      return json::binary(std::move(data));
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t micros = 0;
      plist_get_date_val(node, &seconds, &micros);
      return json(isoDate(int64_t{seconds} + kAppleEpochOffset));
    }
    default:
      return json();
  }
}

}  // namespace

std::optional<json> propertyListDictionary(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  if (BinaryKeyCheck(bytes).unsafe()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (root == nullptr) return std::nullopt;
  std::optional<json> out;
  if (plist_get_node_type(root) == PLIST_DICT) out = toJson(root, 0);
  plist_free(root);
  return out;
}

}  // namespace kavrel::platform::foundation
