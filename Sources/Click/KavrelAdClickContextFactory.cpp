/*
 * Builds click contexts from ad data in two steps: readAdClickFields takes one snapshot of every
 * click-relevant value on the ad, turning empty strings into absent ones, and applyFields copies
 * that snapshot into a builder through its chained setters. contextFromAdResponse first sets the
 * ids, area and source given by the format, then the snapshot, then builds.
 * applyAdResponseFieldsToBuilder runs only the snapshot step on a builder the caller already
 * holds.
 */
#include "Sources/Click/KavrelAdClickContextFactory.h"

#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Model/KavrelAdDataReading.h"
#include "Sources/Model/KavrelAdResponseParts.h"
#include "Sources/Model/KavrelAppInfo.h"

namespace {

using OptString = std::optional<std::string>;

// What a click needs of an ad.
struct AdClickFields {
  OptString adId;
  OptString requestId;
  OptString clickUrl;
  OptString interactionType;
  OptString universalLink;
  OptString deepLinkUrl;
  OptString fallbackUrl;
  OptString packageName;
  OptString appStoreUrl;
  OptString appStoreId;
  OptString apkUrl;
  OptString iconUrl;
  OptString miniProgramAppId;
  OptString miniProgramPath;
  OptString miniProgramQuery;
  OptString miniProgramEnvVersion;
  // The app info is a shared pointer copied as read, with no empty check, and may be null.
  std::shared_ptr<const KavrelAppInfo> appInfo;
};

// An empty text counts as absent: the model keeps "" where the server sent nothing.
OptString nonEmpty(OptString value) {
  // Example: "" becomes nullopt, "abc" stays "abc", and nullopt passes through unchanged.
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The one place that reads ad data; a getter that throws reads as absent.
AdClickFields readAdClickFields(const KavrelAdDataReading& ad) {
  using R = KavrelAdDataReader;
  using Ad = KavrelAdDataReading;
  // Click info is read once and shared by the six reads below; when it reads as absent, each of
  // those fields stays absent.
  const auto clickInfo = R::read(&ad, &Ad::clickInfo);
  // Takes a pointer to a const getter of the click info that returns a const OptString&, so one
  // lambda serves every click-info field.
  auto fromClickInfo = [&clickInfo](const OptString& (KavrelAdResponseClickInfo::*getter)() const) {
    return clickInfo ? nonEmpty((clickInfo.get()->*getter)()) : OptString();
  };

  AdClickFields fields;
  fields.adId = nonEmpty(R::read(&ad, &Ad::adId));
  fields.requestId = nonEmpty(R::read(&ad, &Ad::requestId));
  fields.clickUrl = nonEmpty(R::read(&ad, &Ad::clickUrl));
  fields.interactionType = nonEmpty(R::read(&ad, &Ad::interactionType));
  fields.deepLinkUrl = nonEmpty(R::read(&ad, &Ad::deepLinkUrl));
  fields.fallbackUrl = nonEmpty(R::read(&ad, &Ad::fallbackUrl));
  fields.packageName = nonEmpty(R::read(&ad, &Ad::packageName));
  fields.appStoreUrl = nonEmpty(R::read(&ad, &Ad::appStoreUrl));
  fields.apkUrl = nonEmpty(R::read(&ad, &Ad::apkUrl));
  fields.iconUrl = nonEmpty(R::read(&ad, &Ad::iconUrl));
  // The universal link, App Store id and the four mini-program fields come only from the click
  // info, not from the ad reader's own getters.
  fields.universalLink = fromClickInfo(&KavrelAdResponseClickInfo::universalLink);
  fields.appStoreId = fromClickInfo(&KavrelAdResponseClickInfo::appStoreId);
  fields.miniProgramAppId = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramAppId);
  fields.miniProgramPath = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramPath);
  fields.miniProgramQuery = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramQuery);
  fields.miniProgramEnvVersion = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramEnvVersion);
  // Unlike the string fields, the app info goes through no nonEmpty step.
  fields.appInfo = R::read(&ad, &Ad::appInfo);
  return fields;
}

void applyFields(KavrelClickContextBuilder& builder, const AdClickFields& ad) {
  // Each setter returns the same builder, so the chain writes into `builder`. The interaction type
  // is converted by the builder itself rather than stored raw.
  builder.withClickUrl(ad.clickUrl)
      ->withInteractionType(ad.interactionType)
      ->withUniversalLink(ad.universalLink)
      ->withDeeplinkUrl(ad.deepLinkUrl)
      ->withFallbackUrl(ad.fallbackUrl)
      ->withPackageName(ad.packageName)
      ->withAppStoreUrl(ad.appStoreUrl)
      ->withAppStoreId(ad.appStoreId)
      ->withApkUrl(ad.apkUrl)
      ->withAppInfo(ad.appInfo)
      ->withAppIconUrl(ad.iconUrl)
      ->withMiniProgramAppId(ad.miniProgramAppId)
      ->withMiniProgramPath(ad.miniProgramPath)
      ->withMiniProgramQuery(ad.miniProgramQuery)
      ->withMiniProgramEnvVersion(ad.miniProgramEnvVersion);
}

}  // namespace

std::shared_ptr<const KavrelClickContext> KavrelAdClickContextFactory::contextFromAdResponse(
    const std::shared_ptr<const KavrelAdDataReading>& adData, const OptString& adType,
    const OptString& slotId, const OptString& loadId, const OptString& requestId, const OptString& clickArea,
    const OptString& clickSource) {
  // Stays empty for a null ad, so the ad id and the ad's request id below become nullopt and
  // applyFields is skipped.
  std::optional<AdClickFields> ad;
  if (adData) ad = readAdClickFields(*adData);
  auto builder = KavrelClickContextBuilder::create();
  builder->withAdId(ad ? ad->adId : std::nullopt)
      ->withSlotId(slotId)
      ->withAdType(adType)
      ->withLoadId(loadId)
      ->withRequestId(requestId ? requestId
                      : ad      ? ad->requestId
                                : std::nullopt)
      ->withClickArea(clickArea)
      ->withClickSource(clickSource);
  // applyFields sets none of the ids, area or source set above, so running it second overrides
  // nothing.
  if (ad) applyFields(*builder, *ad);
  return builder->build();
}

std::shared_ptr<KavrelClickContextBuilder> KavrelAdClickContextFactory::applyAdResponseFieldsToBuilder(
    const std::shared_ptr<KavrelClickContextBuilder>& builder,
    const std::shared_ptr<const KavrelAdDataReading>& adData) {
  // When either pointer is null, nothing is read and the builder comes back unchanged, possibly
  // null.
  if (builder && adData) applyFields(*builder, readAdClickFields(*adData));
  return builder;
}
