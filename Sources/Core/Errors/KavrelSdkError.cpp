/*
 * Builds the SDK's public errors, each a KavrelError with a fixed code and a message, grouped by
 * code range: 1xxxx for initialisation, 2xxxx for loading, 3xxxx for showing, and 7001 to 7005 for
 * OAID lookup. Factories that take a detail append it after a colon, and those that take a server
 * code or a timeout format the number into the message. The static predicates classify a code by
 * its range and by its hundreds digit. The frequency manager asks
 * shouldRecoverFrequencyOnLoadFailure whether a failed load may be taken back.
 */
#include <KavrelAdSDK/KavrelSdkError.h>

#include <string>

#include "Platform/Foundation/Format.h"

namespace {
using kavrel::platform::foundation::stringWithFormat;

// Every factory goes through here, so each call returns a new error object, even for the
// fixed-message errors.
std::shared_ptr<const KavrelError> make(int64_t code, std::string message) {
  return KavrelError::create(code, std::move(message));
}

// An empty detail leaves the base as it is, so no trailing colon appears. Otherwise the two are
// joined: base "X" with detail "timeout" gives "X: timeout".
std::string KavrelSdkAppendDetail(std::string_view base, std::string_view detail) {
  if (detail.empty()) return std::string(base);
  return stringWithFormat("%@: %@", base, detail);
}

std::shared_ptr<const KavrelError> withDetail(int64_t code, std::string_view base, std::string_view detail) {
  return make(code, KavrelSdkAppendDetail(base, detail));
}

}  // namespace

