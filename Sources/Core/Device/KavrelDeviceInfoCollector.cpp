/*
 * Gathers one request's device facts into an immutable KavrelDeviceInfoSnapshot. collectWithConfig
 * first gets the tracking state. Behind each KavrelPrivacyGate check it asks the config's privacy
 * provider for IDFV, IDFA and CAID, falling back to the identifier provider, and a throw from
 * either counts as no value. Pinned overrides replace the OS version, model, screen metrics and
 * bundle id. These fields and the identifiers form a '|'-joined text whose SHA-256 hex is the
 * fingerprint; the last text and hash are cached under a mutex, so an unchanged device is hashed
 * only once.
 */
#include "Sources/Core/Device/KavrelDeviceInfoCollector.h"

#include <KavrelAdSDK/KavrelSdkConfig.h>

#include <charconv>
#include <exception>
#include <mutex>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Services/Device.h"
#include "Sources/Core/Device/KavrelScreenHelper.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Core/Privacy/KavrelPrivacyGate.h"

namespace foundation = kavrel::platform::foundation;
namespace services = kavrel::platform::services;
namespace crypto = kavrel::platform::crypto;

namespace {

constexpr const char* kSubTag = "DeviceInfoCollector";
using StringQuestion = std::optional<std::string> (KavrelPrivacyProvider::*)();

void warnProviderFailed(std::string_view name, std::string_view reason) {
  if (!KavrelLogger::isDebugMode()) return;
  KavrelLog::w(kSubTag, foundation::stringWithFormat("Privacy provider %@ failed: %@", name, reason));
}

// Taken by value: an answer that is trimmed already (the usual case) is kept as it is, not copied.
std::optional<std::string> nonEmptyTrimmed(std::optional<std::string> value) {
  // A whitespace-only value becomes nothing. " ab " becomes a new "ab", while "ab" is returned as
  // the same string, moved out.
  if (!value) return std::nullopt;
  const std::string_view trimmed = foundation::trimmedWhitespaceAndNewlinesView(*value);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.size() != value->size()) return std::string(trimmed);
  return value;
}

// The provider's value for `question`, trimmed; nothing when it has none, answers blank or throws.
std::optional<std::string> askProvider(const std::shared_ptr<KavrelPrivacyProvider>& provider,
                                       std::string_view name, StringQuestion question) {
  if (!provider) return std::nullopt;
  try {
    // The member is called through its pointer, so this one helper serves idfv, idfa, caid and
    // caidVersion.
    return nonEmptyTrimmed(((*provider).*question)());
  } catch (const KavrelException& e) {
    warnProviderFailed(name, e.reason());
  } catch (const std::exception& e) {
    warnProviderFailed(name, e.what());
  } catch (...) {
    warnProviderFailed(name, "unknown exception");
  }
  return std::nullopt;
}

// A call into the identifier provider, which may be embedding code: a throw counts as no value.
template <typename Call>
auto guarded(Call call, decltype(call()) fallback) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return fallback;
  }
}

std::string deviceModel(const KavrelDeviceInfoCollector::Overrides& overrides) {
  // A pinned model wins, then the platform's machine, then its model. Only when all of these are
  // blank is the result "unknown".
  if (auto pinned = nonEmptyTrimmed(overrides.deviceModel)) return std::move(*pinned);
  const services::DeviceFacts facts = services::deviceFacts();
  if (auto machine = nonEmptyTrimmed(facts.machine)) return *machine;
  if (auto model = nonEmptyTrimmed(facts.model)) return *model;
  return "unknown";
}

