#pragma once

#include <cstdint>
#include <memory>

#include "Platform/UI/ViewController.h"

namespace kavrel::platform::ui {
class Button;
class Label;
class LayoutConstraint;
}  // namespace kavrel::platform::ui

class KavrelSkipRetentionDialog;

// Hears how the keep-watching dialog ends. Every method is optional (empty by default). Continue and exit
// come before the dialog closes; dismiss comes once per dialog, whatever closed it.
class KavrelSkipRetentionDialogCallback {
 public:
  virtual ~KavrelSkipRetentionDialogCallback() = default;
  virtual void skipRetentionDialogDidContinue(KavrelSkipRetentionDialog& dialog) {}
  virtual void skipRetentionDialogDidExit(KavrelSkipRetentionDialog& dialog) {}
  virtual void skipRetentionDialogDidDismiss(KavrelSkipRetentionDialog& dialog) {}
};

class KavrelSkipRetentionDialogBuilder;

// The modal "再看%ld秒即可获得奖励" dialog shown when the user skips before the reward is earned: a panel
// over a dimmed backdrop offering "继续观看" (continue) and "坚持退出" (exit). Presented over full screen
// without animation, cross-dissolving, and not dismissable by a swipe.
//
// Holds its presenter weakly and its callback strongly for its whole life. Main thread only.
class KavrelSkipRetentionDialog : public kavrel::platform::ui::ViewController {
 public:
  static std::shared_ptr<KavrelSkipRetentionDialogBuilder> builderWithViewController(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController);
  // Negative seconds count as 0.
  static std::shared_ptr<KavrelSkipRetentionDialog> create(
      const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController,
      int64_t remainingSecondsToReward, std::shared_ptr<KavrelSkipRetentionDialogCallback> callback);
  const char* className() const override { return "KavrelSkipRetentionDialog"; }

  // Presents the dialog from its presenter. False (nothing sent) when the presenter is gone, already
  // presents something, is being dismissed, is moving from its parent, or refused the presentation.
  bool show();
  // Closes the dialog: reports the dismissal (once) and dismisses it when it is presented.
  void dismissDialog();
  bool isShowing() const { return showing_; }
  int64_t remainingSecondsToReward() const { return remainingSecondsToReward_; }

  // The panel's width for a view of `bounds`: four fifths of its shorter side (the screen's when the
  // view has no size), rounded down.
  static double dialogWidthForBounds(const kavrel::platform::ui::Rect& bounds);

  const std::shared_ptr<kavrel::platform::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<kavrel::platform::ui::Label>& hintLabel() const { return hintLabel_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& continueButton() const { return continueButton_; }
  const std::shared_ptr<kavrel::platform::ui::Button>& exitButton() const { return exitButton_; }
  const std::shared_ptr<kavrel::platform::ui::View>& panelView() const { return panel_; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewDidDisappear(bool animated) override;

  KavrelSkipRetentionDialog(const std::shared_ptr<kavrel::platform::ui::ViewController>& viewController,
                            int64_t remainingSecondsToReward,
                            std::shared_ptr<KavrelSkipRetentionDialogCallback> callback);

 private:
  void buildContent();
  void handleContinue();
  void handleExit();
  void notifyDismissal();

  int64_t remainingSecondsToReward_;
  bool showing_ = false;
  bool dismissNotified_ = false;
  std::weak_ptr<kavrel::platform::ui::ViewController> presenter_;
  std::shared_ptr<KavrelSkipRetentionDialogCallback> callback_;
  std::shared_ptr<kavrel::platform::ui::View> panel_;
  std::shared_ptr<kavrel::platform::ui::Label> titleLabel_;
  std::shared_ptr<kavrel::platform::ui::Label> hintLabel_;
  std::shared_ptr<kavrel::platform::ui::Button> continueButton_;
  std::shared_ptr<kavrel::platform::ui::Button> exitButton_;
  std::shared_ptr<kavrel::platform::ui::LayoutConstraint> panelWidthConstraint_;
};

// Collects what a KavrelSkipRetentionDialog needs. Holds the presenter weakly. Main thread only.
class KavrelSkipRetentionDialogBuilder
    : public std::enable_shared_from_this<KavrelSkipRetentionDialogBuilder> {
 public:
  explicit KavrelSkipRetentionDialogBuilder(
      std::weak_ptr<kavrel::platform::ui::ViewController> viewController)
      : viewController_(std::move(viewController)) {}

  std::shared_ptr<KavrelSkipRetentionDialogBuilder> withRemainingSecondsToReward(int64_t seconds);
  std::shared_ptr<KavrelSkipRetentionDialogBuilder> withCallback(
      std::shared_ptr<KavrelSkipRetentionDialogCallback> callback);
  // Null when the presenter is gone, being dismissed or moving from its parent; else a new dialog.
  std::shared_ptr<KavrelSkipRetentionDialog> build() const;
  // Builds and shows; the dialog when it was presented, else null.
  std::shared_ptr<KavrelSkipRetentionDialog> show() const;

 private:
  std::weak_ptr<kavrel::platform::ui::ViewController> viewController_;
  int64_t remainingSecondsToReward_ = 0;
  std::shared_ptr<KavrelSkipRetentionDialogCallback> callback_;
};
