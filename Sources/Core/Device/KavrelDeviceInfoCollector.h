#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Sources/Core/Device/KavrelDefaultDeviceIdentifierProvider.h"
#include "Sources/Core/Device/KavrelDeviceInfoSnapshot.h"

class KavrelSdkConfig;

// Builds the device facts of one request: afresh on every call, synchronously on the caller's thread, so a
// change of consent, tracking authorisation or orientation shows in the next request (only the hash of a
// fingerprint text seen last time is reused). Identifiers are read only as the privacy gate allows for
// the configuration given.
//
// Threads: any number of threads may collect at once (the kept hash is under a lock). The privacy provider
// and the identifier provider are called on the collecting thread; what they throw is caught. Holds the
// identifier provider strongly.
class KavrelDeviceInfoCollector {
 public:
  // Facts pinned by tests or embedding code in place of the system's.
  struct Overrides {
    std::optional<std::string> osVersion;
    std::optional<std::string> deviceModel;
    std::optional<int64_t> screenWidthPixels;
    std::optional<int64_t> screenHeightPixels;
    std::optional<double> screenDensity;
    std::optional<std::string> bundleId;
  };

  // The process-wide collector (default identifier provider, no overrides), created once.
  static std::shared_ptr<KavrelDeviceInfoCollector> sharedCollector();
  // A collector over `identifierProvider` (null: the default one) with `overrides`.
  static std::shared_ptr<KavrelDeviceInfoCollector> create(
      std::shared_ptr<KavrelDeviceIdentifierProviding> identifierProvider = nullptr,
      Overrides overrides = {});

  // A new snapshot for `config` (may be null: then no identifier is collected). Never null.
  std::shared_ptr<const KavrelDeviceInfoSnapshot> collectWithConfig(
      const std::shared_ptr<const KavrelSdkConfig>& config) const;

  // SHA-256 of the UTF-8 bytes as 64 lower-case hex digits.
  static std::string sha256HexForString(std::string_view text);
  // The device fingerprint: SHA-256 of every non-empty trimmed value followed by "|", in the order os,
  // OS version, brand, model, width, height, bundle id, IDFV, IDFA (the sizes written in decimal, so never
  // empty). Nothing when both the IDFV and the IDFA are empty or missing.
  static std::optional<std::string> buildFingerprintWithOs(
      std::string_view os, std::string_view osVersion, std::string_view deviceBrand,
      std::string_view deviceModel, int64_t screenWidthPixels, int64_t screenHeightPixels,
      std::string_view bundleId, const std::optional<std::string>& idfv,
      const std::optional<std::string>& idfa);
  // True when, trimmed, without "-" and lower-cased, the identifier is non-empty and all "0".
  static bool isAllZeroIdentifier(std::string_view identifier);

  const Overrides& overrides() const { return overrides_; }

 private:
  KavrelDeviceInfoCollector(std::shared_ptr<KavrelDeviceIdentifierProviding> identifierProvider,
                            Overrides overrides);

  // The fingerprint of `text`: its inputs rarely change between requests, so the last hash is kept and
  // shared with every snapshot that carries it (it lives as long as the last of them).
  std::shared_ptr<const std::string> fingerprintOf(const std::string& text) const;

  struct Fingerprint {
    std::string text;
    std::string hash;
  };
  const std::shared_ptr<KavrelDeviceIdentifierProviding> identifierProvider_;
  const Overrides overrides_;
  mutable std::mutex fingerprintMutex_;
  mutable std::shared_ptr<const Fingerprint> lastFingerprint_;
};