// Writes into `text` what the fingerprint hashes; false (and `text` left as it was) when both identifiers
// are empty or missing.
bool fingerprintText(std::string_view os, std::string_view osVersion, std::string_view deviceBrand,
                     std::string_view deviceModel, int64_t screenWidthPixels, int64_t screenHeightPixels,
                     std::string_view bundleId, const std::optional<std::string>& idfv,
                     const std::optional<std::string>& idfa, std::string& text) {
  const std::string_view trimmedIdfv =
      idfv ? foundation::trimmedWhitespaceAndNewlinesView(*idfv) : std::string_view();
  const std::string_view trimmedIdfa =
      idfa ? foundation::trimmedWhitespaceAndNewlinesView(*idfa) : std::string_view();
  // Identifiers are tested after trimming, so whitespace-only identifiers also produce no
  // fingerprint.
  if (trimmedIdfv.empty() && trimmedIdfa.empty()) return false;
  // 24 bytes hold any int64_t in decimal, which is at most 20 characters with the sign, so
  // to_chars always fits.
  char width[24];
  char height[24];
  const auto number = [](char(&buffer)[24], int64_t value) {
    return std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
  };
  const std::string_view parts[] = {
      foundation::trimmedWhitespaceAndNewlinesView(os),
      foundation::trimmedWhitespaceAndNewlinesView(osVersion),
      foundation::trimmedWhitespaceAndNewlinesView(deviceBrand),
      foundation::trimmedWhitespaceAndNewlinesView(deviceModel),
      number(width, screenWidthPixels),
      number(height, screenHeightPixels),
      foundation::trimmedWhitespaceAndNewlinesView(bundleId),
      trimmedIdfv,
      trimmedIdfa,
  };
  size_t length = 0;
  // Reserves one byte per part for its '|', counting empty parts too, so the appends below never
  // reallocate.
  for (const auto part : parts) length += part.size() + 1;
  text.clear();
  text.reserve(length);
  for (const auto part : parts) {
    // Empty parts are skipped rather than left as '||'. For example, "ios", "" and "Apple" give
    // "ios|Apple|", with every kept part ending in '|'.
    if (part.empty()) continue;
    text += part;
    text += '|';
  }
  return true;
}

}  // namespace

KavrelDeviceInfoCollector::KavrelDeviceInfoCollector(
    std::shared_ptr<KavrelDeviceIdentifierProviding> identifierProvider, Overrides overrides)
    : identifierProvider_(identifierProvider ? std::move(identifierProvider)
                                             : std::make_shared<KavrelDefaultDeviceIdentifierProvider>()),
      overrides_(std::move(overrides)) {}

std::shared_ptr<KavrelDeviceInfoCollector> KavrelDeviceInfoCollector::sharedCollector() {
  // Built once with create()'s default arguments and never freed. No process reset is registered
  // for it.
  static auto* shared = new std::shared_ptr<KavrelDeviceInfoCollector>(create());
  return *shared;
}

std::shared_ptr<KavrelDeviceInfoCollector> KavrelDeviceInfoCollector::create(
    std::shared_ptr<KavrelDeviceIdentifierProviding> identifierProvider, Overrides overrides) {
  return std::shared_ptr<KavrelDeviceInfoCollector>(
      new KavrelDeviceInfoCollector(std::move(identifierProvider), std::move(overrides)));
}

