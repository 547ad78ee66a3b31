#include "Sources/Model/KavrelAdResponseParts.h"

#include <algorithm>

std::shared_ptr<const KavrelAdResponseTemplateInfo> KavrelAdResponseTemplateInfo::create(
    std::optional<std::string> templateNumber, std::optional<std::string> endcardTemplateId) {
  return std::shared_ptr<const KavrelAdResponseTemplateInfo>(
      new KavrelAdResponseTemplateInfo(std::move(templateNumber), std::move(endcardTemplateId)));
}

std::shared_ptr<const KavrelAdResponseCtaInfo> KavrelAdResponseCtaInfo::create(
    std::optional<std::string> ctaText) {
  return std::shared_ptr<const KavrelAdResponseCtaInfo>(new KavrelAdResponseCtaInfo(std::move(ctaText)));
}

std::shared_ptr<const KavrelAdResponseClickInfo> KavrelAdResponseClickInfo::create(Fields fields) {
  return std::shared_ptr<const KavrelAdResponseClickInfo>(new KavrelAdResponseClickInfo(std::move(fields)));
}

std::shared_ptr<const KavrelAdResponseRewardInfo> KavrelAdResponseRewardInfo::create(
    std::optional<std::string> rewardName, int64_t rewardAmount, std::optional<std::string> transId) {
  return std::shared_ptr<const KavrelAdResponseRewardInfo>(
      new KavrelAdResponseRewardInfo(std::move(rewardName), rewardAmount, std::move(transId)));
}

std::shared_ptr<const KavrelAdResponseAutoInteractionStage> KavrelAdResponseAutoInteractionStage::create(
    int64_t stage, int64_t weight, std::optional<int64_t> startMs, std::optional<int64_t> endMs,
    std::optional<int64_t> startProgress, std::optional<int64_t> endProgress) {
  return std::shared_ptr<const KavrelAdResponseAutoInteractionStage>(
      new KavrelAdResponseAutoInteractionStage(stage, weight, startMs, endMs, startProgress, endProgress));
}

std::shared_ptr<const KavrelAdResponseAutoInteractionInfo> KavrelAdResponseAutoInteractionInfo::create(
    bool enabled, int64_t rateBasisPoints, std::string sampleSalt, StageList stages) {
  std::erase(stages, nullptr);
  return std::shared_ptr<const KavrelAdResponseAutoInteractionInfo>(new KavrelAdResponseAutoInteractionInfo(
      enabled, std::clamp<int64_t>(rateBasisPoints, 0, 10000), std::move(sampleSalt), std::move(stages)));
}
