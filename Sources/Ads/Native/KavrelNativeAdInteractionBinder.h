#pragma once

#include <memory>
#include <optional>
#include <string>

class KavrelBaseNativeAdData;
class KavrelClickContext;
class KavrelNativeAdLoadMetadata;
class KavrelTrackEngine;

// The tracking helper of one native renderer: owns the track engine of the bound ad data, reports
// impressions and clicks to it, reports show start and show success to the monitor once per load id,
// and builds the click context of a tap. The ad type, slot id and load id come from the metadata the
// controller recorded for the ad data (KavrelNativeAdMetadataStore); without one the fallback ad type is
// used and no ids.
//
// Main thread only; no lock. Holds the bound ad data weakly (the ad data owns the renderer that owns this
// binder) and its track engine strongly.
class KavrelNativeAdInteractionBinder {
 public:
  explicit KavrelNativeAdInteractionBinder(std::string fallbackAdType);

  // Makes `adData` the bound one with a new track engine, unless it already is (and has an engine).
  void bindAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  void reportImpressionForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  void reportClickForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& source);
  void reportClickSuccessForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                   const std::string& source);
  void reportClickFailForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                const std::string& source);
  // Once per recorded load id (every call when there is none).
  void reportShowStartForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  void reportShowSuccessForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  // A click context for the ad type "native" with the recorded ids, the ad's request id, `area` and
  // `source`. Never null.
  std::shared_ptr<const KavrelClickContext> buildClickContextForAdData(
      const std::shared_ptr<KavrelBaseNativeAdData>& adData, const std::string& area,
      const std::string& source);

  // The metadata's ad type, else the fallback.
  std::string resolveAdTypeForMetadata(
      const std::shared_ptr<const KavrelNativeAdLoadMetadata>& metadata) const;
  const std::string& fallbackAdType() const { return fallbackAdType_; }
  const std::shared_ptr<KavrelTrackEngine>& trackEngine() const { return trackEngine_; }

 private:
  const std::string fallbackAdType_;
  std::weak_ptr<KavrelBaseNativeAdData> boundAdData_;
  std::shared_ptr<KavrelTrackEngine> trackEngine_;
  std::optional<std::string> showStartedLoadId_;
  std::optional<std::string> showResultLoadId_;
};
