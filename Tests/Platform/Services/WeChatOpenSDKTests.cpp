/*
 * Tests the optional WeChat SDK hook. weChatOpenSDK stays null until the host sets one with
 * setWeChatOpenSDK. ScriptedWeChatOpenSDK stands in with scripted answers for installation,
 * registration and mini-program launches, and records registrations and requests. A launch returns
 * acceptance at once and reports success through its completion on a later turn.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Services/WeChatOpenSDK.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

class WeChatOpenSDKTest : public ::testing::Test {
 protected:
  test::TestEnvironment env_;
};

TEST_F(WeChatOpenSDKTest, AbsentUntilTheHostRegistersOne) {
  EXPECT_EQ(weChatOpenSDK(), nullptr);
  auto sdk = std::make_shared<ScriptedWeChatOpenSDK>();
  setWeChatOpenSDK(sdk);
  EXPECT_EQ(weChatOpenSDK(), sdk);
  setWeChatOpenSDK(nullptr);
  EXPECT_EQ(weChatOpenSDK(), nullptr);
}

TEST_F(WeChatOpenSDKTest, ScriptedSdkAnswersAndRecords) {
  ScriptedWeChatOpenSDK sdk;
  // Installed defaults to true; the optional result also allows no answer at all.
  EXPECT_EQ(sdk.isWXAppInstalled(), true);
  sdk.setInstalled(std::nullopt);  // an SDK build that doesn't answer the question
  EXPECT_EQ(sdk.isWXAppInstalled(), std::nullopt);
  sdk.setInstalled(false);
  EXPECT_EQ(sdk.isWXAppInstalled(), false);

  EXPECT_TRUE(sdk.registerApp("wx123", "https://app.example.com/wx/"));
  sdk.setRegisterAnswer(false);
  // A refused registration is still recorded, with an empty second argument kept as given.
  EXPECT_FALSE(sdk.registerApp("wx456", ""));
  EXPECT_EQ(sdk.registrations(), (std::vector<ScriptedWeChatOpenSDK::Registration>{
                                     {"wx123", "https://app.example.com/wx/"}, {"wx456", ""}}));
}

TEST_F(WeChatOpenSDKTest, LaunchRequestsAnswerAtOnceAndCompleteOnALaterTurn) {
  ScriptedWeChatOpenSDK sdk;
  struct Case {
    bool accepted;
    bool success;
    bool expectedReturn;
    bool expectedCompletion;
  };
  // The completion reports true only when both the acceptance and the success answers are true.
  const std::vector<Case> cases = {
      {true, true, true, true},
      {true, false, true, false},   // handed over, WeChat said no
      {false, true, false, false},  // not accepted: the completion can't say yes
  };
  std::vector<WeChatLaunchMiniProgramRequest> sent;
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    sdk.setSendAnswer(c.accepted, c.success);
    // The path and the last field carry the index, so the recorded requests can be told apart and
    // compared in order.
    WeChatLaunchMiniProgramRequest request{"gh_abc", "pages/index/index?x=" + std::to_string(i),
                                           static_cast<int64_t>(i)};
    sent.push_back(request);
    std::vector<bool> completions;
    EXPECT_EQ(sdk.sendLaunchMiniProgram(request, [&](bool ok) { completions.push_back(ok); }),
              c.expectedReturn)
        << i;
    EXPECT_TRUE(completions.empty()) << i;
    env_.runUntilIdle();
    EXPECT_EQ(completions, std::vector<bool>{c.expectedCompletion}) << i;
  }
  sdk.setSendAnswer(true, true);
  // A null completion is accepted, and the request is still recorded.
  EXPECT_TRUE(sdk.sendLaunchMiniProgram({"gh_x", "", 0}, nullptr));
  sent.push_back({"gh_x", "", 0});
  EXPECT_EQ(sdk.requests(), sent);
}

}  // namespace
}  // namespace kavrel::platform::services
