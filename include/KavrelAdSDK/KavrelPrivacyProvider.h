#pragma once

#include <KavrelAdSDK/KavrelLocation.h>

#include <optional>
#include <string>

// The publisher's privacy answers. Every operation is optional: an override that is not there answers
// std::nullopt, which the library tells apart from an answer of NO or an empty value. The library asks only
// the IDFV, IDFA, CAID and sensor operations; location and carrier exist for publishers and for the mediation
// wrapper, which passes them on.
//
// Threads: the library calls a provider on whatever thread builds a request (often not the main thread),
// so an implementation must be thread-safe. It may throw: every call the library makes is guarded, and a
// throw counts as NO (or as no value). The configuration holds the provider strongly.
class KavrelPrivacyProvider {
 public:
  virtual ~KavrelPrivacyProvider() = default;

  virtual std::optional<bool> canCollectIdfv() { return std::nullopt; }
  virtual std::optional<std::string> idfv() { return std::nullopt; }
  virtual std::optional<bool> canCollectIdfa() { return std::nullopt; }
  virtual std::optional<std::string> idfa() { return std::nullopt; }
  virtual std::optional<bool> canCollectCaid() { return std::nullopt; }
  virtual std::optional<std::string> caid() { return std::nullopt; }
  virtual std::optional<std::string> caidVersion() { return std::nullopt; }
  virtual std::optional<bool> canCollectLocation() { return std::nullopt; }
  virtual std::optional<KavrelLocation> location() { return std::nullopt; }
  virtual std::optional<bool> canCollectCarrierInfo() { return std::nullopt; }
  virtual std::optional<bool> canCollectSensorData() { return std::nullopt; }
};
