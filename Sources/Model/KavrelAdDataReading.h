#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class KavrelAdConfig;
class KavrelAdResponseClickInfo;
class KavrelAppInfo;
class KavrelImage;

// The read side of one ad as the templates, the click-context factory and the native ad data objects see
// it: every getter they read, in one typed interface, so that any object carrying an ad (the loaded ad
// itself, or a publisher-facing wrapper of it) can be bound and clicked.
//
// Implementations answer from immutable data and may be read from any thread. A getter is allowed to
// throw; readers go through `KavrelAdDataReader`, which turns a throwing getter (or a missing ad) into the
// getter's absent value, so a malformed ad never raises into a template or a click.
//
// "Absent" differs by getter: std::nullopt for optional values, an empty list, 0 for sizes and durations,
// null for objects, and "" for `ctaText` and `materialType` (which always carry a text otherwise).
class KavrelAdDataReading {
 public:
  virtual ~KavrelAdDataReading() = default;

  // --- identity ---
  // The ad's id; absent when empty.
  virtual std::optional<std::string> adId() const = 0;
  // The ad's request id, else the answer's; absent when both are empty.
  virtual std::optional<std::string> requestId() const = 0;
  // The ad's price as the server sent it; absent when not sent.
  virtual std::optional<int64_t> ecpm() const = 0;
  // True once the ad's lifetime has run out.
  virtual bool isExpired() const = 0;

  // --- what the ad shows (texts and URLs absent when empty) ---
  virtual std::optional<std::string> title() const = 0;
  virtual std::optional<std::string> adDescription() const = 0;
  virtual std::optional<std::string> source() const = 0;
  // The call-to-action text; the library's default text when the ad has none.
  virtual std::string ctaText() const = 0;
  virtual std::optional<std::string> imageUrl() const = 0;
  // The advertiser's icon.
  virtual std::optional<std::string> iconUrl() const = 0;
  virtual std::optional<std::string> videoUrl() const = 0;
  virtual std::optional<std::string> videoCoverUrl() const = 0;
  virtual std::optional<std::string> imageMimeType() const = 0;
  // "image", "image_text", "video", "image_group", "html5_rich" or "unknown".
  virtual std::string materialType() const = 0;
  // The image group as received (entries may be blank).
  virtual std::vector<std::string> imageList() const = 0;
  // One image per entry of the image group, without sizes.
  virtual std::vector<std::shared_ptr<const KavrelImage>> imageObjects() const = 0;
  // Pixels; 0 when not sent.
  virtual int64_t imageWidth() const = 0;
  virtual int64_t imageHeight() const = 0;
  virtual int64_t videoWidth() const = 0;
  virtual int64_t videoHeight() const = 0;
  // The video's duration in ms, the server's or else the one the player learned; 0 while unknown. It is
  // the material's own duration as well, so no second read of the material is needed.
  virtual int64_t videoDuration() const = 0;

  // --- template ---
  // The server's template number ("10010"); absent when none.
  virtual std::optional<std::string> templateNumber() const = 0;

  // --- click targets ---
  // The landing URL; absent when empty.
  virtual std::optional<std::string> clickUrl() const = 0;
  // The click type name ("browser", "deeplink", …); absent when empty.
  virtual std::optional<std::string> interactionType() const = 0;
  // These five are the click fields as the server stored them: "" stands for "not sent", so a reader
  // treats "" and absent alike (they are absent only when the ad has no click block at all).
  virtual std::optional<std::string> deepLinkUrl() const = 0;
  virtual std::optional<std::string> packageName() const = 0;
  virtual std::optional<std::string> appStoreUrl() const = 0;
  virtual std::optional<std::string> fallbackUrl() const = 0;
  // The download URL.
  virtual std::optional<std::string> apkUrl() const = 0;
  // The rest of the click block (universal link, App Store id, mini-program fields); null when the ad has
  // none.
  virtual std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo() const = 0;

  // --- around the ad ---
  // The advertised app's compliance information; never null for the loaded ad (an empty one).
  virtual std::shared_ptr<const KavrelAppInfo> appInfo() const = 0;
  // The sanitised display configuration; never null for the loaded ad (the defaults).
  virtual std::shared_ptr<const KavrelAdConfig> adConfig() const = 0;
};

// Reads through KavrelAdDataReading so that nothing a getter throws reaches the reader. Class methods
// only; any thread.
class KavrelAdDataReader {
 public:
  KavrelAdDataReader() = delete;

  // The getter's answer, or its absent value (see KavrelAdDataReading) when `ad` is null or the getter
  // throws. Never throws.
  template <typename Result>
  static std::decay_t<Result> read(const KavrelAdDataReading* ad,
                                   Result (KavrelAdDataReading::*getter)() const) noexcept {
    if (ad == nullptr) return {};
    try {
      return (ad->*getter)();
    } catch (...) {
      return {};
    }
  }
  template <typename Result>
  static std::decay_t<Result> read(const std::shared_ptr<const KavrelAdDataReading>& ad,
                                   Result (KavrelAdDataReading::*getter)() const) noexcept {
    return read(ad.get(), getter);
  }
};
