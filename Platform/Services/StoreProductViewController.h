#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/Foundation/Error.h"
#include "Platform/UI/ViewController.h"

namespace kavrel::platform::services {

class StoreProductViewController;

// The App Store product sheet (StoreKit's SKStoreProductViewController): a view controller that shows an
// app's store page inside the host app. It is loaded with the app's numeric store id, then presented by
// the host like any view controller; it goes away when the user is done.

// SKErrorDomain and the code the default store answers with.
inline constexpr const char* kStoreKitErrorDomain = "SKErrorDomain";
inline constexpr int64_t kStoreKitErrorStoreProductNotAvailable = 5;

// SKStoreProductViewControllerDelegate. Held weakly; called on the main queue.
class StoreProductViewControllerDelegate {
 public:
  virtual ~StoreProductViewControllerDelegate() = default;
  // The sheet was dismissed (by the user's "Done", a swipe, or the host) and has disappeared.
  virtual void productViewControllerDidFinish(StoreProductViewController& controller) {}
};

// The store behind the sheets: loads products and hears when a sheet shows or goes. Implementations are
// thread-safe; `loadProduct`'s completion may be called on any thread, once.
class StoreProductBackend {
 public:
  virtual ~StoreProductBackend() = default;
  // Loads the product page of `itunesItemIdentifier`; `completion` gets nothing on success, else the
  // error.
  virtual void loadProduct(int64_t itunesItemIdentifier,
                           std::function<void(std::optional<foundation::Error> error)> completion) = 0;
  // A presented sheet of that product finished appearing on screen / was dismissed and has disappeared.
  virtual void sheetDidAppear(int64_t itunesItemIdentifier) {}
  virtual void sheetWasDismissed(int64_t itunesItemIdentifier) {}
};

// The installed backend, else the Linux default, which has no store: every load fails with
// kStoreKitErrorDomain / kStoreKitErrorStoreProductNotAvailable, "App Store unavailable". Never null.
std::shared_ptr<StoreProductBackend> storeProductBackend();
// Host or test installer; null restores the default, as does the shared test reset. Sheets keep the
// backend they were made with.
void setStoreProductBackend(std::shared_ptr<StoreProductBackend> backend);

// Main thread only (a view controller). Presented as a page sheet unless the host picks another style.
// Tells its backend when it appears presented and when it is dismissed (sheets without a product id
// report nothing). Owns nothing but its view and its backend; holds its delegate weakly.
class StoreProductViewController : public ui::ViewController {
 public:
  // A new sheet bound to the backend installed now.
  static std::shared_ptr<StoreProductViewController> create();
  const char* className() const override { return "StoreProductViewController"; }

  using LoadCompletion = std::function<void(bool loaded, std::optional<foundation::Error> error)>;
  // loadProductWithParameters:completionBlock: with SKStoreProductParameterITunesItemIdentifier.
  // `completion` (may be empty) runs once on the main queue on a later turn: (true, nothing) when the
  // product loaded, else (false, the store's error). A later load replaces the product; the completion of
  // an earlier one still runs, but only the latest decides `isProductLoaded`.
  void loadProduct(int64_t itunesItemIdentifier, LoadCompletion completion);
  // The id of the latest load, or nothing before the first.
  std::optional<int64_t> productIdentifier() const { return productIdentifier_; }
  bool isProductLoaded() const { return loaded_; }

  std::shared_ptr<StoreProductViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StoreProductViewControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // The user taps "Done": the sheet dismisses itself (animated); the delegate hears of it once it has
  // disappeared. Does nothing when the sheet is not presented.
  void simulateDoneForTesting();

  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  explicit StoreProductViewController(std::shared_ptr<StoreProductBackend> backend);

 private:
  std::shared_ptr<StoreProductBackend> backend_;
  std::weak_ptr<StoreProductViewControllerDelegate> delegate_;
  std::optional<int64_t> productIdentifier_;
  uint64_t loadGeneration_ = 0;
  bool loaded_ = false;
  bool onScreen_ = false;
};

// A scriptable store for tests: answers every load with the scripted answer (success by default) and
// records loads and sheet appearances. Thread-safe.
class ScriptedStoreProductBackend final : public StoreProductBackend {
 public:
  // Nothing: loads succeed; an error: loads fail with it.
  void setLoadAnswer(std::optional<foundation::Error> error);

  void loadProduct(int64_t itunesItemIdentifier,
                   std::function<void(std::optional<foundation::Error>)> completion) override;
  void sheetDidAppear(int64_t itunesItemIdentifier) override;
  void sheetWasDismissed(int64_t itunesItemIdentifier) override;

  // The ids asked for, in order.
  std::vector<int64_t> loadedProducts() const;
  // The ids of the sheets that appeared presented / were dismissed, in order.
  std::vector<int64_t> presentedProducts() const;
  std::vector<int64_t> dismissedProducts() const;

 private:
  mutable std::mutex mutex_;
  std::optional<foundation::Error> answer_;
  std::vector<int64_t> loads_;
  std::vector<int64_t> presented_;
  std::vector<int64_t> dismissed_;
};

}  // namespace kavrel::platform::services
