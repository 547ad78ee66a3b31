/*
 * Six immutable classes, each reachable only through a static create that returns a shared_ptr to
 * const, with copy construction and assignment deleted. Every field is const and set once in a
 * private constructor, so an instance never changes after create returns. The
 * automatic-interaction info owns a list of stage objects; the other classes hold only strings and
 * integers. The click information keeps six target strings non-optional and uses empty strings
 * where nothing was sent.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The smaller parts of KavrelAdResponseData: template, call-to-action, click target, reward and
// automatic-interaction information. Each is immutable (any thread) and its `copy()` returns the same
// object; each `create` stores what it is given and never fails.

// The templates one ad asks for.
class KavrelAdResponseTemplateInfo : public std::enable_shared_from_this<KavrelAdResponseTemplateInfo> {
 public:
  // Both ids are stored exactly as given, including empty strings; nothing checks that they name a
  // known template.
  static std::shared_ptr<const KavrelAdResponseTemplateInfo> create(
      std::optional<std::string> templateNumber, std::optional<std::string> endcardTemplateId);
  // Copying is deleted so that the shared_ptr built by create is the only owner, which copy()
  // depends on: shared_from_this works only on an object already owned by a shared_ptr.
  KavrelAdResponseTemplateInfo(const KavrelAdResponseTemplateInfo&) = delete;
  KavrelAdResponseTemplateInfo& operator=(const KavrelAdResponseTemplateInfo&) = delete;

  // For example "10010".
  const std::optional<std::string>& templateNumber() const { return templateNumber_; }
  const std::optional<std::string>& endcardTemplateId() const { return endcardTemplateId_; }
  // Returns a new owner of this same object, not a duplicate, so it costs only a reference-count
  // increment.
  std::shared_ptr<const KavrelAdResponseTemplateInfo> copy() const { return shared_from_this(); }

 private:
  // Private so that instances exist only inside the shared_ptr made by create; a stack instance
  // would make copy() throw std::bad_weak_ptr.
  KavrelAdResponseTemplateInfo(std::optional<std::string>&& templateNumber,
                               std::optional<std::string>&& endcardTemplateId)
      : templateNumber_(std::move(templateNumber)), endcardTemplateId_(std::move(endcardTemplateId)) {}
  const std::optional<std::string> templateNumber_;
  const std::optional<std::string> endcardTemplateId_;
};

// The call-to-action text as sent (the data object supplies the default).
class KavrelAdResponseCtaInfo : public std::enable_shared_from_this<KavrelAdResponseCtaInfo> {
 public:
  static std::shared_ptr<const KavrelAdResponseCtaInfo> create(std::optional<std::string> ctaText);
  KavrelAdResponseCtaInfo(const KavrelAdResponseCtaInfo&) = delete;
  KavrelAdResponseCtaInfo& operator=(const KavrelAdResponseCtaInfo&) = delete;

  // An empty string is returned as sent and is not treated as absent here.
  const std::optional<std::string>& ctaText() const { return ctaText_; }
  std::shared_ptr<const KavrelAdResponseCtaInfo> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseCtaInfo(std::optional<std::string>&& ctaText) : ctaText_(std::move(ctaText)) {}
  const std::optional<std::string> ctaText_;
};

// Where a click on the ad leads; interpreted by the click pipeline.
class KavrelAdResponseClickInfo : public std::enable_shared_from_this<KavrelAdResponseClickInfo> {
 public:
  // Every stored field, in order. The first six are never absent ("" stands for "not sent").
  struct Fields {
    // Not checked against the listed kinds; an unrecognised or empty value is stored unchanged.
    std::string
        clickType;  // "browser", "webview", "deeplink", "app_store", "apk_download", "wechat_mini_program"
    std::string clickUrl;  // landing URL
    std::string deepLinkUrl;
    std::string packageName;  // package or bundle name of the advertised app
    std::string appStoreUrl;
    std::string downloadUrl;
    std::optional<std::string> universalLink;
    std::optional<std::string> appStoreId;
    std::optional<std::string> fallbackUrl;  // used when the primary target fails
    std::optional<std::string> miniProgramAppId;
    std::optional<std::string> miniProgramPath;
    std::optional<std::string> miniProgramQuery;
    std::optional<std::string> miniProgramEnvVersion;
  };

  // Taking the struct by value lets a caller move a filled Fields in; no field is checked or
  // normalised.
  static std::shared_ptr<const KavrelAdResponseClickInfo> create(Fields fields);
  KavrelAdResponseClickInfo(const KavrelAdResponseClickInfo&) = delete;
  KavrelAdResponseClickInfo& operator=(const KavrelAdResponseClickInfo&) = delete;

  // Each accessor returns a reference into the const fields_, valid for as long as some shared_ptr
  // keeps this object alive.
  const std::string& clickType() const { return fields_.clickType; }
  const std::string& clickUrl() const { return fields_.clickUrl; }
  const std::string& deepLinkUrl() const { return fields_.deepLinkUrl; }
  const std::string& packageName() const { return fields_.packageName; }
  const std::string& appStoreUrl() const { return fields_.appStoreUrl; }
  const std::string& downloadUrl() const { return fields_.downloadUrl; }
  const std::optional<std::string>& universalLink() const { return fields_.universalLink; }
  const std::optional<std::string>& appStoreId() const { return fields_.appStoreId; }
  const std::optional<std::string>& fallbackUrl() const { return fields_.fallbackUrl; }
  const std::optional<std::string>& miniProgramAppId() const { return fields_.miniProgramAppId; }
  const std::optional<std::string>& miniProgramPath() const { return fields_.miniProgramPath; }
  const std::optional<std::string>& miniProgramQuery() const { return fields_.miniProgramQuery; }
  const std::optional<std::string>& miniProgramEnvVersion() const { return fields_.miniProgramEnvVersion; }
  std::shared_ptr<const KavrelAdResponseClickInfo> copy() const { return shared_from_this(); }

 private:
  explicit KavrelAdResponseClickInfo(Fields&& fields) : fields_(std::move(fields)) {}
  const Fields fields_;
};

// The reward of a reward-video ad.
class KavrelAdResponseRewardInfo : public std::enable_shared_from_this<KavrelAdResponseRewardInfo> {
 public:
  static std::shared_ptr<const KavrelAdResponseRewardInfo> create(std::optional<std::string> rewardName,
                                                                  int64_t rewardAmount,
                                                                  std::optional<std::string> transId);
  KavrelAdResponseRewardInfo(const KavrelAdResponseRewardInfo&) = delete;
  KavrelAdResponseRewardInfo& operator=(const KavrelAdResponseRewardInfo&) = delete;

  const std::optional<std::string>& rewardName() const { return rewardName_; }
  // Returned as stored; create applies no bound.
  int64_t rewardAmount() const { return rewardAmount_; }
  // The reward transaction id.
  const std::optional<std::string>& transId() const { return transId_; }
  std::shared_ptr<const KavrelAdResponseRewardInfo> copy() const { return shared_from_this(); }

 private:
  KavrelAdResponseRewardInfo(std::optional<std::string>&& rewardName, int64_t rewardAmount,
                             std::optional<std::string>&& transId)
      : rewardName_(std::move(rewardName)), rewardAmount_(rewardAmount), transId_(std::move(transId)) {}
  const std::optional<std::string> rewardName_;
  const int64_t rewardAmount_;
  const std::optional<std::string> transId_;
};

// One stage of automatic interaction. Built for every ad and carried; no code reads it yet.
class KavrelAdResponseAutoInteractionStage
    : public std::enable_shared_from_this<KavrelAdResponseAutoInteractionStage> {
 public:
  // `stage`: 0 unspecified, 1 after viewable, 2 video progress, 3 end card, 4 splash countdown.
  static std::shared_ptr<const KavrelAdResponseAutoInteractionStage> create(
      int64_t stage, int64_t weight, std::optional<int64_t> startMs, std::optional<int64_t> endMs,
      std::optional<int64_t> startProgress, std::optional<int64_t> endProgress);
  KavrelAdResponseAutoInteractionStage(const KavrelAdResponseAutoInteractionStage&) = delete;
  KavrelAdResponseAutoInteractionStage& operator=(const KavrelAdResponseAutoInteractionStage&) = delete;

  // Returned as given; a number outside the listed kinds is kept as is.
  int64_t stage() const { return stage_; }
  int64_t weight() const { return weight_; }
  // Absent means no bound was given, which differs from an explicit 0.
  const std::optional<int64_t>& startMs() const { return startMs_; }
  const std::optional<int64_t>& endMs() const { return endMs_; }
  const std::optional<int64_t>& startProgress() const { return startProgress_; }
  const std::optional<int64_t>& endProgress() const { return endProgress_; }
  std::shared_ptr<const KavrelAdResponseAutoInteractionStage> copy() const { return shared_from_this(); }

 private:
  KavrelAdResponseAutoInteractionStage(int64_t stage, int64_t weight, std::optional<int64_t> startMs,
                                       std::optional<int64_t> endMs, std::optional<int64_t> startProgress,
                                       std::optional<int64_t> endProgress)
      : stage_(stage),
        weight_(weight),
        startMs_(startMs),
        endMs_(endMs),
        startProgress_(startProgress),
        endProgress_(endProgress) {}
  const int64_t stage_;
  const int64_t weight_;
  const std::optional<int64_t> startMs_;
  const std::optional<int64_t> endMs_;
  const std::optional<int64_t> startProgress_;
  const std::optional<int64_t> endProgress_;
};

// Automatic-interaction settings of one ad. Built for every ad and carried; no code reads it yet.
class KavrelAdResponseAutoInteractionInfo
    : public std::enable_shared_from_this<KavrelAdResponseAutoInteractionInfo> {
 public:
  using StageList = std::vector<std::shared_ptr<const KavrelAdResponseAutoInteractionStage>>;

  // `rateBasisPoints` is clamped to 0..10000; null stages are dropped.
  static std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> create(bool enabled,
                                                                           int64_t rateBasisPoints,
                                                                           std::string sampleSalt,
                                                                           StageList stages);
  KavrelAdResponseAutoInteractionInfo(const KavrelAdResponseAutoInteractionInfo&) = delete;
  KavrelAdResponseAutoInteractionInfo& operator=(const KavrelAdResponseAutoInteractionInfo&) = delete;

  bool isEnabled() const { return enabled_; }
  // Stays within 0..10000 because create clamps it; the private constructor does not clamp on its
  // own.
  int64_t rateBasisPoints() const { return rateBasisPoints_; }
  const std::string& sampleSalt() const { return sampleSalt_; }
  // Holds no null entries, since create erases them, in the order passed in.
  const StageList& stages() const { return stages_; }
  std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> copy() const { return shared_from_this(); }

 private:
  // Takes the salt and stage list by rvalue so the vector filtered in create is moved in, not
  // copied.
  KavrelAdResponseAutoInteractionInfo(bool enabled, int64_t rateBasisPoints, std::string&& sampleSalt,
                                      StageList&& stages)
      : enabled_(enabled),
        rateBasisPoints_(rateBasisPoints),
        sampleSalt_(std::move(sampleSalt)),
        stages_(std::move(stages)) {}
  const bool enabled_;
  const int64_t rateBasisPoints_;
  const std::string sampleSalt_;
  const StageList stages_;
};
