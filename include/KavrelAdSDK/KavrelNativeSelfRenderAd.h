#pragma once

#include <KavrelAdSDK/KavrelAdMeta.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdData.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdListener.h>
#include <KavrelAdSDK/KavrelNativeSelfRenderAdSlot.h>

#include <memory>
#include <string>

class KavrelNativeSelfRenderAdController;

// A native self-render ad object: build a slot, create the object, set a listener and `load`. The loaded
// ads arrive as KavrelNativeSelfRenderAdData objects in `onAdLoaded`; show each in the default view or bind
// views of your own to it. One successful load per object (a new batch needs a new object). `destroy`
// destroys every ad data object it loaded, also those you still hold.
//
// Any thread. The listener is held weakly. A null slot makes an object whose loads fail.
class KavrelNativeSelfRenderAd {
 public:
  explicit KavrelNativeSelfRenderAd(std::shared_ptr<const KavrelNativeSelfRenderAdSlot> slot);
  ~KavrelNativeSelfRenderAd();
  KavrelNativeSelfRenderAd(const KavrelNativeSelfRenderAd&) = delete;
  KavrelNativeSelfRenderAd& operator=(const KavrelNativeSelfRenderAd&) = delete;

  void setListener(const std::shared_ptr<KavrelNativeSelfRenderAdListener>& listener);
  // Ignored (no callback) unless idle: while a load runs and after a successful one.
  void load();
  bool isLoading() const;
  const std::string& slotId() const;
  // Request, load, ad and slot ids and the ecpm of the first loaded ad.
  std::shared_ptr<const KavrelAdMeta> getAdMeta() const;
  void destroy();

 private:
  std::shared_ptr<KavrelNativeSelfRenderAdController> controller_;
};
