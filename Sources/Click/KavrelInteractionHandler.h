#pragma once

#include <memory>

class KavrelClickContext;
class KavrelClickResult;

// What the click manager tells the format that reported a tap. The formats implement these with small
// forwarding adapters; the manager calls them on the thread it was called on (the main thread).

// Told once per accepted click, before its route runs. What it throws is not caught by the manager: it
// reaches the format that reported the click, and the route does not run.
class KavrelClickCallback {
 public:
  virtual ~KavrelClickCallback() = default;
  virtual void onAdClicked(const std::shared_ptr<const KavrelClickContext>& context) = 0;
};

// The settled outcome of an accepted click, success or failure, at most once per click: from the manager
// when the route settled at once, later from the route (on the main thread) when it answered pending.
class KavrelClickOutcomeCallback {
 public:
  virtual ~KavrelClickOutcomeCallback() = default;
  virtual void onClickHandledWithContext(const std::shared_ptr<const KavrelClickContext>& context,
                                         const std::shared_ptr<const KavrelClickResult>& result) = 0;
};

// One click route (browser, landing page, deep link, App Store, mini program). A new handler serves each
// click. Returning success or failure settles the click now; returning pending means the handler keeps
// the outcome callback (which may be null) and calls it later, at most once, keeping itself alive until
// then through the completions it handed out. Returning null counts as a failure.
class KavrelInteractionHandler {
 public:
  virtual ~KavrelInteractionHandler() = default;
  virtual std::shared_ptr<const KavrelClickResult> handleClickContext(
      const std::shared_ptr<const KavrelClickContext>& context,
      const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) = 0;
};
