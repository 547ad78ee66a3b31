#pragma once

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdData.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdListener.h>
#include <KavrelAdSDK/KavrelNativeTemplateAdSlot.h>

#include <memory>
#include <string>

class KavrelNativeTemplateAdController;

// A native template ad object: build a slot, create the object, set a listener and `load`. The loaded
// ads arrive as KavrelNativeTemplateAdData objects in `onAdLoaded`; render each and place its view. One
// successful load per object (a new batch needs a new object). `destroy` destroys every ad data object
// it loaded, also those you still hold.
//
// Any thread. The listener is held weakly. A null slot makes an object whose loads fail.
class KavrelNativeTemplateAd {
 public:
  explicit KavrelNativeTemplateAd(std::shared_ptr<const KavrelNativeTemplateAdSlot> slot);
  ~KavrelNativeTemplateAd();
  KavrelNativeTemplateAd(const KavrelNativeTemplateAd&) = delete;
  KavrelNativeTemplateAd& operator=(const KavrelNativeTemplateAd&) = delete;

  void setListener(const std::shared_ptr<KavrelNativeTemplateAdListener>& listener);
  // Ignored (no callback) unless idle: while a load runs and after a successful one.
  void load();
  bool isLoading() const;
  const std::string& slotId() const;
  // Request, load, ad and slot ids and the ecpm of the first loaded ad.
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void destroy();

 private:
  std::shared_ptr<KavrelNativeTemplateAdController> controller_;
};
