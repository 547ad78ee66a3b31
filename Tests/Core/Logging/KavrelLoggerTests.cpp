/*
 * Exercises the SDK logger: debug-mode gating and level numbers, tag prefixing, routing between
 * the system log and an installed output handler, safe formatting, URL redaction, audit-event
 * building and sanitising, handler failures, concurrent logging, process reset and protobuf
 * complaints. The fixture diverts system-log lines into systemLog_ in SetUp, and
 * captureWithHandler records handler calls in lines_. Once a handler is installed it receives
 * lines in place of the system log sink. Most tests switch debug mode on first, because ordinary
 * lines and non-local audit events are dropped outside it.
 */
#include <KavrelAdSDK/KavrelSdkError.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/ProcessReset.h"
#include "Sources/Core/Logging/KavrelLog.h"
#include "Sources/Proto/ad_response.pb.h"
#include "Support/Platform/TestEnvironment.h"

namespace {
using nlohmann::json;

// One handler call as received. The level numbers used below run from 2 for verbose to 6 for
// error.
struct Line {
  int64_t level;
  std::string tag;
  std::string message;
};

class KavrelLoggerTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  std::vector<Line> lines_;
  std::vector<std::string> systemLog_;

  // Installed before each test so that system-log lines land in systemLog_; runProcessResets
  // removes it again, as the reset test shows.
  void SetUp() override {
    KavrelLog::setSystemLogSinkForTesting([this](const std::string& line) { systemLog_.push_back(line); });
  }

  void captureWithHandler() {
    KavrelLogger::setOutputHandler([this](int64_t level, const std::string& tag, const std::string& message) {
      lines_.push_back({level, tag, message});
    });
  }

  // Expects exactly one captured line and parses its message as JSON. The empty check keeps
  // lines_.back() from running on an empty vector after the size expectation has already failed.
  json onlyAuditEvent() {
    EXPECT_EQ(lines_.size(), 1u);
    if (lines_.empty()) return json();
    return json::parse(lines_.back().message);
  }
};

TEST_F(KavrelLoggerTest, WritesNothingOutsideDebugMode) {
  captureWithHandler();
  KavrelLog::e("Comp", "message");
  KavrelLog::eFormat("Comp", "value %d", 1);
  KavrelLog::emitAuditEventWithName("ad_click", json{{"slot_id", "s"}});
  EXPECT_TRUE(lines_.empty());
  // Outside debug mode not even level 6, the error level, is loggable.
  EXPECT_FALSE(KavrelLog::isLoggable(6));

  KavrelLogger::setDebugMode(true);
  EXPECT_TRUE(KavrelLogger::isDebugMode());
  // In debug mode the loggable range starts at 2, verbose; 1, 0 and negative levels stay off.
  EXPECT_TRUE(KavrelLog::isLoggable(2));
  EXPECT_FALSE(KavrelLog::isLoggable(1));
  EXPECT_FALSE(KavrelLog::isLoggable(0));
  EXPECT_FALSE(KavrelLog::isLoggable(-3));
}

TEST_F(KavrelLoggerTest, LocalAuditEventsAreWrittenWhateverTheMode) {
  // Debug mode is never switched on in this test, yet both local emissions are written.
  KavrelLog::emitLocalAuditEventWithName("sdk_init_result", json{{"success", "true"}});
  ASSERT_EQ(systemLog_.size(), 1u);
  // A system-log line is the full tag in brackets, a space, then the serialised event.
  EXPECT_TRUE(systemLog_[0].starts_with("[KavrelSdk.Audit] {")) << systemLog_[0];

  captureWithHandler();
  KavrelLog::emitLocalAuditEventWithName("sdk_init_result", json{{"success", "true"}});
  ASSERT_EQ(lines_.size(), 1u);
  // Local audit events use level 4, while emitAuditEventWithName uses level 3, as a later test
  // shows.
  EXPECT_EQ(lines_[0].level, 4);
  EXPECT_EQ(lines_[0].tag, "KavrelSdk.Audit");
  EXPECT_EQ(json::parse(lines_[0].message)["success"], "true");
  EXPECT_EQ(systemLog_.size(), 1u);  // the handler replaces the system log
}

