#pragma once

#include <KavrelAdSDK/KavrelError.h>

#include <cstdint>
#include <memory>
#include <string_view>

// The factory of every publisher-facing error, each with its fixed code and message, and the predicates
// that classify codes by phase. Class methods only; stateless and thread-safe. Every factory returns a
// new KavrelError and never fails.
//
// The methods taking a `detail` append it to the fixed text as "<text>: <detail>" when it is non-empty;
// an empty detail leaves the fixed text alone.
class KavrelSdkError {
 public:
  KavrelSdkError() = delete;

  // --- initialisation (1xxxx) ---
  static std::shared_ptr<const KavrelError> invalidContext();                           // 10001
  static std::shared_ptr<const KavrelError> invalidAppId();                             // 10002
  static std::shared_ptr<const KavrelError> invalidAppKey();                            // 10003
  static std::shared_ptr<const KavrelError> invalidConfig();                            // 10004
  static std::shared_ptr<const KavrelError> initNetworkError(std::string_view detail);  // 10201
  // 10301, "<serverCode>: <description>".
  static std::shared_ptr<const KavrelError> initServerErrorWithServerCode(int64_t serverCode,
                                                                          std::string_view description);
  static std::shared_ptr<const KavrelError> startTimeout(int64_t timeoutMs);      // 10401
  static std::shared_ptr<const KavrelError> initFailed(std::string_view detail);  // 10402

  // --- loading (2xxxx) ---
  static std::shared_ptr<const KavrelError> notInitialized();                            // 20001
  static std::shared_ptr<const KavrelError> notStarted();                                // 20002
  static std::shared_ptr<const KavrelError> invalidSlotId();                             // 20003
  static std::shared_ptr<const KavrelError> invalidLoadParams(std::string_view detail);  // 20004
  static std::shared_ptr<const KavrelError> loadInProgress(std::string_view detail);     // 20005
  static std::shared_ptr<const KavrelError> slotDisabled();                              // 20101
  static std::shared_ptr<const KavrelError> frequencyLimited(std::string_view detail);   // 20102
  static std::shared_ptr<const KavrelError> loadNetworkError(std::string_view detail);   // 20201
  // 20301, "<serverCode>: <description>".
  static std::shared_ptr<const KavrelError> loadServerErrorWithServerCode(int64_t serverCode,
                                                                          std::string_view description);
  static std::shared_ptr<const KavrelError> noAdFill();                                  // 20401
  static std::shared_ptr<const KavrelError> loadTimeout(int64_t timeoutMs);              // 20402
  static std::shared_ptr<const KavrelError> parseError(std::string_view detail);         // 20403
  static std::shared_ptr<const KavrelError> invalidAdResponse(std::string_view detail);  // 20404

  // --- showing (3xxxx) ---
  static std::shared_ptr<const KavrelError> adNotReady(std::string_view stateText);     // 30001
  static std::shared_ptr<const KavrelError> invalidActivity();                          // 30002
  static std::shared_ptr<const KavrelError> invalidContainer();                         // 30003
  static std::shared_ptr<const KavrelError> renderFailed(std::string_view detail);      // 30101
  static std::shared_ptr<const KavrelError> videoPlayError(std::string_view detail);    // 30201
  static std::shared_ptr<const KavrelError> showNetworkError(std::string_view detail);  // 30301

  // --- device identifiers (7xxx) ---
  static std::shared_ptr<const KavrelError> oaidUnsupported();         // 7001
  static std::shared_ptr<const KavrelError> oaidFetchTimeout();        // 7002
  static std::shared_ptr<const KavrelError> oaidServiceUnavailable();  // 7003
  static std::shared_ptr<const KavrelError> oaidReflectionFailed();    // 7004
  static std::shared_ptr<const KavrelError> oaidPermissionDenied();    // 7005

  // --- predicates ---
  static bool isInitPhaseError(int64_t code);  // 10000..19999
  static bool isLoadPhaseError(int64_t code);  // 20000..29999
  static bool isShowPhaseError(int64_t code);  // 30000..39999
  // 20402, 10401, or a hundreds digit of 2 (truncating division; never for negative codes).
  static bool isNetworkLevelError(int64_t code);
  // 30101 or a network-level error: a recorded load is undone after such a failure.
  static bool shouldRecoverFrequencyOnLoadFailure(int64_t code);
};
