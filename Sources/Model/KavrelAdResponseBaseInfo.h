#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The identity of one loaded ad: ids, the server's ad type, lifetime, source and price. Part of
// KavrelAdResponseData. Immutable; any thread. Copying returns the same object.
class KavrelAdResponseBaseInfo : public std::enable_shared_from_this<KavrelAdResponseBaseInfo> {
 public:
  // Every stored field, in order. The first three are never absent ("" stands for "not sent").
  struct Fields {
    std::string adId;
    std::string requestId;   // the request id the server gave this ad
    std::string extraJson;   // opaque server text, carried and never interpreted
    int64_t adType = 0;      // 1 splash, 2 banner, 3 interstitial, 4 native self-render, 5 native template,
                             // 6 reward video, 0 unknown
    int64_t expireTime = 0;  // lifetime in ms from the data object's receive time; 0 or less: never expires
    std::optional<std::string> adSource;
    std::optional<int64_t> ecpm;
    std::optional<int64_t> priority;
    std::optional<std::string> campaignId;
    std::optional<std::string> creativeId;
    std::optional<std::string> experimentId;
    std::optional<std::string> iconUrl;  // the advertiser's icon image
  };

  // Stores the fields as given. Never fails.
  static std::shared_ptr<const KavrelAdResponseBaseInfo> create(Fields fields);

  KavrelAdResponseBaseInfo(const KavrelAdResponseBaseInfo&) = delete;
  KavrelAdResponseBaseInfo& operator=(const KavrelAdResponseBaseInfo&) = delete;

  const std::string& adId() const { return fields_.adId; }
  const std::string& requestId() const { return fields_.requestId; }
  const std::string& extraJson() const { return fields_.extraJson; }
  int64_t adType() const { return fields_.adType; }
  int64_t expireTime() const { return fields_.expireTime; }
  const std::optional<std::string>& adSource() const { return fields_.adSource; }
  const std::optional<int64_t>& ecpm() const { return fields_.ecpm; }
  const std::optional<int64_t>& priority() const { return fields_.priority; }
  const std::optional<std::string>& campaignId() const { return fields_.campaignId; }
  const std::optional<std::string>& creativeId() const { return fields_.creativeId; }
  const std::optional<std::string>& experimentId() const { return fields_.experimentId; }
  const std::optional<std::string>& iconUrl() const { return fields_.iconUrl; }

  std::shared_ptr<const KavrelAdResponseBaseInfo> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseBaseInfo(Fields&& fields) : fields_(std::move(fields)) {}

  const Fields fields_;
};
