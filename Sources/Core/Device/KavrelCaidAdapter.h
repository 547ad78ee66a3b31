#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// An outside source of the CAID (China Advertising ID) and its version.
class KavrelCaidProvider {
 public:
  virtual ~KavrelCaidProvider() = default;
  virtual std::optional<std::string> caid() = 0;
  virtual std::optional<std::string> caidVersion() = 0;
  // Refreshes the values and calls `completion` with the outcome, on a thread of the provider's choice.
  virtual void refreshWithCompletion(std::function<void(bool)> completion) = 0;
};

// A thread-safe holder of a CAID provider that shields callers from the provider's exceptions: a throw is
// logged in debug mode and answered with nothing (or a NO completion). The library itself never calls it.
//
// Threads: any thread. The provider is read and written under the adapter's lock and called after it is
// released, on the caller's thread. Holds the provider strongly.
class KavrelCaidAdapter {
 public:
  static std::shared_ptr<KavrelCaidAdapter> create();

  // Replaces any earlier provider; null clears it.
  void registerProvider(std::shared_ptr<KavrelCaidProvider> provider);
  void clearProvider();

  // The provider's values; nothing without a provider or when it throws.
  std::optional<std::string> caid();
  std::optional<std::string> caidVersion();
  // Without a provider calls `completion` (when given) at once with NO; otherwise hands it to the provider,
  // and calls it with NO when the provider throws. The completion runs at most once.
  void refreshWithCompletion(std::function<void(bool)> completion);

  KavrelCaidAdapter(const KavrelCaidAdapter&) = delete;
  KavrelCaidAdapter& operator=(const KavrelCaidAdapter&) = delete;

 private:
  KavrelCaidAdapter() = default;
  std::shared_ptr<KavrelCaidProvider> provider() const;

  mutable std::mutex mutex_;
  std::shared_ptr<KavrelCaidProvider> provider_;
};
