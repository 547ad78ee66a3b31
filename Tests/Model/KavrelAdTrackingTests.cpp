/*
 * Tests the ad tracking model and the URL macro replacer through their static entry points. It
 * covers the event-name mapping, building a model from events plus a JSON macro object or from a
 * legacy dictionary, and lookup by event type. It also covers macro substitution and its
 * diagnostic log lines. Each test gets a fresh TestEnvironment. The replacer tests read the clock
 * once before the replace call and expect that same millisecond value in the output, so they rely
 * on the clock not moving in between.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sources/Model/KavrelAdTracking.h"
#include "Sources/Tracking/KavrelTrackMacroReplacer.h"
#include "Support/Platform/TestEnvironment.h"

namespace {

// The environment is a member, so it is built before each test body and destroyed after it.
// MacroReplacerTest reuses this fixture through inheritance.
class AdTrackingTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
};

// Wraps each string in a tracking URL with an empty braced second argument, then builds the event
// with both boolean flags false. The URL strings are moved out of the by-value vector.
std::shared_ptr<const KavrelTrackingEvent> event(int64_t type, std::vector<std::string> urls) {
  KavrelTrackingEvent::URLList list;
  for (auto& url : urls) list.push_back(KavrelTrackingURL::create(std::move(url), {}));
  return KavrelTrackingEvent::create(type, std::move(list), false, false);
}

// Name matching is exact and case-sensitive. Lowercase, empty and the UNSPECIFIED name all give 0.
// The loop checks the round trip for every type from 1 to 16, and 0, 17 and -1 all print as
// UNSPECIFIED.
TEST_F(AdTrackingTest, EventNamesMapBothWaysExactly) {
  EXPECT_EQ(KavrelAdTracking::eventTypeForString("IMPRESSION"), 1);
  EXPECT_EQ(KavrelAdTracking::eventTypeForString("DISLIKE"), 16);
  EXPECT_EQ(KavrelAdTracking::eventTypeForString("VIDEO_PROGRESS"), 6);
  EXPECT_EQ(KavrelAdTracking::eventTypeForString("impression"), 0);
  EXPECT_EQ(KavrelAdTracking::eventTypeForString("UNSPECIFIED"), 0);
  EXPECT_EQ(KavrelAdTracking::eventTypeForString(""), 0);
  for (int64_t type = 1; type <= 16; ++type) {
    EXPECT_EQ(KavrelAdTracking::eventTypeForString(KavrelAdTracking::stringForEventType(type)), type);
  }
  for (int64_t type : {0, 17, -1}) EXPECT_EQ(KavrelAdTracking::stringForEventType(type), "UNSPECIFIED");
}

TEST_F(AdTrackingTest, MacroMapKeepsOnlyStringPairsAndDescriptionCounts) {
  // The nullptr event is dropped, which is why the description says events=2. Of the four JSON
  // pairs only the string-valued ones survive: the number 7 and the nested object are skipped,
  // leaving two macros.
  auto tracking = KavrelAdTracking::create(
      3, {event(1, {"https://t/i"}), nullptr, event(2, {})},
      nlohmann::json{{"__A__", "a"}, {"__N__", 7}, {"__B__", "b"}, {"__O__", nlohmann::json::object()}});
  EXPECT_EQ(tracking->macros(), (KavrelAdTracking::MacroMap{{"__A__", "a"}, {"__B__", "b"}}));
  EXPECT_EQ(tracking->description(), "AdTracking{version=3, events=2, macros=2}");
  // A JSON value that is not an object yields an empty macro map.
  EXPECT_TRUE(KavrelAdTracking::create(0, {}, nlohmann::json("text"))->macros().empty());
  EXPECT_EQ(KavrelAdTracking::emptyTracking()->description(), "AdTracking{version=0, events=0, macros=0}");
  // copy() hands back the very same pointer rather than a new object.
  EXPECT_EQ(tracking->copy().get(), tracking.get());
}

TEST_F(AdTrackingTest, LookupByTypeKeepsOrderAndSkipsEmptyURLs) {
  // Type 1 appears twice. Its URLs come back in event order with the empty string skipped, so two
  // of its three strings are returned.
  auto tracking = KavrelAdTracking::create(
      1, {event(1, {"https://a/1", ""}), event(2, {"https://c"}), event(1, {"https://a/2"}), event(0, {"x"})},
      KavrelAdTracking::MacroMap{});
  // The event lookup still counts both type-1 events, even though one of them carries an empty
  // URL.
  ASSERT_EQ(tracking->eventsForEventType(1).size(), 2u);
  EXPECT_EQ(tracking->URLsForEventType(1), (std::vector<std::string>{"https://a/1", "https://a/2"}));
  EXPECT_TRUE(tracking->eventsForEventType(7).empty());
  // An unknown name is kept as type 0, but nothing known selects it.
  EXPECT_EQ(tracking->eventsForEventType(0).size(), 1u);
}

TEST_F(AdTrackingTest, LegacyDictionaryBuildsEventsInFixedOrder) {
  // Only list values become events. clickUrls keeps one of its four entries: two are blank once
  // trimmed and one is not a string. videoCompleteUrls is a plain string and adCloseUrls holds
  // only whitespace, so three events result.
  auto tracking = KavrelAdTracking::trackingWithLegacyDictionary(nlohmann::json{
      {"endCardShowUrls", {"https://e"}},
      {"clickUrls", {"  ", "", 5, " https://c "}},
      {"impressionUrls", {"https://i"}},
      {"videoCompleteUrls", "https://not-a-list"},
      {"adCloseUrls", nlohmann::json::array({"   "})},
  });
  ASSERT_EQ(tracking->events().size(), 3u);
  const auto& events = tracking->events();
  // The events come out as impression, click, endcard show, whatever the key order in the JSON.
  EXPECT_EQ(events[0]->eventType(), KavrelTrackingEventTypeImpression);
  // Impression events carry an explicit report-once flag set to true, while click events report
  // false.
  EXPECT_TRUE(events[0]->hasReportOnce());
  EXPECT_TRUE(events[0]->isReportOnce());
  EXPECT_EQ(events[1]->eventType(), KavrelTrackingEventTypeClick);
  EXPECT_FALSE(events[1]->isReportOnce());
  ASSERT_EQ(events[1]->URLs().size(), 1u);
  EXPECT_EQ(events[1]->URLs()[0]->URL(), " https://c ");  // counted by its trimmed text, kept untrimmed
  EXPECT_EQ(events[2]->eventType(), KavrelTrackingEventTypeEndcardShow);
  EXPECT_EQ(tracking->version(), 0);
  // An empty object and a null value both return the shared empty instance, which is why the test
  // compares pointers.
  EXPECT_EQ(KavrelAdTracking::trackingWithLegacyDictionary(nlohmann::json::object()).get(),
            KavrelAdTracking::emptyTracking().get());
  EXPECT_EQ(KavrelAdTracking::trackingWithLegacyDictionary(nullptr).get(),
            KavrelAdTracking::emptyTracking().get());
}

class MacroReplacerTest : public AdTrackingTest {};

TEST_F(MacroReplacerTest, TimestampIsOneValuePerCall) {
  const std::string now = std::to_string(kavrel::platform::dispatch::clock().nowMs());
  // Every __TS__ and __TIMESTAMP__ gets the same millisecond value, and the library fills __OS__
  // itself.
  auto url = KavrelTrackMacroReplacer::replaceURL("https://t/?a=__TS__&b=__TIMESTAMP__&c=__TS__&os=__OS__");
  EXPECT_EQ(*url, "https://t/?a=" + now + "&b=" + now + "&c=" + now + "&os=ios");
  EXPECT_FALSE(KavrelTrackMacroReplacer::replaceURL(std::nullopt).has_value());
}

TEST_F(MacroReplacerTest, ClickSourceBelongsToTheLibrary) {
  // The server's own value for __CLICK_SOURCE__ is never used. Only the caller's source fills it:
  // user becomes ur and auto becomes ao. Any other source, or none, leaves the placeholder in
  // place, while __X__ is still replaced.
  const KavrelTrackMacroReplacer::MacroMap macros{{"__CLICK_SOURCE__", "server"}, {"__X__", "x"}};
  struct Case {
    std::optional<std::string_view> source;
    const char* expected;
  } cases[] = {
      {"user", "https://t/?s=ur&x=x"},
      {"auto", "https://t/?s=ao&x=x"},
      {"other", "https://t/?s=__CLICK_SOURCE__&x=x"},
      {std::nullopt, "https://t/?s=__CLICK_SOURCE__&x=x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        *KavrelTrackMacroReplacer::replaceURL("https://t/?s=__CLICK_SOURCE__&x=__X__", macros, c.source),
        c.expected);
  }
  // The progress entry never fills the click source.
  EXPECT_EQ(*KavrelTrackMacroReplacer::replaceURL("https://t/?s=__CLICK_SOURCE__&p=__PROGRESS__", 25, macros),
            "https://t/?s=__CLICK_SOURCE__&p=25");
}

TEST_F(MacroReplacerTest, ServerMacrosRunInKeyOrderBeforeProgress) {
  const std::string now = std::to_string(kavrel::platform::dispatch::clock().nowMs());
  // "__A" is contained in "__AB__": applied first, it eats the longer key's text.
  const KavrelTrackMacroReplacer::MacroMap macros{
      {"__A", "1"}, {"__AB__", "2"}, {"__P__", "__PROGRESS__"}, {"__Q__", "__TS__"}};
  // Keys are applied in map order, so __A replaces text inside __AB__ and leaves 1B__. __P__
  // becomes __PROGRESS__, which progress 50 then fills. __Q__ leaves a literal __TS__ because
  // timestamps were filled before the server macros ran.
  EXPECT_EQ(*KavrelTrackMacroReplacer::replaceURL("u?x=__AB__&p=__P__&q=__Q__&t=__TS__", 50, macros),
            "u?x=1B__&p=50&q=__TS__&t=" + now);
  // With no progress value, __PROGRESS__ stays as it is.
  EXPECT_EQ(*KavrelTrackMacroReplacer::replaceURL("u?p=__PROGRESS__", macros), "u?p=__PROGRESS__");
  // A server macro named like a library one finds nothing left to replace.
  EXPECT_EQ(*KavrelTrackMacroReplacer::replaceURL("u?t=__TS__&o=__OS__", {{"__TS__", "s"}, {"__OS__", "o"}}),
            "u?t=" + now + "&o=ios");
  // The progress-only overload replaces every occurrence.
  EXPECT_EQ(*KavrelTrackMacroReplacer::replaceURL("u?p=__PROGRESS__&q=__PROGRESS__", 25), "u?p=25&q=25");
}

TEST_F(MacroReplacerTest, DiagnosticLinesNeedBothSwitchesAndRedactURLs) {
  std::vector<std::string> lines;
  KavrelLogger::setOutputHandler(
      [&lines](int64_t, const std::string&, const std::string& message) { lines.push_back(message); });
  // Debug mode alone produces no lines. The replacer's own switch must be on as well.
  KavrelLogger::setDebugMode(true);
  KavrelTrackMacroReplacer::replaceURL("https://t.example/p?id=secret");
  EXPECT_TRUE(lines.empty());

  KavrelTrackMacroReplacer::setDiagnosticLoggingEnabled(true);
  // The start line reports macroCount=0 for the one macro passed, and a skipped line names it as
  // reserved. URLs are logged as host plus <redacted>, with the host and path shown separately.
  KavrelTrackMacroReplacer::replaceURL("https://t.example/p?id=secret&s=__CLICK_SOURCE__",
                                       {{"__CLICK_SOURCE__", "x"}}, std::nullopt);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.front(),
      "Track macro replace start: url=https://t.example/<redacted>, hostPath=t.example/p, macroCount=0, "
      "hasProgress=false, hasClickSource=false");
  bool sawUnresolved = false, sawReserved = false;
  for (const auto& line : lines) {
    // No line may contain the query value.
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    sawUnresolved |= line.starts_with("Track macro replace unresolved: macro=__CLICK_SOURCE__");
    sawReserved |= line == "Track macro replace skipped: macro=__CLICK_SOURCE__ is reserved by SDK";
  }
  EXPECT_TRUE(sawUnresolved);
  EXPECT_TRUE(sawReserved);
  // replaced=false because the click-source placeholder is left untouched.
  EXPECT_EQ(
      lines.back(),
      "Track macro replace done: replaced=false, url=https://t.example/<redacted>, hostPath=t.example/p");
  KavrelLogger::setOutputHandler(nullptr);
}

}  // namespace
