/*
 * Builds immutable ad metadata records and renders them as text. Each record holds optional
 * request, load, ad and slot ids and an optional eCPM. `create` is the only factory shown, and it
 * returns a shared pointer to a const object, so holders can share one record but never change it.
 */
#include <KavrelAdSDK/KavrelAdMeta.h>

#include "Platform/Foundation/Format.h"

KavrelAdMeta::KavrelAdMeta(std::optional<std::string> requestId, std::optional<std::string> loadId,
                           std::optional<std::string> adId, std::optional<std::string> slotId,
                           std::optional<double> ecpm)
    : requestId_(std::move(requestId)),
      loadId_(std::move(loadId)),
      adId_(std::move(adId)),
      slotId_(std::move(slotId)),
      ecpm_(ecpm) {}

std::shared_ptr<const KavrelAdMeta> KavrelAdMeta::create(std::optional<std::string> requestId,
                                                         std::optional<std::string> loadId,
                                                         std::optional<std::string> adId,
                                                         std::optional<std::string> slotId,
                                                         std::optional<double> ecpm) {
  // The object is created with `new` and wrapped by hand, and the pointer type is `const`, so
  // nothing reached through it can write to the fields.
  return std::shared_ptr<const KavrelAdMeta>(
      new KavrelAdMeta(std::move(requestId), std::move(loadId), std::move(adId), std::move(slotId), ecpm));
}

std::string KavrelAdMeta::description() const {
  // The fields print in declaration order, the four ids inside single quotes and ecpm bare; each
  // optional is handed straight to the "%@" specifier.
  return kavrel::platform::foundation::stringWithFormat(
      "AdMeta{requestId='%@', loadId='%@', adId='%@', slotId='%@', ecpm=%@}", requestId_, loadId_, adId_,
      slotId_, ecpm_);
}
