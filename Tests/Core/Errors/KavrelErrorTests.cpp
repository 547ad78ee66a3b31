/*
 * Checks the SDK's error values and the tables behind them. These are the base error and the
 * protocol-mismatch error, the factories with their fixed codes and texts, the predicates that
 * sort codes by phase and recovery, the server code table with retry facts, and the ad protocol
 * header check. Most tests run a table of cases under SCOPED_TRACE, so a failure names its code or
 * case.
 */
#include <KavrelAdSDK/KavrelError.h>
#include <KavrelAdSDK/KavrelSdkError.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Sources/Core/Config/KavrelSdkProtocol.h"
#include "Sources/Core/Errors/KavrelProtocolMismatchError.h"
#include "Sources/Core/Errors/KavrelServerErrorCode.h"

namespace {

using ErrorPtr = std::shared_ptr<const KavrelError>;

// copy() gives back the same pointer, and description quotes the message even when it is empty.
TEST(KavrelErrorTest, IsAnImmutableValueWhoseCopyIsItself) {
  const ErrorPtr error = KavrelError::create(20003, "广告位ID无效");
  EXPECT_EQ(error->code(), 20003);
  EXPECT_EQ(error->message(), "广告位ID无效");
  EXPECT_EQ(error->copy(), error);
  EXPECT_EQ(error->description(), "KavrelError{code=20003, message='广告位ID无效'}");
  EXPECT_EQ(KavrelError::create(-1, "")->description(), "KavrelError{code=-1, message=''}");

  // Arguments are reason, protocol header, content type and accept; the code is 90110 and the
  // message repeats the reason.
  const auto mismatch = KavrelProtocolMismatchError::create("why", "json", std::nullopt, "*/*");
  EXPECT_EQ(mismatch->copy(), mismatch);
  // copy() still returns the same object when called through the base pointer.
  const ErrorPtr asBase = mismatch;
  EXPECT_EQ(asBase->copy(), asBase);
  EXPECT_EQ(mismatch->code(), 90110);
  EXPECT_EQ(mismatch->message(), "why");
  EXPECT_EQ(mismatch->reason(), "why");
  EXPECT_EQ(mismatch->protocolHeader(), "json");
  EXPECT_EQ(mismatch->contentType(), std::nullopt);
  EXPECT_EQ(mismatch->accept(), "*/*");
}

TEST(KavrelSdkErrorTest, FactoriesGiveFixedCodesAndTexts) {
  struct Case {
    ErrorPtr error;
    int64_t code;
    std::string message;
  };
  // A detail argument is appended after ": ", and an empty detail drops both separator and detail;
  // the server-code factories instead format "code: message" and keep the separator when the
  // message is empty, as -7 shows; timeouts put the milliseconds in parentheses.
  const Case cases[] = {
      {KavrelSdkError::invalidContext(), 10001, "Context为空"},
      {KavrelSdkError::invalidAppId(), 10002, "AppId为空或无效"},
      {KavrelSdkError::invalidAppKey(), 10003, "AppKey为空或无效"},
      {KavrelSdkError::invalidConfig(), 10004, "配置参数无效"},
      {KavrelSdkError::initNetworkError(""), 10201, "初始化网络错误"},
      {KavrelSdkError::initServerErrorWithServerCode(90102, "签名错误"), 10301, "90102: 签名错误"},
      {KavrelSdkError::startTimeout(3000), 10401, "启动超时(3000ms)"},
      {KavrelSdkError::initFailed("SDK start failed, current state: ERROR"), 10402,
       "初始化失败: SDK start failed, current state: ERROR"},
      {KavrelSdkError::notInitialized(), 20001, "SDK未初始化"},
      {KavrelSdkError::notStarted(), 20002, "SDK未启动"},
      {KavrelSdkError::invalidSlotId(), 20003, "广告位ID无效，仅支持1-64位字母、数字、下划线或中划线"},
      {KavrelSdkError::invalidLoadParams("slot"), 20004, "加载参数无效: slot"},
      {KavrelSdkError::loadInProgress(""), 20005, "广告正在加载"},
      {KavrelSdkError::slotDisabled(), 20101, "广告位已禁用"},
      {KavrelSdkError::frequencyLimited("daily"), 20102, "频控限制: daily"},
      {KavrelSdkError::loadNetworkError("HTTP 500"), 20201, "网络请求失败: HTTP 500"},
      {KavrelSdkError::loadServerErrorWithServerCode(-7, ""), 20301, "-7: "},
      {KavrelSdkError::noAdFill(), 20401, "无广告填充"},
      {KavrelSdkError::loadTimeout(5000), 20402, "加载超时(5000ms)"},
      {KavrelSdkError::parseError("bad"), 20403, "响应解析失败: bad"},
      {KavrelSdkError::invalidAdResponse(""), 20404, "广告响应数据无效"},
      {KavrelSdkError::adNotReady("LOADING"), 30001, "广告未就绪, 当前状态: LOADING"},
      {KavrelSdkError::invalidActivity(), 30002, "Activity无效或已销毁"},
      {KavrelSdkError::invalidContainer(), 30003, "容器ViewGroup为空"},
      {KavrelSdkError::renderFailed(""), 30101, "渲染失败"},
      {KavrelSdkError::renderFailed("template missing"), 30101, "渲染失败: template missing"},
      {KavrelSdkError::videoPlayError("decode"), 30201, "视频播放错误: decode"},
      {KavrelSdkError::showNetworkError(""), 30301, "资源下载失败"},
      {KavrelSdkError::oaidUnsupported(), 7001, "Current device does not support OAID"},
      {KavrelSdkError::oaidFetchTimeout(), 7002, "OAID fetch timed out"},
      {KavrelSdkError::oaidServiceUnavailable(), 7003, "Manufacturer OAID service unavailable"},
      {KavrelSdkError::oaidReflectionFailed(), 7004, "OAID reflection call failed"},
      {KavrelSdkError::oaidPermissionDenied(), 7005, "Required permission for OAID denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_NE(c.error, nullptr);
    EXPECT_EQ(c.error->code(), c.code);
    EXPECT_EQ(c.error->message(), c.message);
  }
  // Each call makes its own value.
  EXPECT_NE(KavrelSdkError::noAdFill(), KavrelSdkError::noAdFill());
}

TEST(KavrelSdkErrorTest, PredicatesClassifyCodes) {
  struct Case {
    int64_t code;
    bool init, load, show, network, recover;
  };
  // Phase follows the five-digit range: 10000–19999 is init, 20000–29999 load, 30000–39999 show,
  // anything else none. Network level and recovery are set per code: 30101 recovers without being
  // network-level, 20401 and 30301 are neither, and negative codes are nothing.
  const Case cases[] = {
      {7001, false, false, false, false, false},
      {9999, false, false, false, false, false},
      {10000, true, false, false, false, false},
      {10201, true, false, false, true, true},
      {10401, true, false, false, true, true},
      {19999, true, false, false, false, false},
      {20000, false, true, false, false, false},
      {20201, false, true, false, true, true},
      {20401, false, true, false, false, false},
      {20402, false, true, false, true, true},
      {29999, false, true, false, false, false},
      {30101, false, false, true, false, true},
      {30201, false, false, true, true, true},
      {30301, false, false, true, false, false},
      {39999, false, false, true, false, false},
      {40000, false, false, false, false, false},
      {90201, false, false, false, true, true},
      {-201, false, false, false, false, false},  // truncating division: the digit is -2, not 2
      {-20201, false, false, false, false, false},
  };
  // Each code goes through all five predicates, so a change to one range shows up against every
  // other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KavrelSdkError::isInitPhaseError(c.code), c.init);
    EXPECT_EQ(KavrelSdkError::isLoadPhaseError(c.code), c.load);
    EXPECT_EQ(KavrelSdkError::isShowPhaseError(c.code), c.show);
    EXPECT_EQ(KavrelSdkError::isNetworkLevelError(c.code), c.network);
    EXPECT_EQ(KavrelSdkError::shouldRecoverFrequencyOnLoadFailure(c.code), c.recover);
  }
}

TEST(KavrelServerErrorCodeTest, TableGivesTextsAndRetryFacts) {
  struct Case {
    int64_t code;
    const char* description;
    bool retryable;
    int64_t baseDelayMs;
  };
  // Unknown codes get a generated description holding the code, are not retryable and take the
  // default 300 ms delay; listed codes differ from that default only where shown, such as 1500 for
  // 90103, 3000 for 90201, 0 for 90203 and 90302, and -1 for 90205.
  const Case cases[] = {
      {0, "成功", false, 300},
      {90101, "参数缺失", false, 300},
      {90102, "签名错误", false, 300},
      {90103, "速率限制", true, 1500},
      {90104, "App 未注册", false, 300},
      {90105, "App 已禁用", false, 300},
      {90106, "服务端内部错误", true, 300},
      {90107, "服务端超时", true, 300},
      {90110, "广告协议不匹配", false, 300},
      {90201, "无可用广告", true, 3000},
      {90202, "广告位不存在", false, 300},
      {90203, "广告过期", true, 0},
      {90204, "广告类型不匹配", false, 300},
      {90205, "频控限制", false, -1},
      {90301, "配置未找到", false, 300},
      {90302, "配置过期", true, 0},
      {90401, "验证失败", false, 300},
      {90402, "奖励已发放", false, 300},
      {90403, "交易不存在", false, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KavrelServerErrorCode::descriptionForCode(c.code), c.description);
    EXPECT_EQ(KavrelServerErrorCode::isRetryableCode(c.code), c.retryable);
    EXPECT_EQ(KavrelServerErrorCode::baseDelayMsForCode(c.code), c.baseDelayMs);
    // 90201 is the only no-fill code in the table.
    EXPECT_EQ(KavrelServerErrorCode::isNoFillCode(c.code), c.code == 90201);
  }
  EXPECT_EQ(KavrelServerErrorCode::descriptionForCode(12345), "未知服务端错误(12345)");
  EXPECT_EQ(KavrelServerErrorCode::descriptionForCode(-1), "未知服务端错误(-1)");
  EXPECT_FALSE(KavrelServerErrorCode::isRetryableCode(12345));
  EXPECT_EQ(KavrelServerErrorCode::baseDelayMsForCode(12345), 300);
}

// Header names, versions and content types sent and expected on the wire.
TEST(KavrelSdkProtocolTest, ConstantsAreTheWireValues) {
  EXPECT_EQ(KavrelSdkProtocol::apiVersionHeaderName(), "X-Api-Version");
  EXPECT_EQ(KavrelSdkProtocol::apiVersion(), "1.0");
  EXPECT_EQ(KavrelSdkProtocol::adProtocolHeaderName(), "X-Kavrel-Ad-Protocol");
  EXPECT_EQ(KavrelSdkProtocol::protobufAdProtocol(), "protobuf");
  EXPECT_EQ(KavrelSdkProtocol::adProtocolVersionHeaderName(), "X-Kavrel-Ad-Protocol-Version");
  EXPECT_EQ(KavrelSdkProtocol::adProtocolVersion(), "1.1");
  EXPECT_EQ(KavrelSdkProtocol::protobufContentType(), "application/x-protobuf");
  EXPECT_EQ(KavrelSdkProtocol::jsonContentType(), "application/json; charset=utf-8");
}

TEST(KavrelSdkProtocolTest, ProtocolCheckReportsTheFirstMismatch) {
  using Opt = std::optional<std::string_view>;
  const std::string contentConflict = "Content-Type conflicts with X-Kavrel-Ad-Protocol";
  const std::string acceptConflict = "Accept conflicts with X-Kavrel-Ad-Protocol";
  struct Case {
    const char* name;
    Opt header, contentType, accept;
    std::optional<std::string> reason;  // nullopt: passes
  };
  const Case cases[] = {
      {"all protobuf", "protobuf", "application/x-protobuf", "application/x-protobuf", std::nullopt},
      {"case and blanks in the header", " \tProtoBuf\n", "application/x-protobuf", std::nullopt,
       std::nullopt},
      {"absent header counts as protobuf", std::nullopt, "application/x-protobuf", std::nullopt,
       std::nullopt},
      {"empty header counts as protobuf", "", "application/x-protobuf", "", std::nullopt},
      {"content type with a parameter", "protobuf", "Application/X-Protobuf; charset=binary", "*/*",
       std::nullopt},
      {"accept anything", "protobuf", "application/x-protobuf", "text/html, */*;q=0.1", std::nullopt},
      {"other protocol", " JSON ", "application/x-protobuf", std::nullopt, "unsupported ad protocol:  JSON "},
      {"protocol decides first", "json", "application/json", "application/json",
       "unsupported ad protocol: json"},
      {"json content type", "protobuf", "application/json; charset=utf-8", std::nullopt, contentConflict},
      {"absent content type", "protobuf", std::nullopt, std::nullopt, contentConflict},
      {"empty content type", std::nullopt, "", std::nullopt, contentConflict},
      {"blank content type", std::nullopt, "  ", std::nullopt, contentConflict},
      {"accept of json only", "protobuf", "application/x-protobuf", "application/json", acceptConflict},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Error variant returns a 90110 error object, validateAdProtocolHeader only the reason
    // text; both are checked on every case.
    const auto error = KavrelSdkProtocol::validateAdProtocolHeaderError(c.header, c.contentType, c.accept);
    EXPECT_EQ(KavrelSdkProtocol::validateAdProtocolHeader(c.header, c.contentType, c.accept), c.reason);
    if (!c.reason) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 90110);
    // The reason quotes the header as received, so " JSON " keeps its spaces.
    EXPECT_EQ(error->reason(), *c.reason);
    // The inputs ride along exactly as received, absent ones included.
    auto asOptString = [](Opt v) { return v ? std::optional<std::string>(std::string(*v)) : std::nullopt; };
    EXPECT_EQ(error->protocolHeader(), asOptString(c.header));
    EXPECT_EQ(error->contentType(), asOptString(c.contentType));
    EXPECT_EQ(error->accept(), asOptString(c.accept));
  }
}

// Trims whitespace, including U+3000 and CR/LF, lowercases, and maps an absent value to the empty
// string.
TEST(KavrelSdkProtocolTest, NormalisingTrimsAndLowerCases) {
  EXPECT_EQ(KavrelSdkProtocol::normalizedString(std::nullopt), "");
  EXPECT_EQ(KavrelSdkProtocol::normalizedString(""), "");
  EXPECT_EQ(KavrelSdkProtocol::normalizedString("\u3000 Application/X-PROTOBUF \r\n"),
            "application/x-protobuf");
}

}  // namespace
