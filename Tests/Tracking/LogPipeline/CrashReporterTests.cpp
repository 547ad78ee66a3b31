/*
 * Exercises the crash reporter along three paths. Caught exceptions become sdk_exception events
 * through a shared reporter backed by an on-disk database. Uncaught ones are appended as JSON
 * lines to a pending crash file and later drained as sdk_crash events. The terminate handler it
 * installs is later restored. buildEventParamsWithBoundary and sanitize are also called directly
 * to check frame selection, URL and path masking, UTF-8 aware truncation and hashing. Events are
 * recorded only after configure() has set up the shared reporter with a recorder, and
 * flushSharedReporter must succeed before the recorder is read.
 */
#include <KavrelAdSDK/KavrelLogger.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Crypto/Crypto.h"
#include "Platform/Foundation/Strings.h"
#include "Sources/Core/Errors/KavrelException.h"
#include "Sources/Tracking/KavrelCrashReporter.h"
#include "Support/Platform/TestEnvironment.h"
#include "Tracking/LogPipeline/LogPipelineTestSupport.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Builds count host frames and then overwrites the listed indices with frames naming the library,
// so a test controls where library frames sit in the stack.
std::vector<std::string> frames(int count, std::initializer_list<int> libraryFrames) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back("host " + std::to_string(i) + " 0x1000 main + " + std::to_string(i));
  for (int i : libraryFrames)
    out[i] = "lib " + std::to_string(i) + " KavrelAdSDK 0x2000 -[KavrelBanner load] + 8";
  return out;
}

// The stack goes in as a JSON array string under the override key, and the reporter then uses
// these frames as the exception's call stack, as the stack_top expectations show.
KavrelException exceptionWithStack(const std::string& name, const std::string& reason,
                                   const std::vector<std::string>& stack) {
  return KavrelException(name, reason,
                         {{KavrelCrashReporterCallStackSymbolsOverrideKey, json(stack).dump()}});
}

// Reads the whole file as bytes; when the file is missing the stream fails and the result is
// empty.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class CrashReporterTest : public ::testing::Test {
 protected:
  kavrel::test::TestEnvironment env_;
  // The database sits under the environment's data root, so RawDb can open the same path to
  // inspect stored rows.
  std::string db_ = (env_.dataRoot() / "crash.db").string();

  std::shared_ptr<kavrel::test::EventRecorder> configure() {
    return kavrel::test::configureSharedReporterWithRecorder(db_);
  }
};

TEST_F(CrashReporterTest, CaughtExceptionBecomesAnEventWithLibraryFramesOnTop) {
  auto recorder = configure();
  // Of ten frames only 3 and 7 name the library; stack_top keeps just those, below a "name:
  // reason" header line.
  KavrelCrashReporter::recordCaughtException("banner_template_render",
                                             exceptionWithStack("N", "R", frames(10, {3, 7})));
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto events = recorder->named("sdk_exception");
  ASSERT_EQ(events.size(), 1u);
  const json& p = events[0]->eventParams();
  EXPECT_EQ(p["boundary"], "banner_template_render");
  EXPECT_EQ(p["stack_top"],
            "N: R\nlib 3 KavrelAdSDK 0x2000 -[KavrelBanner load] + 8\nlib 7 KavrelAdSDK 0x2000 "
            "-[KavrelBanner load] + 8");
  EXPECT_EQ(p["caught"], "true");
  EXPECT_EQ(p["fatal"], "false");
  EXPECT_EQ(p["stack_truncated"], "false");
  // No limit was configured here, so the reported maximum is 16384 bytes.
  EXPECT_EQ(p["stack_max_bytes"], "16384");
  EXPECT_EQ(p["exception_type"], "N");
  EXPECT_EQ(p["exception_message"], "R");
  EXPECT_EQ(p["sdk_state"], "NOT_INITIALIZED");
  // The hash is the SHA-256 hex of the exact stack_top text sent, which here is not truncated.
  EXPECT_EQ(p["stack_hash"], kavrel::platform::crypto::sha256Hex(p["stack_top"].get<std::string>()));
  EXPECT_TRUE(p.contains("thread_name"));
}

