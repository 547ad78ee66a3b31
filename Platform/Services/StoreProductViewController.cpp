/*
 * Backs the App Store product sheet with a replaceable store backend. storeProductBackend hands
 * out the installed backend, or a fallback that fails every load. Each sheet keeps the backend it
 * was created with, asks it to load a product, and tells it when the sheet appears presented and
 * when it is dismissed. Load results and dismissals reach the caller and the delegate on later
 * main-queue turns, and the scripted backend records these calls for tests.
 */
#include "Platform/Services/StoreProductViewController.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Services/InstalledService.h"

namespace kavrel::platform::services {
namespace {

class UnavailableStore final : public StoreProductBackend {
 public:
  // Answers inline on the caller's thread, but the sheet still defers its completion to the main
  // queue.
  void loadProduct(int64_t, std::function<void(std::optional<foundation::Error>)> completion) override {
    completion(foundation::Error{
        kStoreKitErrorDomain, kStoreKitErrorStoreProductNotAvailable, "App Store unavailable", {}});
  }
};

InstalledService<StoreProductBackend>& installed() {
  static auto& slot = *new InstalledService<StoreProductBackend>();
  return slot;
}

}  // namespace

std::shared_ptr<StoreProductBackend> storeProductBackend() {
  // Leaked: threads still running at exit may ask for it.
  static const auto& fallback =
      *new std::shared_ptr<StoreProductBackend>(std::make_shared<UnavailableStore>());
  auto backend = installed().get();
  return backend ? backend : fallback;
}

void setStoreProductBackend(std::shared_ptr<StoreProductBackend> backend) {
  installed().set(std::move(backend));
}

StoreProductViewController::StoreProductViewController(std::shared_ptr<StoreProductBackend> backend)
    : backend_(std::move(backend)) {}

std::shared_ptr<StoreProductViewController> StoreProductViewController::create() {
  return std::make_shared<StoreProductViewController>(storeProductBackend());
}

void StoreProductViewController::loadProduct(int64_t itunesItemIdentifier, LoadCompletion completion) {
  productIdentifier_ = itunesItemIdentifier;
  // A new load clears loaded_ at once, so isProductLoaded stays false until this load answers.
  loaded_ = false;
  // The generation lets only the latest load set loaded_. Say load 1 and then load 2 are started,
  // and load 1 answers last. Load 1's completion still runs, but loaded_ is left to load 2's
  // answer because 1 differs from 2.
  const uint64_t generation = ++loadGeneration_;
  std::weak_ptr<StoreProductViewController> weak =
      std::static_pointer_cast<StoreProductViewController>(shared_from_this());
  // The store may answer inline or on its own thread; the caller always hears on a later main turn.
  backend_->loadProduct(itunesItemIdentifier, [weak, generation, completion = std::move(completion)](
                                                  std::optional<foundation::Error> error) mutable {
    dispatch::MainQueue::shared().async(
        [weak, generation, completion = std::move(completion), error = std::move(error)] {
          // This check runs on the main queue, the same thread that writes loadGeneration_ and
          // loaded_.
          if (auto self = weak.lock(); self && self->loadGeneration_ == generation) {
            self->loaded_ = !error.has_value();
          }
          // The completion runs even when the controller is gone, so the caller always hears once.
          if (completion) completion(!error.has_value(), error);
        });
  });
}

void StoreProductViewController::simulateDoneForTesting() {
  if (!presentingViewController() || isBeingDismissed()) return;
  dismissViewControllerAnimated(true);
}

void StoreProductViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // onScreen_ keeps repeated appearances within one presentation to a single sheetDidAppear. A
  // controller that is not presented reports nothing.
  if (onScreen_ || !presentingViewController()) return;
  onScreen_ = true;
  if (productIdentifier_) backend_->sheetDidAppear(*productIdentifier_);
}

void StoreProductViewController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  if (!isBeingDismissed()) return;
  // Every dismissal is reported to the backend and the delegate, whoever started it, unlike
  // SafariViewController, which reports only Done.
  onScreen_ = false;
  if (productIdentifier_) backend_->sheetWasDismissed(*productIdentifier_);
  // The dismissal's bookkeeping is still running here; the delegate hears on the next turn.
  std::weak_ptr<StoreProductViewController> weak =
      std::static_pointer_cast<StoreProductViewController>(shared_from_this());
  dispatch::MainQueue::shared().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->productViewControllerDidFinish(*self);
  });
}

void ScriptedStoreProductBackend::setLoadAnswer(std::optional<foundation::Error> error) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(error);
}

void ScriptedStoreProductBackend::loadProduct(
    int64_t itunesItemIdentifier, std::function<void(std::optional<foundation::Error>)> completion) {
  std::optional<foundation::Error> answer;
  {
    std::lock_guard lock(mutex_);
    loads_.push_back(itunesItemIdentifier);
    answer = answer_;
  }
  // The completion is called inline after the lock is released, so it may call back into this
  // backend.
  completion(std::move(answer));
}

void ScriptedStoreProductBackend::sheetDidAppear(int64_t itunesItemIdentifier) {
  std::lock_guard lock(mutex_);
  presented_.push_back(itunesItemIdentifier);
}

void ScriptedStoreProductBackend::sheetWasDismissed(int64_t itunesItemIdentifier) {
  std::lock_guard lock(mutex_);
  dismissed_.push_back(itunesItemIdentifier);
}

std::vector<int64_t> ScriptedStoreProductBackend::loadedProducts() const {
  std::lock_guard lock(mutex_);
  return loads_;
}

std::vector<int64_t> ScriptedStoreProductBackend::presentedProducts() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

std::vector<int64_t> ScriptedStoreProductBackend::dismissedProducts() const {
  std::lock_guard lock(mutex_);
  return dismissed_;
}

}  // namespace kavrel::platform::services
