#pragma once

#include <exception>
#include <map>
#include <string>
#include <vector>

// The exception the library throws and catches (NSException): a name that classifies it, a reason for
// people, string user info, and the call stack of the throw site as symbol lines, taken when the object
// is constructed so that a reporter catching it far away still sees where it came from.
//
// A plain value: copyable, immutable after construction, safe to read from any thread.
class KavrelException : public std::exception {
 public:
  // Captures the current call stack. Never throws on capture failure: the symbols are then empty.
  KavrelException(std::string name, std::string reason, std::map<std::string, std::string> userInfo = {});

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
  // One line per frame, innermost first, as the C library's symboliser writes them.
  const std::vector<std::string>& callStackSymbols() const { return callStackSymbols_; }

  // The reason.
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string name_;
  std::string reason_;
  std::map<std::string, std::string> userInfo_;
  std::vector<std::string> callStackSymbols_;
};

// The name and reason of an exception, for log lines.
struct KavrelExceptionText {
  std::string name;
  std::string reason;
};

// Describes the exception currently being handled (call inside a catch block): KavrelException gives its
// own name and reason; std::exception its demangled type and what(); anything else "NSException" and "".
KavrelExceptionText KavrelDescribeCurrentException();
