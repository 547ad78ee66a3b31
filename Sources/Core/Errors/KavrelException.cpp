/*
 * Implements the library's exception and a helper that describes whatever exception is being
 * handled. The constructor records the throw site's stack through the C library's backtrace calls,
 * so the stack is fixed when the object is built. The helper rethrows the current exception and
 * sorts it by type.
 */
#include "Sources/Core/Errors/KavrelException.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr int kMaxFrames = 128;

std::vector<std::string> captureCallStackSymbols() {
  void* frames[kMaxFrames];
  // backtrace writes at most 128 return addresses, innermost frame first.
  const int count = backtrace(frames, kMaxFrames);
  std::vector<std::string> symbols;
  if (count <= 0) return symbols;
  // One malloc'd block holds the pointer array and all the strings, so the single free below
  // releases everything once the strings are copied. If that block can't be had, the stack stays
  // empty.
  char** names = backtrace_symbols(frames, count);
  if (names == nullptr) return symbols;
  symbols.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) symbols.emplace_back(names[i] != nullptr ? names[i] : "");
  std::free(names);
  return symbols;
}

}  // namespace

KavrelException::KavrelException(std::string name, std::string reason,
                                 std::map<std::string, std::string> userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      userInfo_(std::move(userInfo)),
      callStackSymbols_(captureCallStackSymbols()) {}

KavrelExceptionText KavrelDescribeCurrentException() {
  try {
    throw;
  } catch (const KavrelException& e) {
    return {e.name(), e.reason()};
  } catch (const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    // A nonzero status or a null result leaves the raw name that typeid gives.
    return {status == 0 && demangled ? demangled.get() : typeid(e).name(), e.what()};
  } catch (...) {
    return {"NSException", ""};
  }
}