TEST_F(CrashReporterTest, UrlsAndFilePathsNeverLeaveTheDevice) {
  // URLs with a scheme in any letter case become <url> and multi-component absolute paths become
  // <path>, while a trailing :12 after a path survives; both message and frames are masked.
  const auto p = KavrelCrashReporter::buildEventParamsWithBoundary(
      "b", "T",
      "GET HTTPS://api.example.com/v1?id=7 failed; see /var/mobile/Containers/Data/Documents/a.txt:12",
      {"KavrelAdSDK frame file:///private/var/x and /usr/lib/libc.so"}, true, false, 0, json::object());
  EXPECT_EQ(p["exception_message"], "GET <url> failed; see <path>:12");
  EXPECT_EQ(p["stack_top"], "T: GET <url> failed; see <path>:12\nKavrelAdSDK frame <url> and <path>");
  // One component is no path; neither is a scheme without anything after it.
  EXPECT_EQ(KavrelCrashReporter::sanitize("/tmp and //x and http:// a/b"), "/tmp and //x and http:// a/b");
}

TEST_F(CrashReporterTest, StackWithoutLibraryFramesKeepsItsFirstEight) {
  // With no library frame among twelve, the first eight frames are kept, so the text is the header
  // line plus eight lines.
  const auto p = KavrelCrashReporter::buildEventParamsWithBoundary("b", "T", "", frames(12, {}), true, false,
                                                                   0, json::object());
  std::vector<std::string> lines;
  std::stringstream text(p["stack_top"].get<std::string>());
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "T");
  EXPECT_EQ(lines[8], "host 7 0x1000 main + 7");
}

TEST_F(CrashReporterTest, LongStackIsCutAtACharacterBoundaryAndHashedWhole) {
  // "e" with a combining acute accent is one character of 3 bytes; the cut must not separate them.
  std::string symbol = "KavrelAdSDK ";
  while (symbol.size() < 20000) symbol += "e\xCC\x81";
  // Each loop step adds three bytes, so the single symbol grows past 20000 bytes, well over the
  // 16384 byte limit passed here.
  const auto p = KavrelCrashReporter::buildEventParamsWithBoundary("b", "", "", {symbol}, true, false, 16384,
                                                                   json::object());
  const std::string top = p["stack_top"];
  // Together these bounds put the cut at most three bytes short of the limit, ending on a whole
  // e-plus-accent sequence.
  EXPECT_LE(top.size(), 16384u);
  EXPECT_GT(top.size(), 16384u - 3);
  EXPECT_EQ(top.substr(top.size() - 3), "e\xCC\x81");
  EXPECT_EQ(p["stack_truncated"], "true");
  // The hash covers the full uncut symbol, not the sent text; with an empty name and reason no
  // header line is added, so the stack is the symbol alone.
  EXPECT_EQ(p["stack_hash"], kavrel::platform::crypto::sha256Hex(symbol));
}

TEST_F(CrashReporterTest, LongReasonIsCutTo512Utf16UnitsAndInvalidUtf8IsReplaced) {
  // 600 ASCII characters are 600 UTF-16 units, so cutting to 512 units keeps 512 characters.
  std::string reason(600, 'x');
  const auto p =
      KavrelCrashReporter::buildEventParamsWithBoundary("b", "T", reason, {}, true, false, 0, json::object());
  EXPECT_EQ(p["exception_message"], std::string(512, 'x'));
  EXPECT_EQ(p["stack_top"], "T: " + std::string(512, 'x'));

  auto recorder = configure();
  // Both strings contain invalid UTF-8 bytes; the bad sequence in the reason is replaced by the
  // replacement character, and the rest of the text is kept.
  KavrelCrashReporter::recordCaughtException("b", KavrelException("T\xff", "bad \xc3(", {}));
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto events = recorder->named("sdk_exception");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->eventParams()["exception_message"], "bad \xEF\xBF\xBD(");
  kavrel::test::RawDb raw(db_);
  // The stored row in log_events still contains the message text, so the event reached the
  // database.
  EXPECT_NE(raw.scalar("SELECT event_params FROM log_events").find("bad"), std::string::npos);
}

