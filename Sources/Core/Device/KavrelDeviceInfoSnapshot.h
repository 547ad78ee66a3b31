#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The device facts one request carries: operating system, model, screen, app bundle id, the identifiers the
// privacy rules allowed, the tracking authorisation and a fingerprint. Immutable; any thread. Copying
// returns the same object.
class KavrelDeviceInfoSnapshot : public std::enable_shared_from_this<KavrelDeviceInfoSnapshot> {
 public:
  struct Fields {
    std::string os;
    std::string osVersion;
    std::string deviceBrand;
    std::string deviceModel;
    int64_t screenWidthPixels = 0;
    int64_t screenHeightPixels = 0;
    double screenDensity = 0;
    std::string bundleId;
    std::optional<std::string> idfv;
    std::optional<std::string> idfa;
    std::optional<std::string> caid;
    std::optional<std::string> caidVersion;
    bool idfaAuthorized = false;
    int64_t attAuthorizationState = 0;
    // Null when there is none. Shared, not copied: the collector hands every snapshot the hash it keeps.
    std::shared_ptr<const std::string> deviceFingerprint;
  };

  // Normalises the fields: the plain strings are trimmed of white space and line breaks; the optional ones
  // and the fingerprint are trimmed and become nothing when empty; numbers and flags are kept. Never null.
  static std::shared_ptr<const KavrelDeviceInfoSnapshot> create(Fields fields);

  KavrelDeviceInfoSnapshot(const KavrelDeviceInfoSnapshot&) = delete;
  KavrelDeviceInfoSnapshot& operator=(const KavrelDeviceInfoSnapshot&) = delete;

  const std::string& os() const { return f_.os; }
  const std::string& osVersion() const { return f_.osVersion; }
  const std::string& deviceBrand() const { return f_.deviceBrand; }
  const std::string& deviceModel() const { return f_.deviceModel; }
  int64_t screenWidthPixels() const { return f_.screenWidthPixels; }
  int64_t screenHeightPixels() const { return f_.screenHeightPixels; }
  double screenDensity() const { return f_.screenDensity; }
  const std::string& bundleId() const { return f_.bundleId; }
  const std::optional<std::string>& idfv() const { return f_.idfv; }
  const std::optional<std::string>& idfa() const { return f_.idfa; }
  const std::optional<std::string>& caid() const { return f_.caid; }
  const std::optional<std::string>& caidVersion() const { return f_.caidVersion; }
  bool isIdfaAuthorized() const { return f_.idfaAuthorized; }
  int64_t attAuthorizationState() const { return f_.attAuthorizationState; }
  // A view of text the snapshot holds: valid while the snapshot lives.
  std::optional<std::string_view> deviceFingerprint() const {
    if (!f_.deviceFingerprint) return std::nullopt;
    return std::string_view(*f_.deviceFingerprint);
  }

  std::shared_ptr<const KavrelDeviceInfoSnapshot> copy() const { return shared_from_this(); }

 private:
  // Moved in once: the fields are a dozen strings.
  explicit KavrelDeviceInfoSnapshot(Fields&& fields) : f_(std::move(fields)) {}
  const Fields f_;
};
