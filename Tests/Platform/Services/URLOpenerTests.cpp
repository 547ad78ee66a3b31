/*
 * Tests the process-wide URL opener. urlOpener returns the default opener unless setURLOpener has
 * installed another. open reports through its completion on the main queue on a later turn, not
 * inside the call. The default accepts web schemes and a set of store schemes in any letter case
 * and refuses everything else. ScriptedURLOpener answers by scheme and host first, then by scheme,
 * then by a default, and records every canOpen and open call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/URLOpener.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

// Collects open reports with the thread they arrived on.
struct Reports {
  // Parallel vectors: entry i of values and entry i of threads describe the same report.
  std::vector<bool> values;
  std::vector<std::thread::id> threads;
  std::function<void(bool)> callback() {
    // The callback captures this, so a Reports object must outlive any completion still queued.
    return [this](bool opened) {
      values.push_back(opened);
      threads.push_back(std::this_thread::get_id());
    };
  }
};

class URLOpenerTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(URLOpenerTest, DefaultOpensWebAndStoreSchemesOnTheNextTurn) {
  struct Case {
    std::string url;
    bool opens;
  };
  // Scheme matching ignores case, as "HTTP" and "ITMS-APPSS" show. Unlisted schemes, text without
  // a scheme, a relative path and the empty string are all refused.
  const std::vector<Case> cases = {
      {"https://example.com/a?b=1", true},
      {"HTTP://example.com/", true},
      {"itms-apps://apps.apple.com/app/id123", true},
      {"itms://x", true},
      {"itmss://x", true},
      {"ITMS-APPSS://x", true},
      {"weixin://dl/business", false},
      {"myapp://open", false},
      {"mailto:a@b.c", false},
      {"not a url", false},
      {"/relative/path", false},
      {"", false},
  };
  auto opener = urlOpener();
  ASSERT_NE(opener, nullptr);
  for (const auto& c : cases) {
    // For the default opener, canOpen and the result of open agree for every case.
    EXPECT_EQ(opener->canOpen(c.url), c.opens) << c.url;
    Reports reports;
    opener->open(c.url, {}, reports.callback());
    EXPECT_TRUE(reports.values.empty()) << "reported inside the call: " << c.url;
    env_.runUntilIdle();
    ASSERT_EQ(reports.values.size(), 1u) << c.url;
    EXPECT_EQ(reports.values[0], c.opens) << c.url;
    // The completion runs on the test thread, which is the thread that drains the main queue here.
    EXPECT_EQ(reports.threads[0], std::this_thread::get_id());
  }
}

// No app is installed to claim universal links, so a universal-links-only open never opens.
TEST_F(URLOpenerTest, DefaultClaimsNoUniversalLinks) {
  Reports reports;
  // The designated initializer sets only universalLinksOnly and leaves any other option at its
  // default.
  urlOpener()->open("https://example.com/app-link", {.universalLinksOnly = true}, reports.callback());
  env_.runUntilIdle();
  EXPECT_EQ(reports.values, std::vector<bool>{false});
}

TEST_F(URLOpenerTest, ACallFromAnotherThreadReportsOnTheMainQueue) {
  Reports reports;
  // The thread is joined before the check, so a report at this point would have come from inside
  // the call. The completion is delivered later on the test thread by runUntilIdle.
  std::thread([&] { urlOpener()->open("https://example.com/", {}, reports.callback()); }).join();
  EXPECT_TRUE(reports.values.empty());
  env_.runUntilIdle();
  EXPECT_EQ(reports.values, std::vector<bool>{true});
  EXPECT_EQ(reports.threads[0], std::this_thread::get_id());
}

TEST_F(URLOpenerTest, InstalledOpenerReplacesTheDefaultUntilReset) {
  auto scripted = std::make_shared<ScriptedURLOpener>();
  setURLOpener(scripted);
  EXPECT_EQ(urlOpener(), scripted);
  EXPECT_FALSE(urlOpener()->canOpen("https://example.com/"));  // the double refuses by default
  // Passing nullptr restores the default opener rather than leaving none.
  setURLOpener(nullptr);
  EXPECT_NE(urlOpener(), scripted);
  EXPECT_TRUE(urlOpener()->canOpen("https://example.com/"));
}

TEST_F(URLOpenerTest, ScriptedAnswersByHostThenSchemeThenDefault) {
  ScriptedURLOpener opener;
  using Answer = ScriptedURLOpener::Answer;
  opener.setAnswer("https", Answer::OpensNotAsUniversalLink);
  opener.setAnswer("HTTPS", "App.Example.com", Answer::Opens);
  opener.setAnswer("myapp", Answer::Opens);
  opener.setAnswer("broken", Answer::FailsToOpen);

  struct Case {
    std::string url;
    bool universalLinksOnly;
    bool canOpen;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"https://app.example.com/p", true, true, true},   // claimed as a universal link
      {"https://APP.example.com/p", false, true, true},  // host matched in any case
      {"https://www.example.com/p", false, true, true},  // a browser takes it
      {"https://www.example.com/p", true, true, false},  // ...but not as a universal link
      {"myapp://item/1", false, true, true},
      {"broken://x", false, true, false},
      {"otherapp://x", false, false, false},  // default: refuses
      {"no scheme", false, false, false},
  };
  Reports reports;
  for (const auto& c : cases) {
    EXPECT_EQ(opener.canOpen(c.url), c.canOpen) << c.url;
    opener.open(c.url, {.universalLinksOnly = c.universalLinksOnly}, reports.callback());
  }
  // All completions are still queued after the loop.
  EXPECT_TRUE(reports.values.empty());
  env_.runUntilIdle();
  ASSERT_EQ(reports.values.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(reports.values[i], cases[i].opened) << cases[i].url;

  const auto calls = opener.calls();
  // Each case made one canOpen and then one open, so calls interleave and number twice the cases.
  ASSERT_EQ(calls.size(), 2 * cases.size());
  EXPECT_EQ(calls[0].kind, ScriptedURLOpener::Call::Kind::CanOpen);
  EXPECT_EQ(calls[1].kind, ScriptedURLOpener::Call::Kind::Open);
  EXPECT_EQ(calls[1].url, "https://app.example.com/p");
  EXPECT_TRUE(calls[1].universalLinksOnly);
  // Only opens that succeeded are listed. The broken, refused and universal-link-refused URLs are
  // absent.
  EXPECT_EQ(opener.openedURLs(),
            (std::vector<std::string>{"https://app.example.com/p", "https://APP.example.com/p",
                                      "https://www.example.com/p", "myapp://item/1"}));

  // The default answer applies to schemes that have no answer of their own.
  opener.setDefaultAnswer(Answer::Opens);
  EXPECT_TRUE(opener.canOpen("otherapp://x"));
  opener.clearCalls();
  EXPECT_TRUE(opener.calls().empty());
}

TEST_F(URLOpenerTest, ScriptedOpenWithoutCompletionStillRecords) {
  ScriptedURLOpener opener;
  opener.setAnswer("https", ScriptedURLOpener::Answer::Opens);
  opener.open("https://example.com/", {}, nullptr);
  // runUntilIdle is expected to return zero, so a null completion queues no work, yet the open is
  // still recorded.
  EXPECT_EQ(env_.runUntilIdle(), 0u);
  EXPECT_EQ(opener.openedURLs(), std::vector<std::string>{"https://example.com/"});
}

}  // namespace
}  // namespace kavrel::platform::services
