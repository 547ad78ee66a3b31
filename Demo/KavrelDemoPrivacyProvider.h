#pragma once

#include <KavrelAdSDK/KavrelPrivacyProvider.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

// The demo's privacy answers: the IDFV always, the IDFA only when the tester allows it and tracking is
// authorised, a CAID only when allowed and both values are set (the app never sets them), sensor data
// when the tester allows the splash shake. Location and carrier are not answered.
//
// The library asks from its own threads while the screen flips the flags on the main thread: the flags
// are atomic and the CAID strings sit behind a lock. Any thread.
class KavrelDemoPrivacyProvider : public KavrelPrivacyProvider {
 public:
  bool allowIdfa() const { return allowIdfa_.load(); }
  void setAllowIdfa(bool allow) { allowIdfa_.store(allow); }
  bool allowCaid() const { return allowCaid_.load(); }
  void setAllowCaid(bool allow) { allowCaid_.store(allow); }
  bool allowSensor() const { return allowSensor_.load(); }
  void setAllowSensor(bool allow) { allowSensor_.store(allow); }
  std::string caidValue() const;
  void setCaidValue(std::string value);
  std::string caidVersionValue() const;
  void setCaidVersionValue(std::string value);

  // The tracking authorisation status from the platform's service; 0 (not determined) without one.
  static int64_t trackingAuthorizationStatus();

  std::optional<bool> canCollectIdfv() override { return true; }
  std::optional<std::string> idfv() override;
  std::optional<bool> canCollectIdfa() override;
  std::optional<std::string> idfa() override;
  std::optional<bool> canCollectCaid() override;
  std::optional<std::string> caid() override;
  std::optional<std::string> caidVersion() override;
  std::optional<bool> canCollectSensorData() override { return allowSensor(); }

 private:
  std::atomic<bool> allowIdfa_{false};
  std::atomic<bool> allowCaid_{false};
  std::atomic<bool> allowSensor_{false};
  mutable std::mutex mutex_;
  std::string caidValue_;
  std::string caidVersionValue_;
};
