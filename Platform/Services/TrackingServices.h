#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::platform::services {

// The app-tracking authorisation and the advertising identifier (ATTrackingManager, ASIdentifierManager).
// Both frameworks are optional on a device: the library looks them up at run time and copes with their
// absence. Here a service is "present" once the host installs it; without one, lookups answer null, which
// the library treats exactly as a missing framework (state unknown, no advertising identifier).
//
// Threads: the getters and installers may be called from any thread; the installed objects are called on
// the caller's thread and must be thread-safe. The registry holds the installed objects strongly.

// ATTrackingManager's authorisation status, with the system's values.
enum TrackingAuthorizationStatus : int64_t {
  kTrackingAuthorizationNotDetermined = 0,
  kTrackingAuthorizationRestricted = 1,
  kTrackingAuthorizationDenied = 2,
  kTrackingAuthorizationAuthorized = 3,
};

class TrackingAuthorizationManager {
 public:
  virtual ~TrackingAuthorizationManager() = default;
  // The current status (one of the values above). May throw; callers guard.
  virtual int64_t trackingAuthorizationStatus() = 0;
  // Asks the person for permission when the status is not determined; `completion` receives the status
  // afterwards, once, on a thread of the service's choosing (not necessarily the caller's or the main
  // thread). The default answers the current status at once, as the system does once it was decided.
  virtual void requestTrackingAuthorization(std::function<void(int64_t status)> completion) {
    if (completion) completion(trackingAuthorizationStatus());
  }
};

class AdvertisingIdentifierManager {
 public:
  virtual ~AdvertisingIdentifierManager() = default;
  // The advertising identifier as an upper-case UUID string, or nothing. May throw; callers guard.
  virtual std::optional<std::string> advertisingIdentifier() = 0;
};

// The installed services; null when the host installed none (the default).
std::shared_ptr<TrackingAuthorizationManager> trackingAuthorizationManager();
std::shared_ptr<AdvertisingIdentifierManager> advertisingIdentifierManager();

// Host installers; null removes the service. The shared test reset removes both.
void setTrackingAuthorizationManager(std::shared_ptr<TrackingAuthorizationManager> manager);
void setAdvertisingIdentifierManager(std::shared_ptr<AdvertisingIdentifierManager> manager);

// A scriptable double of both services: answers what it was last told. Thread-safe.
class ScriptedTrackingServices final : public TrackingAuthorizationManager,
                                       public AdvertisingIdentifierManager {
 public:
  ScriptedTrackingServices(int64_t status = kTrackingAuthorizationNotDetermined,
                           std::optional<std::string> advertisingIdentifier = std::nullopt)
      : status_(status), advertisingIdentifier_(std::move(advertisingIdentifier)) {}

  void setStatus(int64_t status);
  void setAdvertisingIdentifier(std::optional<std::string> identifier);

  int64_t trackingAuthorizationStatus() override;
  std::optional<std::string> advertisingIdentifier() override;

  // A request while the status is not determined shows the prompt: the completion waits until
  // `answerPrompt`; otherwise it gets the status at once. A second request while the prompt shows
  // waits for the same answer.
  void requestTrackingAuthorization(std::function<void(int64_t status)> completion) override;
  bool isPromptShowing() const;
  // The person's answer (authorized or denied): becomes the status, and every waiting completion gets
  // it on the calling thread. Does nothing when no prompt shows.
  void answerPrompt(int64_t status);

 private:
  mutable std::mutex mutex_;
  std::vector<std::function<void(int64_t)>> waiting_;
  int64_t status_;
  std::optional<std::string> advertisingIdentifier_;
};

}  // namespace kavrel::platform::services
