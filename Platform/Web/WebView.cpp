/*
 * Runs the main-frame navigation of a headless web view: a navigation waits in `deciding_` for its
 * first policy answer, moves to `provisional_` while it is fetched and its redirects are followed,
 * and ends in `history_` on commit or in a provisional failure. Each waiting point takes a fresh
 * token from `nextStep_`, and every policy answer and load result comes back as a main-queue task
 * carrying its token; a task whose token no longer matches is dropped. That is how a newer
 * navigation, `stopLoading` or the view's destruction make older callbacks harmless. Control runs
 * begin → askPolicy → decided → fetch → loaded, then either followRedirect (back to askPolicy) or
 * commit.
 */
#include "Platform/Web/WebView.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/PlatformLog.h"
#include "Platform/Foundation/Strings.h"
#include "Platform/Foundation/URLComponents.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/Web/URLResolution.h"
#include "Platform/Web/WebPageLoader.h"

namespace kavrel::platform::web {
namespace {

// WebKit's limit on server redirects within one navigation.
constexpr int kMaxRedirects = 20;

// Shared by every web view in the process, so navigation ids stay distinct across views; the
// pre-increment in `begin` makes the first id 1.
std::atomic<uint64_t> gNextNavigationId{0};

// The error for a navigation ended by a denied redirect, by a newer navigation or by
// `stopLoading`; it carries the failing URL.
foundation::Error cancelledError(const std::string& url) {
  return foundation::Error{foundation::kURLErrorDomain,
                           foundation::kURLErrorCancelled,
                           "cancelled",
                           {{"NSErrorFailingURLStringKey", url}}};
}

// Compares the parsed scheme case-insensitively, so "ABOUT:blank" matches "about"; `scheme` must
// be given in lowercase, and an unparsable URL or one without a scheme gives false.
bool hasScheme(const std::string& url, std::string_view scheme) {
  auto components = foundation::URLComponents::parse(url);
  return components && components->scheme() && foundation::lowercasedPosix(*components->scheme()) == scheme;
}

// Appends `text` with each run of ASCII white space turned into one space. The space is written
// only before the next visible character, so trailing space never appears and leading space is
// dropped while `out` is empty: "  a \n b  " gives "a b".
void collapseInto(std::string& out, std::string_view text) {
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
}

// The text of the first <title> element: white space collapsed and trimmed, the common entities decoded.
std::string pageTitle(const std::string& document) {
  std::string lower = document;  // ASCII only, so offsets stay those of `document`
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Finds the first opening tag in the lowercased copy, then the `>` that ends it, so attributes
  // are skipped; any missing piece gives "".
  auto open = lower.find("<title");
  if (open == std::string::npos) return "";
  open = lower.find('>', open);
  if (open == std::string::npos) return "";
  const auto close = lower.find("</title", open);
  if (close == std::string::npos) return "";
  std::string collapsed;
  // Takes the raw text from the original-case document and decodes entities only after collapsing:
  // "<TITLE> A &amp;\n B </TITLE>" gives "A & B".
  collapseInto(collapsed, std::string_view(document).substr(open + 1, close - open - 1));
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}};
  std::string out;
  // One left-to-right pass in which decoded characters are never looked at again, so "&amp;lt;"
  // becomes "&lt;" and not "<"; entities not in the table, such as "&nbsp;", are copied unchanged.
  for (size_t i = 0; i < collapsed.size();) {
    bool replaced = false;
    if (collapsed[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (std::string_view(collapsed).substr(i).starts_with(entity)) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += collapsed[i++];
  }
  return out;
}

}  // namespace

// One navigation's state from `begin` until it commits or fails. `html` is set for an HTML string
// (also when going back to one), `historyIndex` only by `goBack`, and `redirects` counts the hops
// followed so far.
struct WebView::Provisional {
  std::shared_ptr<Navigation> navigation;
  net::URLRequest request;
  NavigationType type = NavigationType::Other;
  std::optional<std::string> html;
  std::optional<size_t> historyIndex;
  int redirects = 0;
  // The token of the step the navigation waits for (a policy decision or a load); answers carrying
  // another are stale.
  uint64_t step = 0;
  // The loader's abandon function for the fetch in flight; `loaded` clears it, so it is only
  // called while a load is outstanding.
  std::function<void()> cancelLoad;
};

// The decision handler's state: decides once; dropped undecided, it cancels.
class WebView::PolicyCheck {
 public:
  // Holds the view weakly, so a decision the delegate keeps pending does not keep the web view
  // alive.
  PolicyCheck(std::weak_ptr<WebView> view, std::function<void(WebView&, NavigationActionPolicy)> then)
      : view_(std::move(view)), then_(std::move(then)) {}
  // The check lives as long as any copy of the delegate's decision handler; when the last copy
  // goes without a call, a Cancel is posted so the navigation does not wait forever.
  ~PolicyCheck() {
    if (!decided_.exchange(true)) {
      foundation::platformLog(5, "Web", "navigation decision handler dropped without a call; cancelling");
      post(NavigationActionPolicy::Cancel);
    }
  }
  PolicyCheck(const PolicyCheck&) = delete;
  PolicyCheck& operator=(const PolicyCheck&) = delete;

