#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

// Tracking event types: the numbers of the event names the ad response sends as text. 0 stands for a
// name the library doesn't know.
enum KavrelTrackingEventType : int64_t {
  KavrelTrackingEventTypeUnspecified = 0,
  KavrelTrackingEventTypeImpression = 1,
  KavrelTrackingEventTypeClick = 2,
  KavrelTrackingEventTypeAdClose = 3,
  KavrelTrackingEventTypeClickSuccess = 4,
  KavrelTrackingEventTypeClickFail = 5,
  KavrelTrackingEventTypeVideoProgress = 6,
  KavrelTrackingEventTypeVideoComplete = 7,
  KavrelTrackingEventTypeEndcardShow = 8,
  KavrelTrackingEventTypeSkip = 9,
  KavrelTrackingEventTypeVideoPause = 10,
  KavrelTrackingEventTypeVideoResume = 11,
  KavrelTrackingEventTypeVideoMute = 12,
  KavrelTrackingEventTypeFullscreen = 13,
  KavrelTrackingEventTypeAdExpand = 14,
  KavrelTrackingEventTypeRewardVerify = 15,
  KavrelTrackingEventTypeDislike = 16,
};

// One URL of a tracking event: the template as the server sent it (macros still in it) and the macro
// names the server says it needs (informational; replacement never checks them).
// Immutable; any thread. Copying returns the same object.
class KavrelTrackingURL : public std::enable_shared_from_this<KavrelTrackingURL> {
 public:
  // Stores copies of both. Never fails.
  static std::shared_ptr<const KavrelTrackingURL> create(std::string URL,
                                                         std::vector<std::string> requiredMacros);

  KavrelTrackingURL(const KavrelTrackingURL&) = delete;
  KavrelTrackingURL& operator=(const KavrelTrackingURL&) = delete;

  const std::string& URL() const { return URL_; }
  const std::vector<std::string>& requiredMacros() const { return requiredMacros_; }

  std::shared_ptr<const KavrelTrackingURL> copy() const { return shared_from_this(); }

 private:
  KavrelTrackingURL(std::string&& URL, std::vector<std::string>&& requiredMacros)
      : URL_(std::move(URL)), requiredMacros_(std::move(requiredMacros)) {}

  const std::string URL_;
  const std::vector<std::string> requiredMacros_;
};

// One tracking event of an ad: its type, the URLs to request when it happens (server order) and the
// server's report-once flag, which means something only when the server stated it (`hasReportOnce`).
// Immutable; any thread. Copying returns the same object.
class KavrelTrackingEvent : public std::enable_shared_from_this<KavrelTrackingEvent> {
 public:
  using URLList = std::vector<std::shared_ptr<const KavrelTrackingURL>>;

  // Stores the values as given (null URL entries are dropped). Never fails.
  static std::shared_ptr<const KavrelTrackingEvent> create(int64_t eventType, URLList URLs,
                                                           bool hasReportOnce, bool reportOnce);

  KavrelTrackingEvent(const KavrelTrackingEvent&) = delete;
  KavrelTrackingEvent& operator=(const KavrelTrackingEvent&) = delete;

  int64_t eventType() const { return eventType_; }
  const URLList& URLs() const { return URLs_; }
  bool hasReportOnce() const { return hasReportOnce_; }
  bool isReportOnce() const { return reportOnce_; }

  std::shared_ptr<const KavrelTrackingEvent> copy() const { return shared_from_this(); }

 private:
  KavrelTrackingEvent(int64_t eventType, URLList&& URLs, bool hasReportOnce, bool reportOnce);

  const int64_t eventType_;
  const URLList URLs_;
  const bool hasReportOnce_;
  const bool reportOnce_;
};

// The tracking block of one ad: its events in server order (one type may occur in several events) and the
// server's macros (name to value). Built by the response conversion, read by the track engine and by the
// ad's validity check. Immutable; any thread. Copying returns the same object.
class KavrelAdTracking : public std::enable_shared_from_this<KavrelAdTracking> {
 public:
  using EventList = std::vector<std::shared_ptr<const KavrelTrackingEvent>>;
  // Enumerated in key order; replacement applies the macros in that order.
  using MacroMap = std::map<std::string, std::string>;

  // Stores the events (null entries dropped) and the macros. Never fails.
  static std::shared_ptr<const KavrelAdTracking> create(int64_t version, EventList events, MacroMap macros);
  // The same from a JSON object of macros: only entries whose value is a string are kept; anything but an
  // object gives no macros.
  static std::shared_ptr<const KavrelAdTracking> create(int64_t version, EventList events,
                                                        const nlohmann::json& macros);
  // Version 0, no events, no macros. The same object on every call.
  static std::shared_ptr<const KavrelAdTracking> emptyTracking();

  // The type whose name ("IMPRESSION", "CLICK", ...) equals `name` exactly; 0 for anything else.
  static int64_t eventTypeForString(std::string_view name);
  // The name of types 1 to 16; "UNSPECIFIED" for any other number.
  static std::string stringForEventType(int64_t eventType);

  // Older servers sent a flat dictionary of URL lists ("impressionUrls", "clickUrls", "videoProgressUrls",
  // "videoCompleteUrls", "adCloseUrls", "rewardVerifyUrls", "endCardShowUrls"). A value counts only when it
  // is an array; of its members only non-empty strings are kept. An empty or non-object dictionary gives
  // `emptyTracking()`.
  static std::shared_ptr<const KavrelAdTracking> trackingWithLegacyDictionary(
      const nlohmann::json& dictionary);
  // One event per list that holds at least one URL with text (trimmed of white space; the URL keeps its
  // untrimmed text), in this order: IMPRESSION (once), CLICK, VIDEO_PROGRESS, VIDEO_COMPLETE (once),
  // AD_CLOSE (once), REWARD_VERIFY, ENDCARD_SHOW; each with the report-once flag stated. Version 0, no
  // macros.
  static std::shared_ptr<const KavrelAdTracking> trackingWithImpressionURLs(
      const std::vector<std::string>& impressionURLs, const std::vector<std::string>& clickURLs,
      const std::vector<std::string>& videoProgressURLs, const std::vector<std::string>& videoCompleteURLs,
      const std::vector<std::string>& adCloseURLs, const std::vector<std::string>& rewardVerifyURLs,
      const std::vector<std::string>& endcardShowURLs);

  KavrelAdTracking(const KavrelAdTracking&) = delete;
  KavrelAdTracking& operator=(const KavrelAdTracking&) = delete;

  int64_t version() const { return version_; }
  const EventList& events() const { return events_; }
  const MacroMap& macros() const { return macros_; }

  // The events of `eventType`, in stored order; empty when there are none.
  EventList eventsForEventType(int64_t eventType) const;
  // The non-empty URL strings of every event of `eventType`, event by event in stored order.
  std::vector<std::string> URLsForEventType(int64_t eventType) const;

  // "AdTracking{version=<v>, events=<n>, macros=<m>}".
  std::string description() const;

  std::shared_ptr<const KavrelAdTracking> copy() const { return shared_from_this(); }

 private:
  KavrelAdTracking(int64_t version, EventList&& events, MacroMap&& macros);

  const int64_t version_;
  const EventList events_;
  const MacroMap macros_;
};