std::shared_ptr<const KavrelError> KavrelSdkError::invalidContext() { return make(10001, "Context为空"); }
std::shared_ptr<const KavrelError> KavrelSdkError::invalidAppId() { return make(10002, "AppId为空或无效"); }
std::shared_ptr<const KavrelError> KavrelSdkError::invalidAppKey() { return make(10003, "AppKey为空或无效"); }
std::shared_ptr<const KavrelError> KavrelSdkError::invalidConfig() { return make(10004, "配置参数无效"); }
std::shared_ptr<const KavrelError> KavrelSdkError::initNetworkError(std::string_view detail) {
  return withDetail(10201, "初始化网络错误", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::initServerErrorWithServerCode(
    int64_t serverCode, std::string_view description) {
  // The server's code leads the message: code 90201 with description "d" gives "90201: d". An
  // empty description still leaves the colon and the space.
  return make(10301, stringWithFormat("%ld: %@", serverCode, description));
}
std::shared_ptr<const KavrelError> KavrelSdkError::startTimeout(int64_t timeoutMs) {
  // The timeout appears in ms inside parentheses at the end of the message, so 5000 ends it with
  // "(5000ms)".
  return make(10401, stringWithFormat("启动超时(%ldms)", timeoutMs));
}
std::shared_ptr<const KavrelError> KavrelSdkError::initFailed(std::string_view detail) {
  return withDetail(10402, "初始化失败", detail);
}

std::shared_ptr<const KavrelError> KavrelSdkError::notInitialized() { return make(20001, "SDK未初始化"); }
std::shared_ptr<const KavrelError> KavrelSdkError::notStarted() { return make(20002, "SDK未启动"); }
std::shared_ptr<const KavrelError> KavrelSdkError::invalidSlotId() {
  return make(20003, "广告位ID无效，仅支持1-64位字母、数字、下划线或中划线");
}
std::shared_ptr<const KavrelError> KavrelSdkError::invalidLoadParams(std::string_view detail) {
  return withDetail(20004, "加载参数无效", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::loadInProgress(std::string_view detail) {
  return withDetail(20005, "广告正在加载", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::slotDisabled() { return make(20101, "广告位已禁用"); }
std::shared_ptr<const KavrelError> KavrelSdkError::frequencyLimited(std::string_view detail) {
  return withDetail(20102, "频控限制", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::loadNetworkError(std::string_view detail) {
  return withDetail(20201, "网络请求失败", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::loadServerErrorWithServerCode(
    int64_t serverCode, std::string_view description) {
  return make(20301, stringWithFormat("%ld: %@", serverCode, description));
}
std::shared_ptr<const KavrelError> KavrelSdkError::noAdFill() { return make(20401, "无广告填充"); }
std::shared_ptr<const KavrelError> KavrelSdkError::loadTimeout(int64_t timeoutMs) {
  return make(20402, stringWithFormat("加载超时(%ldms)", timeoutMs));
}
std::shared_ptr<const KavrelError> KavrelSdkError::parseError(std::string_view detail) {
  return withDetail(20403, "响应解析失败", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::invalidAdResponse(std::string_view detail) {
  return withDetail(20404, "广告响应数据无效", detail);
}

std::shared_ptr<const KavrelError> KavrelSdkError::adNotReady(std::string_view stateText) {
  // The caller's state text is always appended, even when it is empty.
  return make(30001, stringWithFormat("广告未就绪, 当前状态: %@", stateText));
}
std::shared_ptr<const KavrelError> KavrelSdkError::invalidActivity() {
  return make(30002, "Activity无效或已销毁");
}
std::shared_ptr<const KavrelError> KavrelSdkError::invalidContainer() {
  return make(30003, "容器ViewGroup为空");
}
std::shared_ptr<const KavrelError> KavrelSdkError::renderFailed(std::string_view detail) {
  return withDetail(30101, "渲染失败", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::videoPlayError(std::string_view detail) {
  return withDetail(30201, "视频播放错误", detail);
}
std::shared_ptr<const KavrelError> KavrelSdkError::showNetworkError(std::string_view detail) {
  return withDetail(30301, "资源下载失败", detail);
}

// The OAID codes lie outside all three phase ranges, so isInitPhaseError, isLoadPhaseError and
// isShowPhaseError are false for each of them.
std::shared_ptr<const KavrelError> KavrelSdkError::oaidUnsupported() {
  return make(7001, "Current device does not support OAID");
}
std::shared_ptr<const KavrelError> KavrelSdkError::oaidFetchTimeout() {
  return make(7002, "OAID fetch timed out");
}
std::shared_ptr<const KavrelError> KavrelSdkError::oaidServiceUnavailable() {
  return make(7003, "Manufacturer OAID service unavailable");
}
std::shared_ptr<const KavrelError> KavrelSdkError::oaidReflectionFailed() {
  return make(7004, "OAID reflection call failed");
}
std::shared_ptr<const KavrelError> KavrelSdkError::oaidPermissionDenied() {
  return make(7005, "Required permission for OAID denied");
}

// The ranges are inclusive, so both 10000 and 19999 count as init phase.
bool KavrelSdkError::isInitPhaseError(int64_t code) { return code >= 10000 && code <= 19999; }
bool KavrelSdkError::isLoadPhaseError(int64_t code) { return code >= 20000 && code <= 29999; }
bool KavrelSdkError::isShowPhaseError(int64_t code) { return code >= 30000 && code <= 39999; }

// Picks codes whose hundreds digit is 2, plus the two timeouts named directly. 10201 gives 102 %
// 10 = 2 and 30201 gives 302 % 10 = 2, so both count. 20301 and 30301 give 3 and do not count.
// 10401 and 20402 give 4 and count only because they are named.
bool KavrelSdkError::isNetworkLevelError(int64_t code) {
  // C++ division truncates like the platform's, so a negative code's digit is never +2.
  return code == 20402 || code == 10401 || (code / 100) % 10 == 2;
}

// A render failure (30101) also qualifies. 20401 (no fill) gives false, so a no-fill load keeps
// its frequency count.
bool KavrelSdkError::shouldRecoverFrequencyOnLoadFailure(int64_t code) {
  return code == 30101 || isNetworkLevelError(code);
}
