#pragma once

// A download listener a publisher may attach to a native ad (KavrelBaseNativeAdData::setDownloadListener).
// The ad data keeps it until it is destroyed and calls none of its operations: it has none yet.
class KavrelDownloadListener {
 public:
  virtual ~KavrelDownloadListener() = default;
};
