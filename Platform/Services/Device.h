#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kavrel::platform::services {

// The current device (UIDevice plus the system's uname call): what the OS reports about itself and the
// identifier for vendor. Every getter may be called from any thread.

struct DeviceFacts {
  // UIDevice.systemVersion. Linux default: the kernel release from uname.
  std::string systemVersion;
  // UIDevice.model. Linux default: "Linux".
  std::string model;
  // The hardware machine code of uname (utsname.machine); empty when the call fails.
  std::string machine;

  bool operator==(const DeviceFacts&) const = default;
};

// The facts the host set, else the Linux defaults above. Never fails.
DeviceFacts deviceFacts();
// Installs the facts the device reports (a host pinning its device, or a test); nothing (nullopt) restores
// the defaults. The shared test reset restores them too.
void setDeviceFacts(std::optional<DeviceFacts> facts);

// UIDevice.identifierForVendor: stable for the app's vendor on this device; nothing when the system has
// none to give.
class VendorIdentifierSource {
 public:
  virtual ~VendorIdentifierSource() = default;
  // An upper-case UUID string or nothing. May throw; callers guard.
  virtual std::optional<std::string> identifierForVendor() = 0;
};

// The identifier from the installed source, else the Linux default: a random UUID kept in
// "<data root>/Device/identifierForVendor" (mode 0600, written atomically) and read back on later calls and
// launches. When the file can't be written the id still stays the same for the process's data root.
std::optional<std::string> identifierForVendor();
// Host or test installer; null restores the default. The shared test reset restores it too.
void setVendorIdentifierSource(std::shared_ptr<VendorIdentifierSource> source);

}  // namespace kavrel::platform::services
