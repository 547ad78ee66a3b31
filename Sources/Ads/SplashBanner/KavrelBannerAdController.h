#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UI/Geometry.h"
#include "Platform/Web/Navigation.h"
#include "Platform/Web/WebViewConfiguration.h"
#include "Sources/Ads/Controller/KavrelAdLoadController.h"
#include "Sources/Core/Config/KavrelAppLifecycleHelper.h"

namespace kavrel::platform::dispatch {
class CancellableBlock;
}
namespace kavrel::platform::ui {
class GestureRecognizer;
class View;
class ViewController;
}  // namespace kavrel::platform::ui
namespace kavrel::platform::web {
class WebView;
}
class KavrelAdMeta;
class KavrelAppInfo;
class KavrelBannerAd;
class KavrelBannerAdListener;
class KavrelBannerAdSlot;
class KavrelBannerContainerView;
class KavrelBannerLifecycleToken;
class KavrelBannerTemplateCallbackAdapter;
class KavrelClickContext;
class KavrelClickManager;
class KavrelClickResult;
class KavrelComplianceDetailViewController;
class KavrelError;
class KavrelExposureDetector;
class KavrelTemplateEngine;
class KavrelTrackEngine;

enum KavrelBannerAdControllerState : int64_t {
  KavrelBannerAdControllerStateIdle = 0,
  KavrelBannerAdControllerStateLoading = 1,
  KavrelBannerAdControllerStateLoaded = 2,
  // The view has been in a window with this or an earlier ad; the refresh timer may run.
  KavrelBannerAdControllerStateShowing = 3,
  // A refresh load is in flight while the current ad stays on screen.
  KavrelBannerAdControllerStateRefreshing = 4,
  KavrelBannerAdControllerStateDestroyed = 5,
};

// The shortest time a tap on the banner makes a following page navigation count as the user's.
inline constexpr int64_t KavrelBannerTapNavigationWindowMs = 1000;

// Runs `block` at once on the main thread, else on the main queue, waiting for it.
void KavrelBannerRunOnMainSync(const std::function<void()>& block);

