#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Sources/Click/KavrelInteractionHandler.h"

// The App Store route ("app_store"), targets in order, the first success (or pending) ending the walk:
// the ad's App Store URL; the in-app store sheet for the app's numeric id (pending: the rest of the walk
// follows when the sheet failed to load or show); the App Store web page of that id; the click URL; the
// fallback URL. Nothing left: "all app_store targets exhausted". URLs go through the target opener's
// settled entry (tag "AppStoreHandler"). Audit events: "app_store_present" and "app_store_present_result"
// around the sheet, and the opener's.
//
// The App Store web page is "https://<host>/app/id<digits>"; the host is a process-wide setting
// (`setAppStoreWebHost`), "apps.apple.com" by default.
//
// A new handler serves each click; main thread. The presenter and the host are process-wide, guarded by a
// class lock.
class KavrelAppStoreHandler final : public KavrelInteractionHandler,
                                    public std::enable_shared_from_this<KavrelAppStoreHandler> {
 public:
  using Result = std::shared_ptr<const KavrelClickResult>;
  using Context = std::shared_ptr<const KavrelClickContext>;
  // Shows the store sheet for (product id, click, completion) and answers whether it started; the
  // completion then gets the sheet's outcome once, on the main thread.
  using StorePresenter = std::function<bool(const std::string& productId, const Context& context,
                                            std::function<void(const Result&)> completion)>;

  static constexpr const char* kDefaultAppStoreWebHost = "apps.apple.com";

  static std::shared_ptr<KavrelAppStoreHandler> create();
  // Makes this the built-in route of "app_store". Idempotent.
  static void registerRoute();

  Result handleClickContext(const Context& context,
                            const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback) override;

  // Pending when the sheet started, nothing when it did not.
  std::optional<Result> tryPresentStoreProductForClickContext(
      const Context& context, const std::shared_ptr<KavrelClickOutcomeCallback>& outcomeCallback);
  Result openGeneratedAppStoreURLForClickContext(const Context& context);
  Result openClickAndFallbackTargetsForClickContext(const Context& context);
  // The App Store web page of `appStoreId` (trimmed, "id" put in front unless already there); nothing for
  // a blank id.
  std::optional<std::string> appStoreURLStringFromId(const std::optional<std::string>& appStoreId) const;

  // The digits of `appStoreId` (trimmed, without a leading "id"); nothing when that is empty, holds
  // anything but decimal digits or is too long for a 64-bit number.
  static std::optional<std::string> normalizedStoreProductId(const std::optional<std::string>& appStoreId);

  static std::string appStoreWebHost();
  // An empty host restores the default; so does the shared test reset.
  static void setAppStoreWebHost(std::string host);

  // The test presenter when one is in force, else the default one.
  static StorePresenter storeProductPresenter();
  // Puts `presenter` in force instead of the default one (an empty one means no presenter).
  static void setStoreProductPresenterForTesting(StorePresenter presenter);
  // The default presenter again.
  static void resetForTesting();
  // Finds the top view controller; when it is on screen answers true and, on the next main-queue turn,
  // loads the store sheet and presents it from there. The completion gets success once the sheet is
  // shown, or a failure: the load's error ("store product load failed" without a description), or
  // "store product present failed" when the sheet could not be presented any more.
  static bool presentStoreProduct(const std::string& productId, const Context& context,
                                  std::function<void(const Result&)> completion);
};
