#pragma once

#include <cstdint>
#include <memory>

class KavrelClickCallback;
class KavrelClickContext;
class KavrelClickDeduplicator;
class KavrelClickOutcomeCallback;
class KavrelClickResult;

// The one entry through which a format turns an accepted tap into action. For each click it drops a
// repeat on the same ad within the cooldown, tells the format that the click started, makes the route
// handler of the click's interaction type and reports the route's outcome. Whatever the route throws
// becomes a failure of the click; it never reaches the format or the publisher.
//
// Each format owns one manager for the life of its ad. Called on the main thread; the manager has no lock
// of its own (its deduplicator has one). Owns its deduplicator; holds the callbacks only for the call,
// the route keeps the outcome callback of a pending click.
class KavrelClickManager {
 public:
  // A null deduplicator means a new default one (1000 ms on the monotonic clock).
  static std::shared_ptr<KavrelClickManager> create(
      std::shared_ptr<KavrelClickDeduplicator> deduplicator = nullptr);

  // Handles one click (the first argument is the click, whatever the name says) and returns its result:
  // - no context: failure "clickContext is null", nothing called;
  // - within the cooldown of the same ad: failure "click rejected by cooldown", nothing called;
  // - otherwise `callback->onAdClicked` first (what it throws propagates to the caller and the route does
  //   not run), then the route. A settled result is also sent to `outcomeCallback`; a pending one is
  //   returned and the route reports later. No route for the type, or a route that returned null:
  //   failure "interaction handler returned null". A throw in the route or in the outcome delivery: a
  //   failure carrying the exception's reason (else its name), delivered and returned.
  // Either callback may be null.
  std::shared_ptr<const KavrelClickResult> handleClickWithResult(
      const std::shared_ptr<const KavrelClickContext>& context,
      const std::shared_ptr<KavrelClickCallback>& callback,
      const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback);
  // The same without an outcome callback; the result is dropped.
  void handleClickContext(const std::shared_ptr<const KavrelClickContext>& context,
                          const std::shared_ptr<KavrelClickCallback>& callback);

  // Forwards to the deduplicator.
  void setCooldownMs(int64_t cooldownMs);
  // Forgets every recorded click, so a reused manager accepts the next click at once.
  void destroy();

  const std::shared_ptr<KavrelClickDeduplicator>& deduplicator() const { return deduplicator_; }
  // A null deduplicator means a new default one.
  void setDeduplicator(std::shared_ptr<KavrelClickDeduplicator> deduplicator);

 private:
  explicit KavrelClickManager(std::shared_ptr<KavrelClickDeduplicator> deduplicator);

  std::shared_ptr<KavrelClickDeduplicator> deduplicator_;
};