std::shared_ptr<const KavrelDeviceInfoSnapshot> KavrelDeviceInfoCollector::collectWithConfig(
    const std::shared_ptr<const KavrelSdkConfig>& config) const {
  const std::shared_ptr<KavrelPrivacyProvider> provider = config ? config->privacyProvider() : nullptr;
  KavrelDeviceInfoSnapshot::Fields f;

  // Read first because the IDFA gate below needs it.
  f.attAuthorizationState = guarded([&] { return identifierProvider_->attAuthorizationState(); }, int64_t{0});

  if (KavrelPrivacyGate::canCollectIdfvWithProvider(provider, config)) {
    // The privacy provider's answer wins; the identifier provider is asked only when that answer
    // is missing.
    f.idfv = askProvider(provider, "idfv", &KavrelPrivacyProvider::idfv);
    if (!f.idfv) {
      f.idfv = guarded([&] { return identifierProvider_->idfv(); }, std::optional<std::string>());
    }
  }

  if (KavrelPrivacyGate::canCollectIdfaWithProvider(provider, config, f.attAuthorizationState)) {
    f.idfa = askProvider(provider, "idfa", &KavrelPrivacyProvider::idfa);
    if (!f.idfa) {
      f.idfa = guarded([&] { return identifierProvider_->idfa(); }, std::optional<std::string>());
    }
    // An identifier made only of zeros and hyphens is treated as absent.
    if (f.idfa && isAllZeroIdentifier(*f.idfa)) f.idfa.reset();
  }
  // This runs outside the gate, so the identifier provider's answer is trimmed too. idfaAuthorized
  // then just means that an IDFA made it through.
  f.idfa = nonEmptyTrimmed(std::move(f.idfa));
  f.idfaAuthorized = f.idfa.has_value();

  if (KavrelPrivacyGate::canCollectCaidWithProvider(provider, config)) {
    auto caid = askProvider(provider, "caid", &KavrelPrivacyProvider::caid);
    auto caidVersion = askProvider(provider, "caidVersion", &KavrelPrivacyProvider::caidVersion);
    // CAID and version are kept only as a pair; if either is missing, both stay unset.
    if (caid && caidVersion) {
      f.caid = std::move(caid);
      f.caidVersion = std::move(caidVersion);
    }
  }

  f.os = "ios";
  f.deviceBrand = "Apple";
  if (auto pinned = nonEmptyTrimmed(overrides_.osVersion)) {
    f.osVersion = std::move(*pinned);
  } else {
    f.osVersion = foundation::trimWhitespaceAndNewlines(services::deviceFacts().systemVersion);
  }
  f.deviceModel = deviceModel(overrides_);
  // A pinned screen value is used as given, including 0. Only an unset one reads the screen.
  f.screenWidthPixels =
      overrides_.screenWidthPixels ? *overrides_.screenWidthPixels : KavrelScreenHelper::screenWidthPixels();
  f.screenHeightPixels = overrides_.screenHeightPixels ? *overrides_.screenHeightPixels
                                                       : KavrelScreenHelper::screenHeightPixels();
  f.screenDensity = overrides_.screenDensity ? *overrides_.screenDensity : KavrelScreenHelper::density();
  if (auto pinned = nonEmptyTrimmed(overrides_.bundleId)) {
    f.bundleId = std::move(*pinned);
  } else {
    f.bundleId = foundation::trimWhitespaceAndNewlines(
        foundation::Bundle::mainBundle()->bundleIdentifier().value_or(std::string()));
  }

  // The text is only compared with the one hashed last, so each thread writes it into a buffer it keeps
  // (no outside code runs while it is in use, so a nested collection cannot overwrite it).
  thread_local std::string text;
  if (fingerprintText(f.os, f.osVersion, f.deviceBrand, f.deviceModel, f.screenWidthPixels,
                      f.screenHeightPixels, f.bundleId, f.idfv, f.idfa, text)) {
    f.deviceFingerprint = fingerprintOf(text);
  }
  return KavrelDeviceInfoSnapshot::create(std::move(f));
}

std::shared_ptr<const std::string> KavrelDeviceInfoCollector::fingerprintOf(const std::string& text) const {
  {
    std::lock_guard lock(fingerprintMutex_);
    // Returns an aliasing pointer to the cached hash that shares ownership of the whole record. It
    // therefore stays valid after a later collection replaces the cache.
    if (lastFingerprint_ && lastFingerprint_->text == text)
      return {lastFingerprint_, &lastFingerprint_->hash};
  }
  // Hashing happens outside the lock. Two threads with the same new text may both hash it, and the
  // later store just replaces an equal record.
  auto computed = std::make_shared<const Fingerprint>(Fingerprint{text, sha256HexForString(text)});
  const std::string* hash = &computed->hash;
  std::lock_guard lock(fingerprintMutex_);
  lastFingerprint_ = computed;
  return {std::move(computed), hash};
}

std::string KavrelDeviceInfoCollector::sha256HexForString(std::string_view text) {
  return crypto::sha256Hex(text);
}

std::optional<std::string> KavrelDeviceInfoCollector::buildFingerprintWithOs(
    std::string_view os, std::string_view osVersion, std::string_view deviceBrand,
    std::string_view deviceModel, int64_t screenWidthPixels, int64_t screenHeightPixels,
    std::string_view bundleId, const std::optional<std::string>& idfv,
    const std::optional<std::string>& idfa) {
  std::string text;
  // Builds the same text as collectWithConfig, but always hashes it again and skips the cache.
  if (!fingerprintText(os, osVersion, deviceBrand, deviceModel, screenWidthPixels, screenHeightPixels,
                       bundleId, idfv, idfa, text)) {
    return std::nullopt;
  }
  return sha256HexForString(text);
}

bool KavrelDeviceInfoCollector::isAllZeroIdentifier(std::string_view identifier) {
  // Hyphens are skipped and at least one '0' is required. For example, "00-0" is true, while
  // "----" and "0001" are false.
  bool anyDigit = false;
  for (const char c : foundation::trimmedWhitespaceAndNewlinesView(identifier)) {
    if (c == '-') continue;
    if (c != '0') return false;
    anyDigit = true;
  }
  return anyDigit;
}