TEST_F(CrashReporterTest, NothingIsSentOrWrittenBeforeTheReporterIsConfigured) {
  // Before configure() both a KavrelException and a std::exception_ptr are dropped: no event is
  // queued and no pending crash file is written.
  KavrelCrashReporter::recordCaughtException("b", KavrelException("N", "R", {}));
  KavrelCrashReporter::recordCaughtException("b", std::make_exception_ptr(std::runtime_error("x")));
  EXPECT_FALSE(fs::exists(KavrelCrashReporter::pendingCrashFilePathForTesting()));
  auto recorder = configure();
  // Configuring afterwards and flushing finds nothing left over from those two calls.
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  EXPECT_TRUE(recorder->events().empty());
}

TEST_F(CrashReporterTest, StandardExceptionsAndErrorsAreReportedToo) {
  auto recorder = configure();
  KavrelCrashReporter::recordCaughtException("buyer_id_async", std::runtime_error("boom"));
  const kavrel::platform::foundation::Error error{"D", 7, "went wrong", {}};
  // A boundary entry in the extra map wins over the boundary argument, null-valued entries are not
  // copied, and an error is typed as "NSError:" followed by its domain and code.
  KavrelCrashReporter::recordCaught("ignored", &error,
                                    {{"boundary", "from_extra"}, {"", "x"}, {"n", nullptr}});
  // A null error records nothing, which is why only two events follow.
  KavrelCrashReporter::recordCaught("b", nullptr, json::object());
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto events = recorder->named("sdk_exception");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]->eventParams()["exception_type"], "std::runtime_error");
  EXPECT_EQ(events[0]->eventParams()["exception_message"], "boom");
  EXPECT_EQ(events[1]->eventParams()["exception_type"], "NSError:D:7");
  EXPECT_EQ(events[1]->eventParams()["exception_message"], "went wrong");
  EXPECT_EQ(events[1]->eventParams()["boundary"], "from_extra");
  EXPECT_FALSE(events[1]->eventParams().contains("n"));
}

TEST_F(CrashReporterTest, UncaughtExceptionsInvolvingTheLibraryAreAppendedAsLines) {
  const std::string file = KavrelCrashReporter::pendingCrashFilePathForTesting();
  EXPECT_EQ(fs::path(file).filename(), "kavrel_sdk_pending_crashes.jsonl");
  EXPECT_EQ(fs::path(file).parent_path().filename(), "KavrelAdSDK");
  KavrelCrashReporter::recordUncaughtException(
      std::make_exception_ptr(exceptionWithStack("HostError", "r", frames(5, {}))));
  // A stack with no library frame is not written at all, so the file is never created.
  EXPECT_FALSE(fs::exists(file));
  KavrelCrashReporter::recordUncaughtException(
      std::make_exception_ptr(exceptionWithStack("SdkError", "r1", frames(5, {2}))));
  KavrelCrashReporter::recordUncaughtException(
      std::make_exception_ptr(exceptionWithStack("SdkError", "r2", frames(5, {2}))));
  const std::string text = readFile(file);
  // Each uncaught exception involving the library appends one line, marked not caught and fatal.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  const json first = json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(first["boundary"], "uncaught_exception");
  EXPECT_EQ(first["caught"], "false");
  EXPECT_EQ(first["fatal"], "true");
  EXPECT_EQ(first["exception_message"], "r1");
}

