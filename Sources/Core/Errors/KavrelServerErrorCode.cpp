/*
 * Answers questions about the ad server's result codes from one fixed table that gives each code a
 * text, whether a retry makes sense, and a base retry delay in ms. Every query scans the table
 * through find. A code the table lacks gets a formatted unknown-code text, no retry and the 300 ms
 * default.
 */
#include "Sources/Core/Errors/KavrelServerErrorCode.h"

#include "Platform/Foundation/Format.h"

namespace {

struct CodeInfo {
  int64_t code;
  const char* description;
  bool retryable;
  int64_t baseDelayMs;
};

// Codes must stay unique, because find returns the first match and a later duplicate row would
// never be read.
constexpr CodeInfo kCodes[] = {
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

const CodeInfo* find(int64_t code) {
  for (const auto& info : kCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

}  // namespace

std::string KavrelServerErrorCode::descriptionForCode(int64_t code) {
  if (const auto* info = find(code)) return info->description;
  // 12345 is not in the table, so it yields the unknown-code text with 12345 in parentheses.
  return kavrel::platform::foundation::stringWithFormat("未知服务端错误(%ld)", code);
}

bool KavrelServerErrorCode::isRetryableCode(int64_t code) {
  const auto* info = find(code);
  return info != nullptr && info->retryable;
}

int64_t KavrelServerErrorCode::baseDelayMsForCode(int64_t code) {
  const auto* info = find(code);
  // A code missing from the table shares the 300 ms default that most rows use.
  return info != nullptr ? info->baseDelayMs : 300;
}

bool KavrelServerErrorCode::isNoFillCode(int64_t code) { return code == 90201; }