  // The atomic exchange lets exactly one of `decide` or the destructor act, even when called from
  // different threads.
  void decide(NavigationActionPolicy policy) {
    if (decided_.exchange(true)) {
      foundation::platformLog(5, "Web", "navigation decision handler called more than once; ignored");
      return;
    }
    post(policy);
  }

 private:
  // The navigation goes on in a task of its own, so a decision made inside the delegate call never
  // re-enters the web view.
  void post(NavigationActionPolicy policy) {
    dispatch::MainQueue::shared().async([view = view_, then = then_, policy] {
      if (auto self = view.lock()) then(*self, policy);
    });
  }

  std::weak_ptr<WebView> view_;
  std::function<void(WebView&, NavigationActionPolicy)> then_;
  std::atomic<bool> decided_{false};
};

// A configuration passed in with a null controller or store gets a new controller or the default
// store. The loader comes from the factory installed at this moment and is kept for the view's
// life; the scroll view spans the bounds and resizes with the view.
std::shared_ptr<WebView> WebView::create(ui::Rect frame, WebViewConfiguration configuration) {
  auto view = std::make_shared<WebView>();
  view->setFrame(frame);
  view->configuration_ = std::move(configuration);
  if (!view->configuration_.userContentController) {
    view->configuration_.userContentController = UserContentController::create();
  }
  if (!view->configuration_.websiteDataStore) {
    view->configuration_.websiteDataStore = WebsiteDataStore::defaultDataStore();
  }
  view->loader_ = createWebPageLoader();
  view->scrollView_ = ui::ScrollView::create({{0, 0}, frame.size});
  view->scrollView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  view->addSubview(view->scrollView_);
  return view;
}

// Only the fetch is abandoned here; result tasks already queued find the weak pointer expired and
// do nothing.
WebView::~WebView() {
  if (provisional_ && provisional_->cancelLoad) provisional_->cancelLoad();
}

// Requires the view to be owned by a shared_ptr (as `create` does); otherwise `shared_from_this`
// throws.
std::weak_ptr<WebView> WebView::weakSelf() { return std::static_pointer_cast<WebView>(shared_from_this()); }

std::shared_ptr<Navigation> WebView::load(const net::URLRequest& request) {
  return begin(NavigationAction{request, NavigationType::Other, FrameInfo{}, false}, std::nullopt,
               std::nullopt, {});
}

std::shared_ptr<Navigation> WebView::loadHTMLString(const std::string& html,
                                                    const std::optional<std::string>& baseURL) {
  // An empty base URL counts as none.
  net::URLRequest request(baseURL && !baseURL->empty() ? *baseURL : "about:blank");
  return begin(NavigationAction{request, NavigationType::Other, FrameInfo{}, false}, html, std::nullopt, {});
}

std::shared_ptr<Navigation> WebView::goBack() {
  if (!canGoBack()) return nullptr;
  // Passing the entry's index makes `commit` overwrite that entry instead of cutting off the
  // forward list.
  const size_t index = current_ - 1;
  const HistoryItem& item = history_[index];
  return begin(NavigationAction{net::URLRequest(item.url), NavigationType::BackForward, FrameInfo{}, false},
               item.html, index, {});
}

void WebView::stopLoading() {
  // The navigation still waiting for its decision is dropped without a delegate call; its queued
  // policy task then finds its step no longer awaited.
  deciding_.reset();
  abandonProvisional();
}

std::optional<std::string> WebView::url() const {
  // The provisional request's URL is updated on each redirect hop.
  if (provisional_) return provisional_->request.url;
  if (history_.empty()) return std::nullopt;
  return history_[current_].url;
}

std::string WebView::title() const { return history_.empty() ? "" : pageTitle(history_[current_].document); }

std::string WebView::documentHTML() const { return history_.empty() ? "" : history_[current_].document; }

void WebView::simulateNavigationAction(const NavigationAction& action,
                                       std::function<void(NavigationActionPolicy)> decided) {
  // Only main-frame actions start a navigation; the caller's `decided` hears the policy before the
  // navigation goes on.
  if (action.targetFrame && action.targetFrame->isMainFrame) {
    begin(action, std::nullopt, std::nullopt, std::move(decided));
    return;
  }
  // Sub-frames and new windows are not loaded here: the delegate is asked, and that is all.
  askPolicy(action, 0, [decided = std::move(decided)](WebView&, NavigationActionPolicy policy) {
    if (decided) decided(policy);
  });
}

void WebView::postScriptMessage(const std::string& name, const nlohmann::json& body, FrameInfo frame) {
  std::weak_ptr<WebView> weak = weakSelf();
  auto message = std::make_shared<ScriptMessage>(name, body, weak, frame);
  // The handler is looked up when the task runs, so one registered after the post still receives
  // the message.
  dispatch::MainQueue::shared().async([weak, message] {
    auto self = weak.lock();
    if (!self) return;
    auto controller = self->configuration_.userContentController;
    if (auto handler = controller->scriptMessageHandlerForName(message->name())) {
      handler->userContentControllerDidReceiveScriptMessage(*controller, *message);
    }
  });
}

// --- The navigation ---------------------------------------------------------------------------------

std::shared_ptr<Navigation> WebView::begin(const NavigationAction& action, std::optional<std::string> html,
                                           std::optional<size_t> historyIndex,
                                           std::function<void(NavigationActionPolicy)> observer) {
  // A navigation still waiting for its first decision is superseded without a word, as in WebKit; the
  // one under way goes on until the new one is allowed.
  auto next = std::make_unique<Provisional>();
  next->navigation = std::make_shared<Navigation>(++gNextNavigationId);
  next->request = action.request;
  next->type = action.navigationType;
  next->html = std::move(html);
  next->historyIndex = historyIndex;
  // A new step replaces `deciding_` below, so the superseded navigation's queued policy task finds
  // no matching step and asks no one.
  next->step = ++nextStep_;
  const uint64_t step = next->step;
  auto navigation = next->navigation;
  deciding_ = std::move(next);
  askPolicy(action, step,
            [step, observer = std::move(observer)](WebView& self, NavigationActionPolicy policy) {
              if (observer) observer(policy);
              self.decided(step, policy);
            });
  return navigation;
}

void WebView::askPolicy(const NavigationAction& action, uint64_t step,
                        std::function<void(WebView&, NavigationActionPolicy)> then) {
  std::weak_ptr<WebView> weak = weakSelf();
  // Two main-queue turns: this task asks the delegate, and PolicyCheck posts the answer as another
  // task.
  dispatch::MainQueue::shared().async([weak, action, step, then = std::move(then)] {
    auto self = weak.lock();
    if (!self) return;
    // A navigation superseded or stopped before its turn is not put to the delegate.
    if (step != 0 && !self->isAwaitingDecision(step)) return;
    // All copies of the handler share this check, so dropping the last one triggers the Cancel in
    // its destructor.
    auto check = std::make_shared<PolicyCheck>(weak, then);
    NavigationActionDecisionHandler handler = [check](NavigationActionPolicy policy) {
      check->decide(policy);
    };
    if (auto delegate = self->navigationDelegate()) {
      delegate->webViewDecidePolicyForNavigationAction(*self, action, std::move(handler));
    } else {
      // Without a delegate the action is allowed, still through PolicyCheck, so the navigation
      // goes on in a later task.
      handler(NavigationActionPolicy::Allow);
    }
  });
}

bool WebView::isAwaitingDecision(uint64_t step) const {
  // Both places are checked because redirect hops wait for their policy answer while in
  // `provisional_`.
  return (deciding_ && deciding_->step == step) || (provisional_ && provisional_->step == step);
}

void WebView::decided(uint64_t step, NavigationActionPolicy policy) {
  const bool allow = policy == NavigationActionPolicy::Allow;
  // A first decision of the waiting navigation; a matching provisional step below is a redirect
  // hop, and any other step is stale and ignored.
  if (deciding_ && deciding_->step == step) {
    auto next = std::move(deciding_);
    // A denied first decision ends that navigation silently; the one under way keeps going.
    if (!allow) return;
    auto replaced = std::move(provisional_);
    provisional_ = std::move(next);
    auto navigation = provisional_->navigation;
    const uint64_t startStep = provisional_->step;
    // Each delegate call may stop the navigation or start another; it goes on only while it is current.
    auto stillCurrent = [&] { return provisional_ && provisional_->step == startStep; };
    if (replaced) {
      // The replaced navigation hears of its cancellation synchronously, before the new one's
      // did-start.
      if (replaced->cancelLoad) replaced->cancelLoad();
      if (auto delegate = navigationDelegate()) {
        delegate->webViewDidFailProvisionalNavigation(*this, *replaced->navigation,
                                                      cancelledError(replaced->request.url));
      }
      if (!stillCurrent()) return;
    }
    if (auto delegate = navigationDelegate())
      delegate->webViewDidStartProvisionalNavigation(*this, *navigation);
    if (!stillCurrent()) return;
    fetch();
    return;
  }
  if (provisional_ && provisional_->step == step) {  // a redirect hop
    if (allow) {
      fetch();
    } else {
      failProvisional(cancelledError(provisional_->request.url));
    }
  }
}

// Precondition: `provisional_` is set. The new step makes results of any earlier fetch stale, and
// `deliver` always posts to the main queue, so `loaded` never runs inside `load` even when the
// loader completes at once.
void WebView::fetch() {
  Provisional& p = *provisional_;
  p.step = ++nextStep_;
  const uint64_t step = p.step;
  std::weak_ptr<WebView> weak = weakSelf();
  auto deliver = [weak, step](WebPageLoadResult result) {
    dispatch::MainQueue::shared().async([weak, step, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->loaded(step, std::move(result));
    });
  };
  // HTML strings and about: URLs bypass the loader with a made-up 200 answer whose body is the
  // HTML string, or empty for a plain about: URL; `cancelLoad` stays empty.
  if (p.html || hasScheme(p.request.url, "about")) {
    deliver(
        WebPageLoadResult{std::make_shared<net::HTTPURLResponse>(p.request.url, 200, net::HTTPHeaderMap{}),
                          p.html.value_or(""), std::nullopt});
    return;
  }
  // Assigned before the queued result can run, so the reset in `loaded` is never overwritten.
  p.cancelLoad = loader_->load(p.request, std::move(deliver));
}

void WebView::loaded(uint64_t step, WebPageLoadResult result) {
  if (!provisional_ || provisional_->step != step) return;
  provisional_->cancelLoad = nullptr;
  // No answer at all fails provisionally with the transport error, or a generic unknown error when
  // the loader gave none.
  if (!result.response) {
    failProvisional(result.error.value_or(
        foundation::Error{foundation::kURLErrorDomain, foundation::kURLErrorUnknown, "load failed", {}}));
    return;
  }
  const int64_t status = result.response->statusCode();
  // Only a complete 3xx answer other than 304 redirects; a 3xx with a transport error, or without
  // a Location, is committed as the page.
  if (!result.error && status >= 300 && status < 400 && status != 304) {
    if (auto location = result.response->valueForHTTPHeaderField("Location")) {
      // A Location that is no URL leaves the 3xx answer as the page, as a browser shows it.
      if (auto target = resolveURL(provisional_->request.url, *location)) {
        followRedirect(*target, status);
        return;
      }
    }
  }
  // `provisional_` is cleared before the commit and delegate calls, so `isLoading` is false inside
  // them and a navigation started there is not disturbed.
  auto finished = std::move(provisional_);
  // The answer's own URL wins; an empty one falls back to the request URL.
  const std::string& url = result.response->URL().empty() ? finished->request.url : result.response->URL();
  commit(*finished, url, std::move(result.body));
  auto delegate = navigationDelegate();
  if (!delegate) return;
  // A response followed by an error means the page was committed and then broke off.
  if (result.error) {
    delegate->webViewDidFailNavigation(*this, *finished->navigation, *result.error);
  } else {
    delegate->webViewDidFinishNavigation(*this, *finished->navigation);
  }
}

void WebView::followRedirect(const std::string& target, int64_t statusCode) {
  Provisional& p = *provisional_;
  // Counted before the check: 20 hops are followed and the 21st fails.
  if (++p.redirects > kMaxRedirects) {
    failProvisional(foundation::Error{foundation::kURLErrorDomain,
                                      foundation::kURLErrorHTTPTooManyRedirects,
                                      "too many HTTP redirects",
                                      {{"NSErrorFailingURLStringKey", target}}});
    return;
  }
  // The copy keeps method, headers and body unless converted to a GET below; a 307 after a POST,
  // for instance, repeats the POST with its body.
  net::URLRequest next = p.request;
  next.url = target;
  // As browsers do: 303 always, and 301/302 after a POST, continue as a GET without the body.
  const bool toGet = (statusCode == 303 && next.httpMethod != "HEAD") ||
                     ((statusCode == 301 || statusCode == 302) && next.httpMethod == "POST");
  if (toGet) {
    next.httpMethod = "GET";
    next.body.clear();
    next.headers.erase("Content-Type");
    next.headers.erase("Content-Length");
  }
  p.request = next;
  // Each hop waits under a new step, which `decided` matches against `provisional_`.
  p.step = ++nextStep_;
  const uint64_t step = p.step;
  // Every hop is put to the delegate as type Other, whatever the navigation's own type.
  askPolicy(NavigationAction{std::move(next), NavigationType::Other, FrameInfo{}, false}, step,
            [step](WebView& self, NavigationActionPolicy policy) { self.decided(step, policy); });
}

// A back navigation overwrites its target entry and moves `current_`, keeping forward entries; a
// reload replaces the current entry; otherwise entries after `current_` are dropped and the page
// appended. With [A, B, C] and `current_` 1, loading D gives [A, B, D] and `current_` 2. An index
// past the end falls through to appending.
void WebView::commit(const Provisional& navigation, const std::string& url, std::string document) {
  HistoryItem item{url, navigation.html, std::move(document)};
  if (navigation.historyIndex && *navigation.historyIndex < history_.size()) {
    current_ = *navigation.historyIndex;
    history_[current_] = std::move(item);
  } else if (navigation.type == NavigationType::Reload && !history_.empty()) {
    history_[current_] = std::move(item);
  } else {
    if (!history_.empty())
      history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, history_.end());
    history_.push_back(std::move(item));
    current_ = history_.size() - 1;
  }
}

