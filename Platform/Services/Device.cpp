/*
 * Answers device facts and the vendor identifier, each from a value the host installed or else
 * from a Linux default. One mutex guards the installed facts, the installed source and a
 * per-data-root cache of default vendor ids, and the process reset clears all three. Default facts
 * come from uname once per process. The default vendor id is read from a file under the data root,
 * or generated and written there. It is then cached for that root, so later calls agree even when
 * the write failed.
 */
#include "Platform/Services/Device.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Platform/Foundation/UUID.h"

namespace kavrel::platform::services {
namespace fs = std::filesystem;
namespace {

struct State {
  std::mutex mutex;
  std::optional<DeviceFacts> facts;
  std::shared_ptr<VendorIdentifierSource> vendorSource;
  // The default vendor id per data root, so the id stays put even when the file can't be written.
  std::map<fs::path, std::string> vendorIds;
};

State& state() {
  static State* s = [] {
    auto* created = new State();
    foundation::registerProcessReset([created] {
      std::lock_guard lock(created->mutex);
      created->facts.reset();
      created->vendorSource.reset();
      created->vendorIds.clear();
    });
    return created;
  }();
  return *s;
}

// The model is fixed; if uname fails, systemVersion and machine stay empty.
DeviceFacts unameFacts() {
  DeviceFacts facts;
  facts.model = "Linux";
  struct utsname name {};
  if (::uname(&name) == 0) {
    facts.systemVersion = name.release;
    facts.machine = name.machine;
  }
  return facts;
}

// Requires 36 characters with hyphens at 8, 13, 18 and 23 and hex digits elsewhere, in either
// case.
bool isUuidText(const std::string& text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Only the first line counts; a valid id is upper-cased, and an invalid one yields nullopt so a
// fresh id replaces it.
std::optional<std::string> readVendorFile(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text;
  std::getline(in, text);
  if (!isUuidText(text)) return std::nullopt;
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Writes a sibling ".tmp" file and renames it over the target; the chmod result is not checked.
bool writeVendorFile(const fs::path& file, const std::string& id) {
  if (!foundation::Paths::ensureDirectory(file.parent_path())) return false;
  const fs::path tmp = file.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << id << '\n';
    if (!out.flush()) return false;
  }
  ::chmod(tmp.c_str(), 0600);
  std::error_code ec;
  fs::rename(tmp, file, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The lock is held across the file I/O so two threads cannot generate different ids for the same
// root.
std::string defaultVendorIdentifier() {
  const fs::path root = foundation::Paths::dataRoot();
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The data root is looked up on every call, so a changed root gets its own id.
  if (auto it = s.vendorIds.find(root); it != s.vendorIds.end()) return it->second;
  const fs::path file = root / "Device" / "identifierForVendor";
  std::string id;
  if (auto stored = readVendorFile(file)) {
    id = *stored;
  } else {
    id = foundation::uuidString();
    if (!writeVendorFile(file, id)) {
      foundation::platformLog(5, "Device",
                              "identifierForVendor could not be stored; it lasts for this process");
    }
  }
  s.vendorIds[root] = id;
  return id;
}

}  // namespace

// Installed facts are returned by copy under the lock; the lock is released before the uname
// defaults are computed.
DeviceFacts deviceFacts() {
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.facts) return *s.facts;
  }
  // Computed once per process on the first call that finds no installed facts.
  static const DeviceFacts defaults = unameFacts();
  return defaults;
}

void setDeviceFacts(std::optional<DeviceFacts> facts) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.facts = std::move(facts);
}

// The source is copied under the lock and called outside it. A slow source does not block other
// callers, and the shared_ptr keeps it alive if it is replaced meanwhile.
std::optional<std::string> identifierForVendor() {
  std::shared_ptr<VendorIdentifierSource> source;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    source = s.vendorSource;
  }
  if (source) return source->identifierForVendor();
  return defaultVendorIdentifier();
}

void setVendorIdentifierSource(std::shared_ptr<VendorIdentifierSource> source) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.vendorSource = std::move(source);
}

}  // namespace kavrel::platform::services
