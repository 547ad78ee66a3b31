#include "Sources/Click/KavrelAdClickContextFactory.h"

#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Model/KavrelAdResponseData.h"
#include "Sources/Model/KavrelAppInfo.h"

namespace {

using OptString = std::optional<std::string>;

// What a click needs of an ad. Each value is read on its own: a read that throws gives an absent value,
// and so does an empty text (the model keeps "" where the server sent nothing).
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
  std::shared_ptr<const KavrelAppInfo> appInfo;
};

template <typename Getter>
OptString readText(const Getter& getter) {
  try {
    OptString value = getter();
    if (value && !value->empty()) return value;
  } catch (...) {
  }
  return std::nullopt;
}

// The one place that reads ad data.
AdClickFields readAdClickFields(const KavrelAdResponseData& ad) {
  std::shared_ptr<const KavrelAdResponseClickInfo> clickInfo;
  try {
    clickInfo = ad.clickInfo();
  } catch (...) {
  }
  auto fromClickInfo = [&clickInfo](const OptString& (KavrelAdResponseClickInfo::*getter)() const) {
    return readText([&] { return clickInfo ? (clickInfo.get()->*getter)() : OptString(); });
  };

  AdClickFields fields;
  fields.adId = readText([&] { return ad.adId(); });
  fields.requestId = readText([&] { return ad.requestId(); });
  fields.clickUrl = readText([&] { return ad.clickUrl(); });
  fields.interactionType = readText([&] { return ad.interactionType(); });
  fields.deepLinkUrl = readText([&] { return ad.deepLinkUrl(); });
  fields.fallbackUrl = readText([&] { return ad.fallbackUrl(); });
  fields.packageName = readText([&] { return ad.packageName(); });
  fields.appStoreUrl = readText([&] { return ad.appStoreUrl(); });
  fields.apkUrl = readText([&] { return ad.apkUrl(); });
  fields.iconUrl = readText([&] { return ad.iconUrl(); });
  fields.universalLink = fromClickInfo(&KavrelAdResponseClickInfo::universalLink);
  fields.appStoreId = fromClickInfo(&KavrelAdResponseClickInfo::appStoreId);
  fields.miniProgramAppId = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramAppId);
  fields.miniProgramPath = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramPath);
  fields.miniProgramQuery = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramQuery);
  fields.miniProgramEnvVersion = fromClickInfo(&KavrelAdResponseClickInfo::miniProgramEnvVersion);
  try {
    fields.appInfo = ad.appInfo();
  } catch (...) {
  }
  return fields;
}

void applyFields(KavrelClickContextBuilder& builder, const AdClickFields& ad) {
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
    const std::shared_ptr<const KavrelAdResponseData>& adData, const OptString& adType,
    const OptString& slotId, const OptString& loadId, const OptString& requestId, const OptString& clickArea,
    const OptString& clickSource) {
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
  if (ad) applyFields(*builder, *ad);
  return builder->build();
}

std::shared_ptr<KavrelClickContextBuilder> KavrelAdClickContextFactory::applyAdResponseFieldsToBuilder(
    const std::shared_ptr<KavrelClickContextBuilder>& builder,
    const std::shared_ptr<const KavrelAdResponseData>& adData) {
  if (builder && adData) applyFields(*builder, readAdClickFields(*adData));
  return builder;
}
