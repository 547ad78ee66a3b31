#pragma once

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::test::proto {

// "12 00 0a 01 ff" -> the bytes; expectations read as the wire does.
inline std::string bytesFromHex(std::string_view hex) {
  std::string out;
  int nibbles = 0;
  unsigned value = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++nibbles == 2) {
      out.push_back(static_cast<char>(value));
      nibbles = 0;
      value = 0;
    }
  }
  return out;
}

inline std::string hexFromBytes(std::string_view bytes) {
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, out.empty() ? "%02x" : " %02x", c);
    out += buf;
  }
  return out;
}

inline std::string hexFromBytes(const std::vector<uint8_t>& bytes) {
  return hexFromBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Collects what the protobuf runtime logs while alive, so expected failures stay off the test output
// and can be asserted on. Not thread-safe: tests use it on one thread.
class ProtobufLogCapture {
 public:
  ProtobufLogCapture() {
    lines().clear();
    previous_ = google::protobuf::SetLogHandler(&ProtobufLogCapture::handle);
  }
  ~ProtobufLogCapture() { google::protobuf::SetLogHandler(previous_); }
  ProtobufLogCapture(const ProtobufLogCapture&) = delete;
  ProtobufLogCapture& operator=(const ProtobufLogCapture&) = delete;

  const std::vector<std::string>& messages() const { return lines(); }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  static void handle(google::protobuf::LogLevel, const char*, int, const std::string& message) {
    lines().push_back(message);
  }

  google::protobuf::LogHandler* previous_ = nullptr;
};

}  // namespace kavrel::test::proto
