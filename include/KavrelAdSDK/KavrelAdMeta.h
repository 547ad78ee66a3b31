#pragma once

#include <memory>
#include <optional>
#include <string>

// What a publisher can read about a loaded ad. Each field is absent when the format did not supply it.
// Immutable, shared as std::shared_ptr<const KavrelAdMeta>; copying gives back the same object. Safe to
// read from any thread.
class KavrelAdMeta : public std::enable_shared_from_this<KavrelAdMeta> {
 public:
  // A new value holding copies of the arguments. Never fails.
  static std::shared_ptr<const KavrelAdMeta> create(std::optional<std::string> requestId,
                                                    std::optional<std::string> loadId,
                                                    std::optional<std::string> adId,
                                                    std::optional<std::string> slotId,
                                                    std::optional<double> ecpm = std::nullopt);

  KavrelAdMeta(const KavrelAdMeta&) = delete;
  KavrelAdMeta& operator=(const KavrelAdMeta&) = delete;

  const std::optional<std::string>& requestId() const { return requestId_; }
  const std::optional<std::string>& loadId() const { return loadId_; }
  const std::optional<std::string>& adId() const { return adId_; }
  const std::optional<std::string>& slotId() const { return slotId_; }
  // The ad's price, when the format supplies it.
  const std::optional<double>& ecpm() const { return ecpm_; }

  // "AdMeta{requestId='…', loadId='…', adId='…', slotId='…', ecpm=…}", with "(null)" for absent values.
  std::string description() const;

  // The same object.
  std::shared_ptr<const KavrelAdMeta> copy() const { return shared_from_this(); }

 private:
  KavrelAdMeta(std::optional<std::string> requestId, std::optional<std::string> loadId,
               std::optional<std::string> adId, std::optional<std::string> slotId,
               std::optional<double> ecpm);

  const std::optional<std::string> requestId_;
  const std::optional<std::string> loadId_;
  const std::optional<std::string> adId_;
  const std::optional<std::string> slotId_;
  const std::optional<double> ecpm_;
};