TEST_F(KavrelLoggerTest, LinesCarryLevelTagAndErrorDescription) {
  KavrelLogger::setDebugMode(true);
  KavrelLog::w("RequestQueue", "plain");
  ASSERT_EQ(systemLog_.size(), 1u);
  // The subtag gets the KavrelSdk. prefix.
  EXPECT_EQ(systemLog_[0], "[KavrelSdk.RequestQueue] plain");

  captureWithHandler();
  KavrelLog::v("A", "v");
  KavrelLog::d("A", "d");
  KavrelLog::i("A", "i");
  // An error argument is appended after a space. A KavrelSdkError prints as KavrelError{code=...,
  // message='...'}, a platform Error in the Domain/Code/quoted-description form, and a standard
  // exception as its what() text. A null error pointer adds nothing.
  KavrelLog::w("A", "failed", KavrelSdkError::noAdFill());
  KavrelLog::e("A", "failed",
               kavrel::platform::foundation::Error{"NSURLErrorDomain", -1001, "timed out", {}});
  KavrelLog::e("A", "failed", std::runtime_error("boom"));
  KavrelLog::e("A", "no error", std::shared_ptr<const KavrelError>());
  // %ld takes the int64_t, %@ takes the std::string and %% yields a literal percent sign.
  KavrelLog::dFormat("A", "count=%ld name=%@ 100%%", int64_t{3}, std::string("x"));

  // The levels of v, d, i, w and e are 2, 3, 4, 5 and 6; the error overloads keep the level of the
  // call they belong to.
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {2, "v"},
      {3, "d"},
      {4, "i"},
      {5, "failed KavrelError{code=20401, message='无广告填充'}"},
      {6, "failed Error Domain=NSURLErrorDomain Code=-1001 \"timed out\""},
      {6, "failed boom"},
      {6, "no error"},
      {3, "count=3 name=x 100%"},
  };
  ASSERT_EQ(lines_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines_[i].level, expected[i].first) << i;
    EXPECT_EQ(lines_[i].message, expected[i].second) << i;
    EXPECT_EQ(lines_[i].tag, "KavrelSdk.A") << i;
  }
}

TEST_F(KavrelLoggerTest, MismatchedFormatLogsTheRawFormat) {
  KavrelLogger::setDebugMode(true);
  captureWithHandler();
  // A format whose arguments do not match is never partly filled; the raw format string is logged
  // as it stands.
  KavrelLog::iFormat("A", "value %d");                    // too few arguments
  KavrelLog::iFormat("A", "value %d", std::string("x"));  // wrong kind
  KavrelLog::iFormat("A", "", 1);                         // too many, empty format
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_EQ(lines_[0].message, "value %d");
  EXPECT_EQ(lines_[1].message, "value %d");
  EXPECT_EQ(lines_[2].message, "");
  // formatSafely applies the same rules and returns the text instead of logging it.
  EXPECT_EQ(KavrelLog::formatSafely("%@-%d", std::string("a"), 2), "a-2");
  EXPECT_EQ(KavrelLog::formatSafely("%d"), "%d");
}

TEST_F(KavrelLoggerTest, ThrowingHandlerIsSwallowedAndHandlerMayLog) {
  KavrelLogger::setDebugMode(true);
  int calls = 0;
  // The tag check stops the nested line from logging yet again, and every throw is absorbed by the
  // logger, not passed to the caller.
  KavrelLogger::setOutputHandler([&calls](int64_t, const std::string& tag, const std::string&) {
    ++calls;
    // Logging from inside the handler must not deadlock on the logger's lock.
    if (tag != "KavrelSdk.Inner") KavrelLog::d("Inner", "nested");
    throw std::runtime_error("handler failure");
  });
  EXPECT_NO_THROW(KavrelLog::e("A", "x"));
  EXPECT_NO_THROW(KavrelLog::emitLocalAuditEventWithName("e", json::object()));
  // Four calls: the error line (1) logs the nested Inner line (2), and the local audit event (3)
  // does the same (4).
  EXPECT_EQ(calls, 4);

  // Clearing the handler sends lines back to the system log sink.
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLog::e("A", "back to the system log");
  ASSERT_FALSE(systemLog_.empty());
  EXPECT_EQ(systemLog_.back(), "[KavrelSdk.A] back to the system log");
}