// The banner's controller: the shared load pipeline with the banner's states, and everything after it.
// The loaded ad is rendered into one container view (template for image ads, a web view for HTML ads, a
// code-built view otherwise) before `onAdLoaded`. Once the container is in a window the banner is
// SHOWING: exposure detection runs (impression and `onAdShow` once per ad) and the refresh timer counts
// the interval, after which a new ad is loaded and swapped into the same container while the old one
// stays; a failed refresh keeps the old ad (unless it expired: then the banner is destroyed). Taps on the
// container, the template's call-to-action and user navigations of the HTML page to the ad's click host
// go through the click pipeline. The app in the background and `pauseRefresh` stop the timer; the release
// of the host view controller's view destroys the banner.
//
// States: IDLE -load-> LOADING -> LOADED (or back to IDLE on failure); LOADED -in a window-> SHOWING;
// SHOWING -timer-> REFRESHING -> SHOWING (new ad, or the old one on failure); destroy from any state
// gives DESTROYED, final. `load` outside IDLE is ignored.
//
// Listener calls go to the main queue and carry the public ad (read when they run; none once the ad
// object is gone). `onAdDestroyed` is sent once, only for a banner destroyed while SHOWING or REFRESHING,
// and nothing follows it.
//
// Threads: `load`, `destroy`, the setters, pause/resume and the reads on any thread; rendering, teardown,
// taps, web-view and lifecycle calls run on the main thread (rendering and teardown block a caller on
// another thread until the main queue ran them). Fields shared across threads live under the load
// machine's lock; the view side is main-thread only. Blocks handed out hold the controller weakly; the
// app lifecycle helper holds it strongly while registered (from the first attach until destroy).
class KavrelBannerAdController : public KavrelAdLoadController,
                                 public KavrelAppLifecycleListener,
                                 public kavrel::platform::web::NavigationDelegate {
 public:
  using View = kavrel::platform::ui::View;
  using ComplianceDetailPresentationHandler =
      std::function<void(const std::shared_ptr<kavrel::platform::ui::ViewController>& presenter,
                         const std::shared_ptr<KavrelComplianceDetailViewController>& sheet)>;

  static std::shared_ptr<KavrelBannerAdController> create(std::shared_ptr<const KavrelBannerAdSlot> slot);
  explicit KavrelBannerAdController(std::shared_ptr<const KavrelBannerAdSlot> slot);
  ~KavrelBannerAdController() override;

  // --- publisher surface ---
  // Both stored weakly; ignored once DESTROYED.
  void setListener(const std::shared_ptr<KavrelBannerAdListener>& listener);
  void setAdWrapper(const std::shared_ptr<KavrelBannerAd>& adWrapper);
  void load();
  // The container; null before the first successful load, after a failed load and after destroy.
  std::shared_ptr<View> bannerView() const;
  bool isReady() const;    // LOADED or SHOWING
  bool isShowing() const;  // SHOWING or REFRESHING
  // Request, load, ad and slot ids of the ad on screen; no ecpm.
  std::shared_ptr<const KavrelAdMeta> adMeta() const;
  void pauseRefresh();
  void resumeRefresh();
  // Final: cancels the timers and the load or refresh in flight, empties the container (which stays in
  // the publisher's hierarchy, silent) and sends `onAdDestroyed` when the banner was on screen. A
  // repeated call does nothing.
  void destroy();

  // --- KavrelAppLifecycleListener ---
  void onForeground() override;
  void onBackground() override;

  // The refresh period in seconds for the ad on screen; 0 means no refresh. The slot must allow it and
  // the server must not veto it (its flag off, or an interval of 0 or less); otherwise the largest of the
  // slot's value, the server's and 15.
  int64_t calculateRefreshIntervalSec() const;
  // The slot's size in points, each side at least 1.
  kavrel::platform::ui::Size bannerPreferredSize() const;

  // --- rendering (main thread; see KavrelBannerAdControllerRendering.cpp) ---
  // Makes the content for `adData` and puts it into the container (made on first use). True when content
  // was attached; false for a null ad, after destroy, or when no content could be made (the container
  // then keeps what it showed).
  bool renderBannerViewWithAdData(const std::shared_ptr<const KavrelAdResponseData>& adData);
  // Removes every rendered object and drops the container (left empty and silent where it is).
  void clearRenderResources();

  // --- HTML policy helpers ---
  // 0 allow (the page's own host), 1 an ad click (the click host), 2 blocked (no network host, or
  // another host). Hosts compare exactly, lower-cased.
  static int64_t resolveHTMLNavigationActionForURLString(const std::string& url,
                                                         const std::optional<std::string>& sourceHost,
                                                         const std::optional<std::string>& clickHost);
  // The lower-cased host of an http or https URL with a host; else nothing.
  static std::optional<std::string> networkHostForURLString(const std::string& url);
  // An https URL with a host.
  static bool shouldEnableHTMLBridgeForURLString(const std::string& url);

  // --- web view delegate (main thread) ---
  void webViewDecidePolicyForNavigationAction(
      kavrel::platform::web::WebView& webView, const kavrel::platform::web::NavigationAction& action,
      kavrel::platform::web::NavigationActionDecisionHandler decisionHandler) override;
  void webViewDidFailNavigation(kavrel::platform::web::WebView& webView,
                                const kavrel::platform::web::Navigation& navigation,
                                const kavrel::platform::foundation::Error& error) override;
  void webViewDidFailProvisionalNavigation(kavrel::platform::web::WebView& webView,
                                           const kavrel::platform::web::Navigation& navigation,
                                           const kavrel::platform::foundation::Error& error) override;
  // A bridge message (through the proxy the content controller holds).
  void didReceiveScriptMessage(const kavrel::platform::web::ScriptMessage& message);

  // --- test entries (called by nothing in the library) ---
  void simulateBannerViewAttachedForTesting();
  void simulateBannerExposureSatisfiedForTesting();
  void simulateBannerClickForTesting();
  static void setComplianceDetailPresentationHandlerForTesting(ComplianceDetailPresentationHandler handler);
  static void resetComplianceDetailPresentationHandlerForTesting();
  std::shared_ptr<kavrel::platform::web::WebView> htmlWebViewForTesting() const { return htmlWebView_; }
  std::shared_ptr<KavrelTemplateEngine> templateEngineForTesting() const { return templateEngine_; }
  std::shared_ptr<View> renderedViewForTesting() const { return renderedView_; }
  std::shared_ptr<kavrel::platform::ui::GestureRecognizer> tapRecognizerForTesting() const;
  std::shared_ptr<KavrelTrackEngine> trackEngineForTesting() const;

 protected:
  std::string monitorAdType() const override;
  std::shared_ptr<KavrelAdLoadTask> requestAd(const std::shared_ptr<const KavrelSdkConfig>& config,
                                              const std::string& loadId, KavrelAdLoadListSuccessBlock success,
                                              KavrelAdLoadFailureBlock failure) override;
  void notifyLoaded(const KavrelAdLoadMachine::AdList& ads) override;
  void notifyLoadFailed(const std::shared_ptr<const KavrelError>& error) override;
  std::string destroyedWhileLoadingMessage() const override { return "Banner destroyed while loading"; }
  void loadStepLocked(KavrelAdLoadStep step) override;
  void didBeginLoad(const std::string& loadId) override;
  void didAcceptLoadSuccess(const KavrelAdLoadMachine::AdList& ads, const std::string& loadId) override;
  void didAcceptLoadFailure(const std::string& loadId) override;

 private:
  friend class KavrelBannerClickCallbackAdapter;
  friend class KavrelBannerClickOutcomeAdapter;
  friend class KavrelBannerTemplateCallbackAdapter;
  friend class KavrelBannerLifecycleToken;

  std::shared_ptr<KavrelBannerAdController> self();

  // Attach, exposure.
  void handleBannerViewAttached();
  void handleBannerViewDetached();
  void startExposureDetectionForView(const std::shared_ptr<View>& view);
  void detachExposureDetector();
  void handleExposureSatisfied();

  // Click.
  void handleBannerTap(kavrel::platform::ui::GestureRecognizer& recognizer);
  void handleAdClick();
  void notifyClickStartedForContext(const std::shared_ptr<const KavrelClickContext>& context);
  void notifyClickOutcomeWithContext(const std::shared_ptr<const KavrelClickContext>& context,
                                     const std::shared_ptr<const KavrelClickResult>& result);

  // Compliance.
  void handleComplianceInfoClick(const std::shared_ptr<const KavrelAppInfo>& appInfo,
                                 const std::string& elementType);
  void openComplianceURL(const std::string& url);
  void presentComplianceDetailWithAppInfo(const std::shared_ptr<const KavrelAppInfo>& appInfo);
  std::shared_ptr<kavrel::platform::ui::ViewController> bannerPresenterViewController() const;

  // Refresh.
  void startRefreshTimerIfNeeded();
  void cancelRefreshTimer();
  void refresh();
  void handleRefreshSuccess(const std::shared_ptr<const KavrelAdResponseData>& adData,
                            const std::string& loadId);
  void handleRefreshRenderFailureForLoadId(const std::string& loadId);
  void handleRefreshFailure(const std::shared_ptr<const KavrelError>& error, const std::string& loadId,
                            bool recoverFrequency);
  // Takes the refresh of `loadId` out of REFRESHING back to SHOWING; false when it is not the one.
  bool settleRefreshLocked(const std::string& loadId, std::shared_ptr<KavrelAdLoadTask>* task);
  void recomputePauseLocked();
  bool containerInWindow() const;

  // Host lifecycle.
  void bindHostLifecycleReleaseIfNeededForView(const std::shared_ptr<View>& view);
  void unbindHostLifecycleRelease();
  void destroyFromHostLifecycle();

  // Close routes: destroy of the public object (nothing when it is gone).
  void destroyAdWrapper();

  // Listener delivery: queued; the listener and the ad read when the block runs.
  void postToListener(
      const char* method,
      std::function<void(KavrelBannerAdListener&, const std::shared_ptr<KavrelBannerAd>&)> call);

  // Rendering (KavrelBannerAdControllerRendering.cpp).
  std::shared_ptr<KavrelBannerContainerView> ensureBannerContainerView();
  void ensureTapGestureOnContainer(const std::shared_ptr<View>& view);
  std::shared_ptr<View> renderedBannerContentViewWithAdData(
      const std::shared_ptr<const KavrelAdResponseData>& adData);
  std::shared_ptr<View> renderedTemplateBannerViewWithAdData(
      const std::shared_ptr<const KavrelAdResponseData>& adData);
  std::shared_ptr<View> renderedHTMLBannerViewWithAdData(
      const std::shared_ptr<const KavrelAdResponseData>& adData);
  std::shared_ptr<View> renderedCodeBuiltBannerViewWithAdData(
      const std::shared_ptr<const KavrelAdResponseData>& adData);
  void attachRenderedView(const std::shared_ptr<View>& content,
                          const std::shared_ptr<KavrelBannerContainerView>& container);
  void activatePendingBannerTemplateEngine();
  void destroyHTMLWebView();
  static void destroyHTMLWebView(const std::shared_ptr<kavrel::platform::web::WebView>& webView,
                                 bool bridgeInstalled);
  bool userActivatedNavigation(const kavrel::platform::web::NavigationAction& action) const;

  const std::shared_ptr<const KavrelBannerAdSlot> slot_;

  // Under the machine's lock.
  std::weak_ptr<KavrelBannerAdListener> listener_;
  std::weak_ptr<KavrelBannerAd> adWrapper_;
  bool manualRefreshPaused_ = false;
  bool appLifecycleRefreshPaused_ = false;
  bool refreshPaused_ = false;
  std::shared_ptr<KavrelTrackEngine> trackEngine_;
  std::shared_ptr<kavrel::platform::dispatch::CancellableBlock> refreshBlock_;
  std::optional<std::string> pendingRefreshLoadId_;
  std::optional<std::string> showStartedLoadId_;
  std::optional<std::string> showResultLoadId_;
  // Filled by the destroy step for the reports after it.
  bool showPendingAtDestroy_ = false;
  std::shared_ptr<KavrelBannerContainerView> container_;
  std::shared_ptr<KavrelClickManager> clickManager_;

  // Main thread only.
  std::shared_ptr<View> renderedView_;
  std::shared_ptr<kavrel::platform::web::WebView> htmlWebView_;
  std::optional<std::string> htmlSourceHost_;
  std::optional<std::string> htmlClickHost_;
  bool htmlBridgeInstalled_ = false;
  std::shared_ptr<KavrelTemplateEngine> templateEngine_;
  std::shared_ptr<KavrelTemplateEngine> pendingTemplateEngine_;
  std::shared_ptr<KavrelBannerTemplateCallbackAdapter> templateAdapter_;
  std::shared_ptr<KavrelBannerTemplateCallbackAdapter> pendingTemplateAdapter_;
  std::shared_ptr<kavrel::platform::ui::GestureRecognizer> tapRecognizer_;
  std::shared_ptr<KavrelExposureDetector> exposureDetector_;
  std::shared_ptr<KavrelComplianceDetailViewController> complianceDetailViewController_;
  std::weak_ptr<View> lifecycleHostView_;
  std::weak_ptr<KavrelBannerLifecycleToken> lifecycleToken_;
  // Monotonic time of the last ended tap on the container; nothing before one.
  std::optional<int64_t> lastBannerTapMonotonicMs_;
};
