/*
 * Turns one click into its outcome: the deduplicator decides whether the click counts, the format
 * hears that it started, and the handler built for the click's interaction type runs the route.
 * Settled results go to the outcome callback here, and pending ones are left to the route. Every
 * throw from the route or from that delivery becomes a failure result.
 */
#include "Sources/Click/KavrelClickManager.h"

#include "Sources/Click/KavrelClickContext.h"
#include "Sources/Click/KavrelClickDeduplicator.h"
#include "Sources/Click/KavrelClickResult.h"
#include "Sources/Click/KavrelInteractionHandler.h"
#include "Sources/Click/KavrelInteractionHandlerFactory.h"

namespace {

// Construction and setDeduplicator both go through this, so deduplicator_ is never null and
// setCooldownMs and destroy call it without a check.
std::shared_ptr<KavrelClickDeduplicator> orDefault(std::shared_ptr<KavrelClickDeduplicator> deduplicator) {
  return deduplicator ? std::move(deduplicator) : KavrelClickDeduplicator::create();
}

}  // namespace

std::shared_ptr<KavrelClickManager> KavrelClickManager::create(
    std::shared_ptr<KavrelClickDeduplicator> deduplicator) {
  return std::shared_ptr<KavrelClickManager>(new KavrelClickManager(std::move(deduplicator)));
}

KavrelClickManager::KavrelClickManager(std::shared_ptr<KavrelClickDeduplicator> deduplicator)
    : deduplicator_(orDefault(std::move(deduplicator))) {}

std::shared_ptr<const KavrelClickResult> KavrelClickManager::handleClickWithResult(
    const std::shared_ptr<const KavrelClickContext>& context,
    const std::shared_ptr<KavrelClickCallback>& callback,
    const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) {
  if (!context) return KavrelClickResult::failureWithMessage("clickContext is null");
  // Held for the call: a callback may replace the manager's deduplicator.
  auto deduplicator = deduplicator_;
  if (!deduplicator->canClickAdId(context->adId())) {
    return KavrelClickResult::failureWithMessage("click rejected by cooldown");
  }
  // Runs after the cooldown has recorded the click and outside the try, so a throw here leaves the
  // ad in cooldown and reaches the caller.
  if (callback) callback->onAdClicked(context);

  auto handler = KavrelInteractionHandlerFactory::createWithInteractionType(context->interactionType());
  try {
    std::shared_ptr<const KavrelClickResult> result;
    if (handler) result = handler->handleClickContext(context, outcomeCallback);
    // A missing handler and a null result end in the same failure.
    if (!result) result = KavrelClickResult::failureWithMessage("interaction handler returned null");
    // A throw from this delivery lands in the catch below, so the outcome callback may hear of the
    // click twice.
    if (outcomeCallback && !result->isPending()) outcomeCallback->onClickHandledWithContext(context, result);
    return result;
  } catch (...) {
    // The given name becomes the message only when the exception has neither a reason nor a name.
    auto failure = KavrelClickResult::failureForCurrentException("NSException");
    if (outcomeCallback) {
      // The format's adapter hears of the failure; a second throw from it has nowhere better to go.
      try {
        outcomeCallback->onClickHandledWithContext(context, failure);
      } catch (...) {
      }
    }
    return failure;
  }
}

void KavrelClickManager::handleClickContext(const std::shared_ptr<const KavrelClickContext>& context,
                                            const std::shared_ptr<KavrelClickCallback>& callback) {
  handleClickWithResult(context, callback, nullptr);
}

void KavrelClickManager::setCooldownMs(int64_t cooldownMs) { deduplicator_->setCooldownMs(cooldownMs); }

// Only the recorded clicks are dropped; the deduplicator and its cooldown stay.
void KavrelClickManager::destroy() { deduplicator_->clear(); }

void KavrelClickManager::setDeduplicator(std::shared_ptr<KavrelClickDeduplicator> deduplicator) {
  deduplicator_ = orDefault(std::move(deduplicator));
}
