#include "Sources/Core/Device/KavrelDeviceInfoSnapshot.h"

#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// Collected values are nearly always trimmed already; only one that is not gets a new string.
void trimInPlace(std::string& value) {
  const std::string_view trimmed = foundation::trimmedWhitespaceAndNewlinesView(value);
  if (trimmed.size() != value.size()) value = std::string(trimmed);
}

void trimOrDrop(std::optional<std::string>& value) {
  if (!value) return;
  trimInPlace(*value);
  if (value->empty()) value.reset();
}

}  // namespace

std::shared_ptr<const KavrelDeviceInfoSnapshot> KavrelDeviceInfoSnapshot::create(Fields fields) {
  trimInPlace(fields.os);
  trimInPlace(fields.osVersion);
  trimInPlace(fields.deviceBrand);
  trimInPlace(fields.deviceModel);
  trimInPlace(fields.bundleId);
  trimOrDrop(fields.idfv);
  trimOrDrop(fields.idfa);
  trimOrDrop(fields.caid);
  trimOrDrop(fields.caidVersion);
  if (fields.deviceFingerprint) {
    const std::string_view trimmed = foundation::trimmedWhitespaceAndNewlinesView(*fields.deviceFingerprint);
    if (trimmed.empty()) {
      fields.deviceFingerprint.reset();
    } else if (trimmed.size() != fields.deviceFingerprint->size()) {
      fields.deviceFingerprint = std::make_shared<const std::string>(trimmed);
    }
  }
  // The object and its reference count in one allocation: every request collects a snapshot. The local
  // class may call the private constructor.
  struct Shared : KavrelDeviceInfoSnapshot {
    explicit Shared(Fields&& shared) : KavrelDeviceInfoSnapshot(std::move(shared)) {}
  };
  return std::make_shared<const Shared>(std::move(fields));
}
