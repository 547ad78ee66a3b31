#pragma once

#include <KavrelAdSDK/KavrelLogger.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kavrel::test {

// Turns the library's debug lines on and keeps every written message while alive; restores the system
// log and the debug flag's default when it goes. Any thread may log into it.
class LogCapture {
 public:
  LogCapture() {
    KavrelLogger::setDebugMode(true);
    KavrelLogger::setOutputHandler([this](int64_t, const std::string&, const std::string& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    });
  }
  ~LogCapture() {
    KavrelLogger::setOutputHandler(nullptr);
    KavrelLogger::setDebugMode(false);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  bool contains(const std::string& message) const {
    const auto all = messages();
    return std::find(all.begin(), all.end(), message) != all.end();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
};

}  // namespace kavrel::test
