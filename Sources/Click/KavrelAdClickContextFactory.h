#pragma once

#include <memory>
#include <optional>
#include <string>

class KavrelAdDataReading;
class KavrelClickContext;
class KavrelClickContextBuilder;

// Turns a tap on a loaded ad (or any object carrying one) into a click context: the ids given by the format,
// the click area and source, and every click target the ad carries. An ad field that is empty, or whose read
// fails, counts as absent.
//
// Class methods only; any thread (the formats call it on the main thread).
class KavrelAdClickContextFactory {
 public:
  KavrelAdClickContextFactory() = delete;

  // A built context. The request id is `requestId` when given (also ""), else the ad's own; the area and
  // source are normalised by the builder; the timestamp is the build time. A null ad gives a context
  // with the ids, area and source only.
  static std::shared_ptr<const KavrelClickContext> contextFromAdResponse(
      const std::shared_ptr<const KavrelAdDataReading>& adData, const std::optional<std::string>& adType,
      const std::optional<std::string>& slotId, const std::optional<std::string>& loadId,
      const std::optional<std::string>& requestId, const std::optional<std::string>& clickArea,
      const std::optional<std::string>& clickSource);

  // Copies the ad's click fields into `builder` through its setters (click URL, interaction type,
  // universal link, deep link, fallback URL, package name, App Store URL and id, download URL, app info,
  // icon URL, the four mini-program fields) and returns the same builder. Does nothing when either is
  // null.
  static std::shared_ptr<KavrelClickContextBuilder> applyAdResponseFieldsToBuilder(
      const std::shared_ptr<KavrelClickContextBuilder>& builder,
      const std::shared_ptr<const KavrelAdDataReading>& adData);
};