// Precondition: `provisional_` is set. Unlike `abandonProvisional`, the delegate is told
// synchronously.
void WebView::failProvisional(const foundation::Error& error) {
  auto failed = std::move(provisional_);
  if (failed->cancelLoad) failed->cancelLoad();
  if (auto delegate = navigationDelegate()) {
    delegate->webViewDidFailProvisionalNavigation(*this, *failed->navigation, error);
  }
}

void WebView::abandonProvisional() {
  if (!provisional_) return;
  // The navigation and error are copied into the task because the provisional state is destroyed
  // here.
  auto abandoned = std::move(provisional_);
  if (abandoned->cancelLoad) abandoned->cancelLoad();
  auto navigation = abandoned->navigation;
  auto error = cancelledError(abandoned->request.url);
  postToDelegate([navigation, error](NavigationDelegate& delegate, WebView& view) {
    delegate.webViewDidFailProvisionalNavigation(view, *navigation, error);
  });
}

// The delegate is looked up when the task runs; nothing is called when the view or its delegate is
// gone by then.
void WebView::postToDelegate(std::function<void(NavigationDelegate&, WebView&)> call) {
  std::weak_ptr<WebView> weak = weakSelf();
  dispatch::MainQueue::shared().async([weak, call = std::move(call)] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->navigationDelegate()) call(*delegate, *self);
  });
}

}  // namespace kavrel::platform::web
