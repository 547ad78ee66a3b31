/*
 * Builds and queries the tracking plan of an ad: a versioned list of events, each a type number
 * with its URLs and report-once flags, plus a map of macro values. Plans come from ready events
 * with a JSON macro object, or from a legacy dictionary of per-kind URL arrays turned into events
 * with fixed report-once choices. Type numbers map to and from response names through one table
 * indexed by type, and lookups scan the events in order.
 */
#include "Sources/Model/KavrelAdTracking.h"

#include <array>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Format.h"
#include "Platform/Foundation/Strings.h"

namespace foundation = kavrel::platform::foundation;

namespace {

// Index = type number; the names are the ones the ad response sends.
constexpr std::array<std::string_view, 17> kEventNames = {
    "UNSPECIFIED",    "IMPRESSION",     "CLICK",        "AD_CLOSE",      "CLICK_SUCCESS", "CLICK_FAIL",
    "VIDEO_PROGRESS", "VIDEO_COMPLETE", "ENDCARD_SHOW", "SKIP",          "VIDEO_PAUSE",   "VIDEO_RESUME",
    "VIDEO_MUTE",     "FULLSCREEN",     "AD_EXPAND",    "REWARD_VERIFY", "DISLIKE"};

// True when something besides whitespace and newlines remains; the untrimmed value is what gets
// stored.
bool hasText(const std::string& value) { return !foundation::trimWhitespaceAndNewlines(value).empty(); }

std::vector<std::string> stringsOfLegacyList(const nlohmann::json& dictionary, const char* key) {
  std::vector<std::string> out;
  auto it = dictionary.find(key);
  // A missing key or a non-array value yields an empty list, so a malformed entry drops only its
  // own kind.
  if (it == dictionary.end() || !it->is_array()) return out;
  for (const auto& member : *it) {
    // Numbers, nulls and nested values are skipped; whitespace-only strings pass here and are
    // removed later by hasText.
    if (member.is_string() && !member.get_ref<const std::string&>().empty()) {
      out.push_back(member.get<std::string>());
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<const KavrelTrackingURL> KavrelTrackingURL::create(std::string URL,
                                                                   std::vector<std::string> requiredMacros) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelTrackingURL {
    explicit Shared(std::string&& url, std::vector<std::string>&& macros)
        : KavrelTrackingURL(std::move(url), std::move(macros)) {}
  };
  return std::make_shared<Shared>(std::move(URL), std::move(requiredMacros));
}

KavrelTrackingEvent::KavrelTrackingEvent(int64_t eventType, URLList&& URLs, bool hasReportOnce,
                                         bool reportOnce)
    : eventType_(eventType), URLs_(std::move(URLs)), hasReportOnce_(hasReportOnce), reportOnce_(reportOnce) {}

std::shared_ptr<const KavrelTrackingEvent> KavrelTrackingEvent::create(int64_t eventType, URLList URLs,
                                                                       bool hasReportOnce, bool reportOnce) {
  // Null URLs are dropped because URLsForEventType dereferences every element.
  std::erase(URLs, nullptr);
  struct Shared : KavrelTrackingEvent {
    explicit Shared(int64_t type, URLList&& urls, bool hasOnce, bool once)
        : KavrelTrackingEvent(type, std::move(urls), hasOnce, once) {}
  };
  return std::make_shared<Shared>(eventType, std::move(URLs), hasReportOnce, reportOnce);
}

KavrelAdTracking::KavrelAdTracking(int64_t version, EventList&& events, MacroMap&& macros)
    : version_(version), events_(std::move(events)), macros_(std::move(macros)) {}

std::shared_ptr<const KavrelAdTracking> KavrelAdTracking::create(int64_t version, EventList events,
                                                                 MacroMap macros) {
  // Null events are erased up front, since both lookups call eventType() on each entry without a
  // check.
  std::erase(events, nullptr);
  struct Shared : KavrelAdTracking {
    explicit Shared(int64_t version, EventList&& events, MacroMap&& macros)
        : KavrelAdTracking(version, std::move(events), std::move(macros)) {}
  };
  return std::make_shared<Shared>(version, std::move(events), std::move(macros));
}

std::shared_ptr<const KavrelAdTracking> KavrelAdTracking::create(int64_t version, EventList events,
                                                                 const nlohmann::json& macros) {
  // Keeps only string members; for example an object with a set to "x" and b set to 2 keeps only
  // a. A non-object yields an empty map rather than failing.
  MacroMap filtered;
  if (macros.is_object()) {
    for (const auto& [key, value] : macros.items()) {
      if (value.is_string()) filtered.emplace(key, value.get<std::string>());
    }
  }
  return create(version, std::move(events), std::move(filtered));
}

std::shared_ptr<const KavrelAdTracking> KavrelAdTracking::emptyTracking() {
  // Initialised once, with concurrent first calls waiting for it, and never deleted, so the
  // pointer stays valid during static destruction; each call returns another owner of the same
  // empty plan.
  static const auto* empty = new std::shared_ptr<const KavrelAdTracking>(create(0, {}, MacroMap{}));
  return *empty;
}

int64_t KavrelAdTracking::eventTypeForString(std::string_view name) {
  // Sixteen names, most of different lengths: comparing lengths first finds one sooner than hashing it.
  for (size_t i = 1; i < kEventNames.size(); ++i) {
    // Index 0 is skipped, so UNSPECIFIED reaches 0 only through the fallback below; matching is
    // exact, so a differently cased name also gives 0.
    if (kEventNames[i] == name) return static_cast<int64_t>(i);
  }
  return 0;
}

std::string KavrelAdTracking::stringForEventType(int64_t eventType) {
  // For example 0, -1 and 17 all give UNSPECIFIED, while 16 gives DISLIKE.
  if (eventType < 1 || eventType >= static_cast<int64_t>(kEventNames.size()))
    return std::string(kEventNames[0]);
  return std::string(kEventNames[static_cast<size_t>(eventType)]);
}

std::shared_ptr<const KavrelAdTracking> KavrelAdTracking::trackingWithLegacyDictionary(
    const nlohmann::json& dictionary) {
  // A non-object or empty object returns the shared empty plan instead of building a new one.
  if (!dictionary.is_object() || dictionary.empty()) return emptyTracking();
  return trackingWithImpressionURLs(
      stringsOfLegacyList(dictionary, "impressionUrls"), stringsOfLegacyList(dictionary, "clickUrls"),
      stringsOfLegacyList(dictionary, "videoProgressUrls"),
      stringsOfLegacyList(dictionary, "videoCompleteUrls"), stringsOfLegacyList(dictionary, "adCloseUrls"),
      stringsOfLegacyList(dictionary, "rewardVerifyUrls"),
      stringsOfLegacyList(dictionary, "endCardShowUrls"));
}

std::shared_ptr<const KavrelAdTracking> KavrelAdTracking::trackingWithImpressionURLs(
    const std::vector<std::string>& impressionURLs, const std::vector<std::string>& clickURLs,
    const std::vector<std::string>& videoProgressURLs, const std::vector<std::string>& videoCompleteURLs,
    const std::vector<std::string>& adCloseURLs, const std::vector<std::string>& rewardVerifyURLs,
    const std::vector<std::string>& endcardShowURLs) {
  EventList events;
  // Creates an event only when at least one URL has text, so a kind whose URLs are all blank adds
  // nothing; legacy URLs carry no required macros.
  auto add = [&events](int64_t type, const std::vector<std::string>& urls, bool reportOnce) {
    KavrelTrackingEvent::URLList list;
    for (const auto& url : urls) {
      if (hasText(url)) list.push_back(KavrelTrackingURL::create(url, {}));
    }
    if (!list.empty()) events.push_back(KavrelTrackingEvent::create(type, std::move(list), true, reportOnce));
  };
  // Appended in this fixed order whatever the dictionary order; impression, video complete and ad
  // close are report-once, the other four may fire repeatedly.
  add(KavrelTrackingEventTypeImpression, impressionURLs, true);
  add(KavrelTrackingEventTypeClick, clickURLs, false);
  add(KavrelTrackingEventTypeVideoProgress, videoProgressURLs, false);
  add(KavrelTrackingEventTypeVideoComplete, videoCompleteURLs, true);
  add(KavrelTrackingEventTypeAdClose, adCloseURLs, true);
  add(KavrelTrackingEventTypeRewardVerify, rewardVerifyURLs, false);
  add(KavrelTrackingEventTypeEndcardShow, endcardShowURLs, false);
  return create(0, std::move(events), MacroMap{});
}

// Returns every matching event in list order, duplicates of a type included; an unknown type gives
// an empty list.
KavrelAdTracking::EventList KavrelAdTracking::eventsForEventType(int64_t eventType) const {
  EventList out;
  for (const auto& event : events_) {
    if (event->eventType() == eventType) out.push_back(event);
  }
  return out;
}

std::vector<std::string> KavrelAdTracking::URLsForEventType(int64_t eventType) const {
  std::vector<std::string> out;
  for (const auto& event : events_) {
    if (event->eventType() != eventType) continue;
    for (const auto& url : event->URLs()) {
      // Only empty strings are skipped; URLs of several events of one type are concatenated in
      // list order.
      if (!url->URL().empty()) out.push_back(url->URL());
    }
  }
  return out;
}

std::string KavrelAdTracking::description() const {
  return foundation::stringWithFormat("AdTracking{version=%ld, events=%lu, macros=%lu}", version_,
                                      static_cast<uint64_t>(events_.size()),
                                      static_cast<uint64_t>(macros_.size()));
}