TEST_F(CrashReporterTest, DrainSendsValidLinesAsCrashEventsAndDeletesTheFile) {
  const auto dir = env_.dataRoot() / "crashes";
  fs::create_directories(dir);
  KavrelCrashReporter::setPendingCrashDirectoryForTesting(dir.string());
  const std::string file = KavrelCrashReporter::pendingCrashFilePathForTesting();
  // The file holds a valid object, a blank line, a whitespace-only line, plain text, another
  // object and a JSON array, one per line.
  std::ofstream(file) << R"({"boundary":"uncaught_exception","n":1})"
                      << "\n\n   \nplain words\n"
                      << R"({"n":2})"
                      << "\n[1]\n";
  KavrelCrashReporter::drainPendingCrashes();  // reporter not configured: the file waits
  EXPECT_TRUE(fs::exists(file));

  auto recorder = configure();
  KavrelLogger::setDebugMode(true);
  std::vector<std::string> warnings;
  // While debug mode is on, collects messages logged at level 5 under the reporter's tag.
  KavrelLogger::setOutputHandler([&](int64_t level, const std::string& tag, const std::string& message) {
    if (tag == "KavrelSdk.CrashReporter" && level == 5) warnings.push_back(message);
  });
  KavrelCrashReporter::drainPendingCrashes();
  KavrelLogger::setOutputHandler(nullptr);
  KavrelLogger::setDebugMode(false);
  ASSERT_TRUE(kavrel::test::flushSharedReporter());
  const auto crashes = recorder->named("sdk_crash");
  // Only JSON objects become sdk_crash events, with their fields copied as they are; blank lines
  // are skipped quietly, while the plain text and the array each log one message.
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_EQ(crashes[0]->eventParams()["n"], 1);
  EXPECT_EQ(crashes[1]->eventParams()["n"], 2);
  EXPECT_EQ(warnings.size(), 2u);  // the plain words and the array
  // After a drain that sent events, the file is deleted.
  EXPECT_FALSE(fs::exists(file));

  std::ofstream(file).close();  // an empty file is kept
  KavrelCrashReporter::drainPendingCrashes();
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(CrashReporterTest, ReleaseRestoresTheByteLimitAndTheHostsHandler) {
  static bool hostHandlerRan = false;
  // A host handler that marks that it ran and then aborts; it must never run during this test.
  const std::terminate_handler host = [] {
    hostHandlerRan = true;
    std::abort();
  };
  const std::terminate_handler before = std::set_terminate(host);
  // The second call neither installs a second handler nor keeps the first limit: a limit of 0
  // selects the 16384 byte default.
  KavrelCrashReporter::initWithUncaughtHandlerEnabled(true, 100);
  KavrelCrashReporter::initWithUncaughtHandlerEnabled(true, 0);  // installed once
  EXPECT_EQ(std::get_terminate(), &KavrelCrashReporterHandleUncaughtException);
  EXPECT_EQ(KavrelCrashReporter::stackMaxBytes(), 16384u);
  // Passing false does not remove an installed handler, yet its limit of 100 still applies.
  KavrelCrashReporter::initWithUncaughtHandlerEnabled(false, 100);
  EXPECT_EQ(KavrelCrashReporter::stackMaxBytes(), 100u);
  EXPECT_EQ(std::get_terminate(), &KavrelCrashReporterHandleUncaughtException);
  // releaseReporter reinstates the handler that was current before installing, and the limit
  // returns to the default.
  KavrelCrashReporter::releaseReporter();
  EXPECT_EQ(std::get_terminate(), host);
  EXPECT_EQ(KavrelCrashReporter::stackMaxBytes(), 16384u);
  // Puts gtest's own handler back so later tests run with it.
  std::set_terminate(before);
  EXPECT_FALSE(hostHandlerRan);
}

// The stack's library frame at index 1 makes the reporter treat this exception as involving the
// library.
void throwFromTheLibrary() { throw exceptionWithStack("SdkError", "fatal", frames(4, {1})); }

// Nothing may leave this frame: an exception ends the process through the terminate handler.
void runWithoutEscape(void (*fn)()) noexcept { fn(); }

TEST_F(CrashReporterTest, InstalledHandlerRecordsAnUncaughtExceptionBeforeTheProcessEnds) {
  // The fast style forks without re-running the binary, so the child's file write stays visible to
  // the parent through the shared directory.
  GTEST_FLAG_SET(death_test_style, "fast");
  const auto dir = env_.dataRoot() / "crash-dir";
  KavrelCrashReporter::setPendingCrashDirectoryForTesting(dir.string());
  EXPECT_DEATH(
      {
        KavrelCrashReporter::initWithUncaughtHandlerEnabled(true, 0);
        runWithoutEscape(&throwFromTheLibrary);
      },
      "");
  // The child ended before returning, yet the pending crash file it wrote under the test directory
  // holds its record.
  const std::string text = readFile((dir / "kavrel_sdk_pending_crashes.jsonl").string());
  ASSERT_FALSE(text.empty());
  const json record = json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(record["exception_type"], "SdkError");
  EXPECT_EQ(record["fatal"], "true");
}

}  // namespace
