/*
 * Tests StoreProductViewController, a sheet that loads a product by numeric identifier and reports
 * through a LoadCompletion taking a success flag and an optional error. With no backend installed,
 * each load fails with a StoreKit-domain "not available" error. setStoreProductBackend installs a
 * ScriptedStoreProductBackend that records the identifiers loaded, presented and dismissed. A
 * sheet keeps the backend that was current when it was created. Completions and finish calls only
 * arrive once the TestEnvironment drains queued work or advances its clock.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Platform/Services/StoreProductViewController.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "Support/Platform/TestEnvironment.h"

namespace kavrel::platform::services {
namespace {

namespace fnd = kavrel::platform::foundation;

// Counts completions and keeps the last outcome, so a test can check both that the callback ran
// once and what it reported.
struct LoadReport {
  int calls = 0;
  bool loaded = false;
  std::optional<fnd::Error> error;
  StoreProductViewController::LoadCompletion callback() {
    // The callback captures this, so each LoadReport is a local kept alive until the queued
    // completions have run.
    return [this](bool ok, std::optional<fnd::Error> e) {
      ++calls;
      loaded = ok;
      error = std::move(e);
    };
  }
};

class FinishCounter : public StoreProductViewControllerDelegate {
 public:
  void productViewControllerDidFinish(StoreProductViewController& controller) override {
    ++finished;
    // This is sampled when the finish is reported. False means the sheet had already left the
    // screen.
    stillPresented = controller.presentingViewController() != nullptr;
  }
  int finished = 0;
  bool stillPresented = true;
};

class StoreProductViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = ui::Window::create();
    root_ = ui::ViewController::create();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
  }

  test::TestEnvironment env_;
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::ViewController> root_;
};

TEST_F(StoreProductViewControllerTest, DefaultStoreFailsEveryLoadOnALaterTurn) {
  auto sheet = StoreProductViewController::create();
  LoadReport report;
  sheet->loadProduct(123456, report.callback());
  // The completion never runs inside loadProduct, only on a later turn.
  EXPECT_EQ(report.calls, 0);
  env_.runUntilIdle();
  ASSERT_EQ(report.calls, 1);
  EXPECT_FALSE(report.loaded);
  ASSERT_TRUE(report.error.has_value());
  EXPECT_EQ(report.error->domain, kStoreKitErrorDomain);
  EXPECT_EQ(report.error->code, kStoreKitErrorStoreProductNotAvailable);
  EXPECT_EQ(report.error->description, "App Store unavailable");
  // The identifier is kept even though the load failed, while isProductLoaded stays false.
  EXPECT_EQ(sheet->productIdentifier(), 123456);
  EXPECT_FALSE(sheet->isProductLoaded());
}

TEST_F(StoreProductViewControllerTest, ScriptedStoreLoadsPresentsAndFinishesWhenTheUserIsDone) {
  auto store = std::make_shared<ScriptedStoreProductBackend>();
  setStoreProductBackend(store);
  auto sheet = StoreProductViewController::create();
  auto delegate = std::make_shared<FinishCounter>();
  sheet->setDelegate(delegate);

  LoadReport report;
  sheet->loadProduct(987654321, report.callback());
  env_.runUntilIdle();
  ASSERT_EQ(report.calls, 1);
  EXPECT_TRUE(report.loaded);
  EXPECT_FALSE(report.error.has_value());
  EXPECT_TRUE(sheet->isProductLoaded());
  // The backend saw exactly one load, for the same identifier.
  EXPECT_EQ(store->loadedProducts(), std::vector<int64_t>{987654321});

  bool presented = false;
  root_->presentViewController(sheet, true, [&] { presented = true; });
  // The backend is told of the presentation only when the transition ends, so nothing is recorded
  // yet.
  EXPECT_TRUE(store->presentedProducts().empty());
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_TRUE(presented);
  // After one transition duration, both the presentation completion and the backend's record have
  // happened.
  EXPECT_EQ(store->presentedProducts(), std::vector<int64_t>{987654321});
  EXPECT_EQ(root_->presentedViewController(), sheet);

  // Stands in for the user tapping done. The dismissal takes one transition, and only then is the
  // finish reported.
  sheet->simulateDoneForTesting();
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  env_.runUntilIdle();
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_FALSE(delegate->stillPresented);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(store->dismissedProducts(), std::vector<int64_t>{987654321});

  // Done on a sheet that is gone does nothing.
  sheet->simulateDoneForTesting();
  env_.advanceBy(ui::ViewController::kTransitionDurationMs);
  EXPECT_EQ(delegate->finished, 1);
}

TEST_F(StoreProductViewControllerTest, ScriptedFailureAndALaterLoadDecidingTheState) {
  auto store = std::make_shared<ScriptedStoreProductBackend>();
  setStoreProductBackend(store);
  auto sheet = StoreProductViewController::create();
  // Both loads are issued before any queued work runs. Each load keeps the answer set when it was
  // called, so load 1 fails and load 2 succeeds.
  store->setLoadAnswer(fnd::Error{kStoreKitErrorDomain, 0, "no such product", {}});
  LoadReport first;
  sheet->loadProduct(1, first.callback());
  store->setLoadAnswer(std::nullopt);
  LoadReport second;
  sheet->loadProduct(2, second.callback());
  env_.runUntilIdle();
  EXPECT_EQ(first.calls, 1);
  EXPECT_FALSE(first.loaded);
  EXPECT_EQ(first.error->description, "no such product");
  EXPECT_EQ(second.calls, 1);
  EXPECT_TRUE(second.loaded);
  EXPECT_TRUE(sheet->isProductLoaded());
  // The sheet's state reflects the second call, identifier 2 and loaded, even though the first
  // call failed.
  EXPECT_EQ(sheet->productIdentifier(), 2);
  EXPECT_EQ(store->loadedProducts(), (std::vector<int64_t>{1, 2}));
}

TEST_F(StoreProductViewControllerTest, DismissedByTheHostAlsoFinishesAndSheetsKeepTheirStore) {
  auto store = std::make_shared<ScriptedStoreProductBackend>();
  setStoreProductBackend(store);
  auto sheet = StoreProductViewController::create();
  setStoreProductBackend(nullptr);  // the sheet made before keeps the scripted store
  auto delegate = std::make_shared<FinishCounter>();
  sheet->setDelegate(delegate);
  LoadReport report;
  sheet->loadProduct(42, report.callback());
  env_.runUntilIdle();
  EXPECT_TRUE(report.loaded);

  root_->presentViewController(sheet, false);
  env_.runUntilIdle();
  // Dismissal by the host is reported as a finish for this sheet. Because it is not animated,
  // draining idle work is enough.
  root_->dismissViewControllerAnimated(false);
  env_.runUntilIdle();
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_EQ(store->presentedProducts(), std::vector<int64_t>{42});
  // The earlier sheet still used the scripted store for presenting and dismissing after the global
  // backend was cleared.
  EXPECT_EQ(store->dismissedProducts(), std::vector<int64_t>{42});
}

}  // namespace
}  // namespace kavrel::platform::services
