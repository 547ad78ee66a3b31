/*
 * Builds each response part inside a local subclass handed to std::make_shared, so outside code
 * gets a shared_ptr to const and cannot construct or copy a part itself. Arguments are taken by
 * value and moved down into the const members. Only the automatic-interaction factory changes its
 * input: it drops null stages and bounds the rate before storing.
 */
#include "Sources/Model/KavrelAdResponseParts.h"

#include <algorithm>

std::shared_ptr<const KavrelAdResponseTemplateInfo> KavrelAdResponseTemplateInfo::create(
    std::optional<std::string> templateNumber, std::optional<std::string> endcardTemplateId) {
  // The object and its reference count in one allocation: an answer builds dozens of these per ad.
  // The local class may call the private constructor.
  struct Shared : KavrelAdResponseTemplateInfo {
    explicit Shared(std::optional<std::string>&& number, std::optional<std::string>&& endcard)
        : KavrelAdResponseTemplateInfo(std::move(number), std::move(endcard)) {}
  };
  return std::make_shared<Shared>(std::move(templateNumber), std::move(endcardTemplateId));
}

std::shared_ptr<const KavrelAdResponseCtaInfo> KavrelAdResponseCtaInfo::create(
    std::optional<std::string> ctaText) {
  struct Shared : KavrelAdResponseCtaInfo {
    explicit Shared(std::optional<std::string>&& text) : KavrelAdResponseCtaInfo(std::move(text)) {}
  };
  return std::make_shared<Shared>(std::move(ctaText));
}

// The struct of thirteen strings is moved whole into the const member, so create copies none of
// them again.
std::shared_ptr<const KavrelAdResponseClickInfo> KavrelAdResponseClickInfo::create(Fields fields) {
  struct Shared : KavrelAdResponseClickInfo {
    explicit Shared(Fields&& f) : KavrelAdResponseClickInfo(std::move(f)) {}
  };
  return std::make_shared<Shared>(std::move(fields));
}

std::shared_ptr<const KavrelAdResponseRewardInfo> KavrelAdResponseRewardInfo::create(
    std::optional<std::string> rewardName, int64_t rewardAmount, std::optional<std::string> transId) {
  struct Shared : KavrelAdResponseRewardInfo {
    // The amount is passed on unchecked, so zero or negative values are stored as given.
    explicit Shared(std::optional<std::string>&& name, int64_t amount, std::optional<std::string>&& trans)
        : KavrelAdResponseRewardInfo(std::move(name), amount, std::move(trans)) {}
  };
  return std::make_shared<Shared>(std::move(rewardName), rewardAmount, std::move(transId));
}

std::shared_ptr<const KavrelAdResponseAutoInteractionStage> KavrelAdResponseAutoInteractionStage::create(
    int64_t stage, int64_t weight, std::optional<int64_t> startMs, std::optional<int64_t> endMs,
    std::optional<int64_t> startProgress, std::optional<int64_t> endProgress) {
  struct Shared : KavrelAdResponseAutoInteractionStage {
    explicit Shared(int64_t stage, int64_t weight, std::optional<int64_t> startMs,
                    std::optional<int64_t> endMs, std::optional<int64_t> startProgress,
                    std::optional<int64_t> endProgress)
        : KavrelAdResponseAutoInteractionStage(stage, weight, startMs, endMs, startProgress, endProgress) {}
  };
  return std::make_shared<Shared>(stage, weight, startMs, endMs, startProgress, endProgress);
}

std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> KavrelAdResponseAutoInteractionInfo::create(
    bool enabled, int64_t rateBasisPoints, std::string sampleSalt, StageList stages) {
  // Keeps the stages in the order given; for example three stages with a null middle one leave a
  // list of two, so readers of stages() can dereference every entry.
  std::erase(stages, nullptr);
  struct Shared : KavrelAdResponseAutoInteractionInfo {
    explicit Shared(bool enabled, int64_t rate, std::string&& salt, StageList&& stages)
        : KavrelAdResponseAutoInteractionInfo(enabled, rate, std::move(salt), std::move(stages)) {}
  };
  // Bounds the rate before construction, for example 12500 is stored as 10000 and -3 as 0; an
  // empty salt is stored unchanged.
  return std::make_shared<Shared>(enabled, std::clamp<int64_t>(rateBasisPoints, 0, 10000),
                                  std::move(sampleSalt), std::move(stages));
}
