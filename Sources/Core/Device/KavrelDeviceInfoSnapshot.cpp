#include "Sources/Core/Device/KavrelDeviceInfoSnapshot.h"

#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {

std::optional<std::string> trimmedOrNothing(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string trimmed = foundation::trimWhitespaceAndNewlines(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::shared_ptr<const KavrelDeviceInfoSnapshot> KavrelDeviceInfoSnapshot::create(Fields fields) {
  fields.os = foundation::trimWhitespaceAndNewlines(fields.os);
  fields.osVersion = foundation::trimWhitespaceAndNewlines(fields.osVersion);
  fields.deviceBrand = foundation::trimWhitespaceAndNewlines(fields.deviceBrand);
  fields.deviceModel = foundation::trimWhitespaceAndNewlines(fields.deviceModel);
  fields.bundleId = foundation::trimWhitespaceAndNewlines(fields.bundleId);
  fields.idfv = trimmedOrNothing(fields.idfv);
  fields.idfa = trimmedOrNothing(fields.idfa);
  fields.caid = trimmedOrNothing(fields.caid);
  fields.caidVersion = trimmedOrNothing(fields.caidVersion);
  fields.deviceFingerprint = trimmedOrNothing(fields.deviceFingerprint);
  return std::shared_ptr<const KavrelDeviceInfoSnapshot>(new KavrelDeviceInfoSnapshot(std::move(fields)));
}
