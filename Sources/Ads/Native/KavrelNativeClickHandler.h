#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Sources/Ads/Native/KavrelNativeClickViewBindings.h"

class KavrelBaseNativeAdData;
class KavrelClickContext;
class KavrelClickManager;
class KavrelNativeClickHandler;

// Hears of the taps a KavrelNativeClickHandler accepted; both methods optional.
class KavrelNativeClickHandlerCallback {
 public:
  virtual ~KavrelNativeClickHandlerCallback() = default;
  virtual void nativeClickHandlerDidClickAd(KavrelNativeClickHandler& /*handler*/) {}
  virtual void nativeClickHandlerDidClickCreative(KavrelNativeClickHandler& /*handler*/) {}
};

// A stand-alone click binder for a native ad: makes a list of views clickable, turns a tap into a click
// context ("custom" for regular views, "cta" for creative views), routes it through the given click
// manager, fires the ad's click, click-success and click-fail tracking and tells the callback. It keeps
// the regular and the creative bindings as two independent sets. (The renderers bind their views
// themselves; this binder is offered on its own.)
//
// Main thread only; no lock. Holds each set's ad data, click manager and callback strongly and the views
// weakly; the adapters of a click in flight hold the handler weakly.
class KavrelNativeClickHandler : public std::enable_shared_from_this<KavrelNativeClickHandler> {
 public:
  using Views = KavrelNativeClickViewBindings::Views;

  static std::shared_ptr<KavrelNativeClickHandler> create();

  // Undoes both sets, then binds `views` as the regular set.
  void bindClickListeners(const Views& views, const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                          const std::shared_ptr<KavrelClickManager>& clickManager,
                          const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback);
  // Undoes the creative set only, then binds `views` as the creative set.
  void bindCreativeClickListeners(const Views& views, const std::shared_ptr<KavrelBaseNativeAdData>& adData,
                                  const std::shared_ptr<KavrelClickManager>& clickManager,
                                  const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback);
  void unbindAll();
  // Undo one set's bindings (restoring each view's user-interaction flag) and clear its ad, manager and
  // callback.
  void unbindRegularViews();
  void unbindCreativeViews();
  size_t boundViewCount() const { return regular_.bindings.count(); }
  size_t boundCreativeViewCount() const { return creative_.bindings.count(); }

  // A tap on a bound view of the set `creative` names. Without ad data or click manager only the callback
  // hears of it.
  void handleTapFromCreative(bool creative);
  // The context of a tap: ad id, ad type "native", the ad's click fields, the area and source "user".
  std::shared_ptr<const KavrelClickContext> clickContextForAdData(
      const std::shared_ptr<KavrelBaseNativeAdData>& adData, bool creative) const;

  // Tracking, each through a new track engine ("native_self_render", no slot or load id).
  static void reportClickTrackingForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  static void reportClickSuccessTrackingForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);
  static void reportClickFailTrackingForAdData(const std::shared_ptr<KavrelBaseNativeAdData>& adData);

  KavrelNativeClickHandler() = default;

 private:
  friend class KavrelNativeClickForwardCallback;
  struct Set {
    KavrelNativeClickViewBindings bindings;
    std::shared_ptr<KavrelBaseNativeAdData> adData;
    std::shared_ptr<KavrelClickManager> clickManager;
    std::shared_ptr<KavrelNativeClickHandlerCallback> callback;
  };
  void bindSet(Set& set, const Views& views, bool creative,
               const std::shared_ptr<KavrelBaseNativeAdData>& adData,
               const std::shared_ptr<KavrelClickManager>& clickManager,
               const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback);
  static void unbindSet(Set& set);
  void notifyCallback(const std::shared_ptr<KavrelNativeClickHandlerCallback>& callback, bool creative);

  Set regular_;
  Set creative_;
};