TEST_F(KavrelLoggerTest, ConcurrentLoggingReachesTheHandlerOnce) {
  KavrelLogger::setDebugMode(true);
  std::mutex mutex;
  size_t count = 0;
  // The handler guards count with its own mutex because it runs on the logging threads, which may
  // call it at the same time.
  KavrelLogger::setOutputHandler([&](int64_t, const std::string&, const std::string&) {
    std::lock_guard lock(mutex);
    ++count;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) KavrelLog::dFormat("T", "line %d", i);
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads × 100 lines gives 400 calls, so no line is lost or duplicated under contention.
  EXPECT_EQ(count, 400u);
}

TEST_F(KavrelLoggerTest, TagsGetOnePrefix) {
  EXPECT_EQ(KavrelLog::buildTagForSubTag("AdLoader"), "KavrelSdk.AdLoader");
  // An existing prefix is not doubled, and an empty subtag gives the bare prefix. Only KavrelSdk
  // followed by its dot counts as a prefix, so a bare KavrelSdk subtag is still prefixed.
  EXPECT_EQ(KavrelLog::buildTagForSubTag("KavrelSdk.AdLoader"), "KavrelSdk.AdLoader");
  EXPECT_EQ(KavrelLog::buildTagForSubTag(""), "KavrelSdk");
  EXPECT_EQ(KavrelLog::buildTagForSubTag("KavrelSdk"), "KavrelSdk.KavrelSdk");
}

TEST_F(KavrelLoggerTest, RedactURLKeepsOnlySchemeHostAndPort) {
  // Only scheme, host and port survive; user info, path, query and fragment become <redacted>.
  // Surrounding whitespace is trimmed first, and host case is kept. A URL without an authority
  // keeps only its scheme and colon, and text without a scheme is redacted whole. Blank input
  // gives <empty>.
  const std::pair<const char*, const char*> cases[] = {
      {"https://ad.example.com:8443/api/v1/ad?token=abc#frag", "https://ad.example.com:8443/<redacted>"},
      {"  http://user:pw@Host.example/path\n", "http://Host.example/<redacted>"},
      {"https://h.example", "https://h.example/<redacted>"},
      {"https://[::1]:9000/x", "https://[::1]:9000/<redacted>"},
      {"mailto:someone@example.com", "mailto:<redacted>"},
      {"file:///etc/passwd", "file:<redacted>"},
      {"hello", "<redacted>"},
      {"/relative/path?q=1", "<redacted>"},
      {"not a url at all", "<redacted>"},
      {" \t\r\n", "<empty>"},
      {"", "<empty>"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(KavrelLog::redactURL(input), expected) << input;
  }
  // A NUL inside an IPv6 literal must not smuggle line breaks into a log line.
  constexpr char kSmuggled[] = "https://[::1\0\r\nx-injected: yes]/p";
  // sizeof minus one drops only the final terminator, so the string_view still holds the embedded
  // NUL and the bytes after it, which a std::string built from the array would cut off.
  EXPECT_EQ(KavrelLog::redactURL(std::string_view(kSmuggled, sizeof kSmuggled - 1)), "<redacted>");
}

TEST_F(KavrelLoggerTest, AuditValuesAreRedactedBySensitiveKeyOrURLValue) {
  // Some keys are redacted whole whatever the value: the token, idfa, caid and secret entries,
  // tracking_urls and even a null under url. Matching ignores case, as Access_TOKEN shows. Under
  // other keys, a string that is a whole URL keeps only scheme and host, and a sentence containing
  // a URL is left as it is. Numbers, booleans and null keep their types, and nested objects and
  // arrays are walked too.
  const json params = {
      {"landing_url", "https://shop.example/item?id=1"},
      {"Access_TOKEN", "abc123"},
      {"user_idfa", "0000-1111"},
      {"caid_version", 20230601},
      {"app_secret", ""},
      {"tracking_urls", json::array({"https://t.example/a"})},
      {"url", nullptr},
      {"note", "see https://x.example/p"},  // a sentence is no URL
      {"link", "https://x.example/p?q=1"},  // a URL under any key
      {"duration_ms", 1234},
      {"success", true},
      {"ratio", 0.5},
      {"nested", {{"inner_url", "https://n.example/z"}, {"count", 2}}},
      {"list", json::array({"plain", "https://l.example/q", 3})},
      {"nothing", nullptr},
  };
  const json out = KavrelLog::sanitizedAuditDictionary(params);
  EXPECT_EQ(out["landing_url"], "https://shop.example/<redacted>");
  EXPECT_EQ(out["Access_TOKEN"], "<redacted>");
  EXPECT_EQ(out["user_idfa"], "<redacted>");
  EXPECT_EQ(out["caid_version"], "<redacted>");
  EXPECT_EQ(out["app_secret"], "<redacted>");
  EXPECT_EQ(out["tracking_urls"], "<redacted>");
  EXPECT_EQ(out["url"], "<redacted>");
  EXPECT_EQ(out["note"], "see https://x.example/p");
  EXPECT_EQ(out["link"], "https://x.example/<redacted>");
  EXPECT_EQ(out["duration_ms"], 1234);
  EXPECT_TRUE(out["duration_ms"].is_number_integer());
  EXPECT_EQ(out["success"], true);
  EXPECT_EQ(out["ratio"], 0.5);
  EXPECT_EQ(out["nested"], (json{{"inner_url", "https://n.example/<redacted>"}, {"count", 2}}));
  EXPECT_EQ(out["list"], json::array({"plain", "https://l.example/<redacted>", 3}));
  EXPECT_TRUE(out["nothing"].is_null());
  // Anything but an object yields an empty object rather than an error.
  EXPECT_EQ(KavrelLog::sanitizedAuditDictionary(json::array({1})), json::object());
}

TEST_F(KavrelLoggerTest, AuditEventCarriesNameTimeAliasesAndDefaults) {
  KavrelLogger::setDebugMode(true);
  captureWithHandler();
  // The sixteen keys every audit event carries, set to empty strings when the caller gives none.
  const std::vector<std::string> defaults = {"ad_type",     "slot_id",       "load_id", "request_id",
                                             "ad_id",       "template_id",   "phase",   "success",
                                             "error_code",  "error_message", "route",   "click_source",
                                             "duration_ms", "orientation",   "scene",   "lifecycle_state"};

  // Null parameters still produce a full event: event_name, timestamp and the sixteen defaults, 18
  // keys.
  KavrelLog::emitAuditEventWithName("empty_event", nullptr);
  json event = onlyAuditEvent();
  EXPECT_EQ(lines_[0].level, 3);
  EXPECT_EQ(lines_[0].tag, "KavrelSdk.Audit");
  EXPECT_EQ(event["event_name"], "empty_event");
  // The timestamp comes from the test environment's clock, so it compares exactly.
  EXPECT_EQ(event["timestamp"], env_.clock()->nowMs());
  EXPECT_EQ(event.size(), 2u + defaults.size());
  for (const auto& key : defaults) EXPECT_EQ(event[key], "") << key;

  struct Case {
    const char* name;
    json params;
    json expectedSubset;
  };
  // The rows show the alias rules. click_type fills route but not click_source, and a given
  // click_source wins for route. An explicit route is never overwritten, and error_msg is copied
  // to error_message. Caller keys may replace event_name and timestamp. Null values become empty
  // strings except under a redacted key, and aliases copy the already-sanitised value.
  const Case cases[] = {
      {"click_type fills route only", {{"click_type", "shake"}}, {{"route", "shake"}, {"click_source", ""}}},
      {"click_source wins over click_type",
       {{"click_type", "shake"}, {"click_source", "user"}},
       {{"route", "user"}, {"click_source", "user"}}},
      {"an explicit route stays", {{"route", "r"}, {"click_source", "user"}}, {{"route", "r"}}},
      {"error_msg fills error_message",
       {{"error_msg", "boom"}},
       {{"error_msg", "boom"}, {"error_message", "boom"}}},
      {"parameters replace name and time",
       {{"event_name", "other"}, {"timestamp", 5}},
       {{"event_name", "other"}, {"timestamp", 5}}},
      {"null parameters count as empty strings",
       {{"error_msg", nullptr}, {"url", nullptr}, {"extra", nullptr}},
       {{"error_msg", ""}, {"error_message", ""}, {"url", "<redacted>"}, {"extra", ""}}},
      {"aliases copy the sanitised value",
       {{"click_source", "https://a.example/x"}},
       {{"route", "https://a.example/<redacted>"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per row so that onlyAuditEvent's single-line check applies to each row alone.
    lines_.clear();
    KavrelLog::emitAuditEventWithName("evt", c.params);
    event = onlyAuditEvent();
    for (const auto& [key, value] : c.expectedSubset.items()) EXPECT_EQ(event[key], value) << key;
  }

  lines_.clear();
  // An empty event name emits nothing from either call, even in debug mode.
  KavrelLog::emitAuditEventWithName("", json::object());
  KavrelLog::emitLocalAuditEventWithName("", json::object());
  EXPECT_TRUE(lines_.empty());
}

TEST_F(KavrelLoggerTest, UnserialisableAuditEventIsReportedNotDropped) {
  // Two bytes that are not valid UTF-8, which nlohmann::json's dump throws on with its default
  // error handling.
  const json params = {{"detail", std::string("\xff\xfe")}};
  KavrelLog::emitLocalAuditEventWithName("bad_event", params);
  ASSERT_EQ(systemLog_.size(), 1u);
  // In place of the JSON, a fallback line names the event and the serialisation error, so the
  // event still shows up.
  EXPECT_TRUE(systemLog_[0].starts_with("[KavrelSdk.Audit] event_name=bad_event serialization_failed="))
      << systemLog_[0];

  KavrelLogger::setDebugMode(true);
  captureWithHandler();
  KavrelLog::emitAuditEventWithName("bad_event", params);
  ASSERT_EQ(lines_.size(), 1u);
  // The fallback keeps the level 3 of a normal audit event.
  EXPECT_EQ(lines_[0].level, 3);
  EXPECT_TRUE(lines_[0].message.starts_with("event_name=bad_event serialization_failed="))
      << lines_[0].message;
}

TEST_F(KavrelLoggerTest, TestResetRestoresTheInitialState) {
  KavrelLogger::setDebugMode(true);
  captureWithHandler();
  // Clears debug mode, the output handler and the system-log sink installed in SetUp.
  kavrel::platform::foundation::runProcessResets();
  EXPECT_FALSE(KavrelLogger::isDebugMode());
  KavrelLog::emitLocalAuditEventWithName("after_reset", json::object());
  EXPECT_TRUE(lines_.empty());      // the handler is gone
  EXPECT_TRUE(systemLog_.empty());  // and so is the test sink: the line went to stderr
}

TEST_F(KavrelLoggerTest, ProtobufComplaintsGoThroughTheLoggerInDebugModeOnly) {
  captureWithHandler();
  // AdResponse.message (field 2) holding a byte that is no UTF-8.
  const std::string invalidUtf8Answer("\x12\x01\xFF", 3);
  kavrel::ad::response::v1_1::AdResponse response;
  // The stderr capture spans both parses, so it would also catch a complaint printed by the first,
  // non-debug parse.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(response.ParseFromString(invalidUtf8Answer));
  KavrelLogger::setDebugMode(true);
  // Only this second parse, made in debug mode, reaches the handler; the single captured line
  // shows that the first parse's complaint was dropped.
  EXPECT_FALSE(response.ParseFromString(invalidUtf8Answer));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the host's stderr stays untouched
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].level, KavrelLogger::kLevelError);
  EXPECT_EQ(lines_[0].tag, "KavrelSdk.Protobuf");
  EXPECT_NE(lines_[0].message.find("UTF-8"), std::string::npos) << lines_[0].message;
}

}  // namespace
