#pragma once

#include <KavrelAdSDK/KavrelDownloadListener.h>
#include <KavrelAdSDK/KavrelImage.h>
#include <KavrelAdSDK/KavrelNativeVideoListener.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KavrelAdResponseData;
class KavrelNativeAdDataAccess;
class KavrelNativeAdRendererCore;

// One loaded native ad, as the publisher receives it in `onAdLoaded`: the ad's fields, its video
// listener and video controls. The template and self-render formats hand out the subclasses
// KavrelNativeTemplateAdData and KavrelNativeSelfRenderAdData.
//
// The fields are read from the loaded ad at every call and may be read on any thread. The listeners and
// the destroyed flag are guarded by the object's lock. Video controls touch views: call them on the main
// thread. The publisher owns the object; the ad object that loaded it destroys it when it is destroyed.
// Releasing it without `destroy` also releases what it holds (views, timers, video). Only the library
// makes these objects.
class KavrelBaseNativeAdData : public std::enable_shared_from_this<KavrelBaseNativeAdData> {
 public:
  virtual ~KavrelBaseNativeAdData();
  KavrelBaseNativeAdData(const KavrelBaseNativeAdData&) = delete;
  KavrelBaseNativeAdData& operator=(const KavrelBaseNativeAdData&) = delete;

  // --- the ad (absent texts and URLs are "") ---
  std::string adId() const;
  std::optional<int64_t> ecpm() const;
  std::string title() const;
  std::string adDescription() const;
  std::string imageUrl() const;
  std::string iconUrl() const;
  std::vector<std::string> imageList() const;
  // The ad's call-to-action text ("立即安装" when the server sent none).
  std::string ctaText() const;
  std::string clickUrl() const;
  std::string source() const;
  std::string materialType() const;
  std::string videoUrl() const;
  int64_t videoWidth() const;
  int64_t videoHeight() const;
  std::string interactionType() const;
  std::string videoCoverUrl() const;
  bool isExpired() const;
  // Null when the ad has no image URL; else the URL with the ad's image size and MIME type.
  std::shared_ptr<const KavrelImage> image() const;
  // One per entry of the image list, without size.
  std::vector<std::shared_ptr<const KavrelImage>> images() const;
  // Null without an icon URL; else the URL with size 0 x 0.
  std::shared_ptr<const KavrelImage> icon() const;
  // "<class>{adId='…', title='…'}".
  std::string description() const;

  // --- listeners (held strongly until destroy) ---
  void setVideoListener(const std::shared_ptr<KavrelNativeVideoListener>& listener);
  std::shared_ptr<KavrelNativeVideoListener> videoListener() const;
  void setDownloadListener(const std::shared_ptr<KavrelDownloadListener>& listener);
  std::shared_ptr<KavrelDownloadListener> downloadListener() const;

  // --- video (main thread; nothing after destroy) ---
  void playVideo();
  void pauseVideo();
  void setVideoMuted(bool muted);
  // 0 after destroy; never negative.
  int64_t videoCurrentPositionMs() const;
  // The player's duration when known, else the ad's; 0 after destroy or when unknown.
  int64_t videoDurationMs() const;

  // Releases the ad's renderer, views and listeners; final. A second call does nothing.
  void destroy();
  bool isDestroyed() const;

 private:
  friend class KavrelNativeAdDataAccess;
  friend class KavrelNativeSelfRenderAdData;
  friend class KavrelNativeTemplateAdData;
  struct State;

  explicit KavrelBaseNativeAdData(std::shared_ptr<const KavrelAdResponseData> adData);
  virtual const char* className() const = 0;

  // The renderer the subclass holds (null after destroy); the video controls go to it.
  virtual std::shared_ptr<KavrelNativeAdRendererCore> rendererCore() const = 0;
  // The subclass's teardown; runs once, after `destroy` marked the object destroyed.
  virtual void onDestroy() {}
  // Runs `teardown` on the main thread: at once when called there, else queued.
  static void runOnMainThread(std::function<void()> teardown);

  // The loaded ad, for the library's renderers (through KavrelNativeAdDataAccess).
  const std::shared_ptr<const KavrelAdResponseData> adData_;
  const std::unique_ptr<State> state_;
};
