#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Where the device information collector gets the system's identifiers and the tracking authorisation.
// Implementations are called on whatever thread collects and must be thread-safe.
class KavrelDeviceIdentifierProviding {
 public:
  virtual ~KavrelDeviceIdentifierProviding() = default;
  // The identifier for vendor, or nothing.
  virtual std::optional<std::string> idfv() = 0;
  // The advertising identifier, or nothing.
  virtual std::optional<std::string> idfa() = 0;
  // A KavrelAttAuthorizationState code (0 unknown … 4 authorized).
  virtual int64_t attAuthorizationState() = 0;
};

// Reads the identifiers from the platform services. The advertising identifier and the tracking
// authorisation come from optional services the host installs; when one is absent, or it throws, the
// answer is nothing (identifier) or 0, unknown (state). Stateless; any thread.
class KavrelDefaultDeviceIdentifierProvider final : public KavrelDeviceIdentifierProviding {
 public:
  std::optional<std::string> idfv() override;
  std::optional<std::string> idfa() override;
  int64_t attAuthorizationState() override;
};
