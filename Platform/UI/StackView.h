#pragma once

#include <map>
#include <memory>
#include <vector>

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

enum class StackViewDistribution {
  Fill = 0,
  FillEqually = 1,
  FillProportionally = 2,
  EqualSpacing = 3,
  EqualCentering = 4
};
enum class StackViewAlignment {
  Fill = 0,
  Leading = 1,
  FirstBaseline = 2,
  Center = 3,
  Trailing = 4,
  LastBaseline = 5
};
inline constexpr StackViewAlignment kStackViewAlignmentTop = StackViewAlignment::Leading;
inline constexpr StackViewAlignment kStackViewAlignmentBottom = StackViewAlignment::Trailing;

// UIStackView: lines its arranged subviews up along an axis. It derives its constraints afresh in every
// layout pass from its state, into the same system as everything else: the first and last views meet the
// stack's edges (or its layout margins), neighbours are `spacing` apart (or their custom spacing), sizes
// follow the distribution and the cross axis the alignment; with a non-fill alignment the stack hugs its
// largest view. Hidden arranged views take no space. Arranged views use Auto Layout (adding turns off
// their autoresizing translation). Main thread only; arranged views are held as subviews.
class StackView : public View {
 public:
  static std::shared_ptr<StackView> create(const std::vector<std::shared_ptr<View>>& arrangedSubviews = {});
  const char* className() const override { return "StackView"; }

  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }
  // Adds as a subview too when it isn't one.
  void addArrangedSubview(const std::shared_ptr<View>& view);
  void insertArrangedSubview(const std::shared_ptr<View>& view, size_t index);
  // Stops arranging the view; it stays a subview, as with the system.
  void removeArrangedSubview(const std::shared_ptr<View>& view);

  LayoutAxis axis() const { return axis_; }
  void setAxis(LayoutAxis axis);
  StackViewDistribution distribution() const { return distribution_; }
  void setDistribution(StackViewDistribution distribution);
  StackViewAlignment alignment() const { return alignment_; }
  void setAlignment(StackViewAlignment alignment);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  void setCustomSpacing(double spacing, const std::shared_ptr<View>& afterView);
  // The custom spacing after `view`, or nothing.
  std::optional<double> customSpacingAfterView(const std::shared_ptr<View>& view) const;
  bool isLayoutMarginsRelativeArrangement() const { return marginsRelative_; }
  void setLayoutMarginsRelativeArrangement(bool relative);

  void willRemoveSubview(const std::shared_ptr<View>& subview) override;

  StackView() = default;

 protected:
  void appendArrangementConstraints(std::vector<EngineConstraint>& out) override;

 private:
  std::vector<std::shared_ptr<View>> arranged_;
  std::map<const View*, double> customSpacing_;
  LayoutAxis axis_ = LayoutAxis::Horizontal;
  StackViewDistribution distribution_ = StackViewDistribution::Fill;
  StackViewAlignment alignment_ = StackViewAlignment::Fill;
  double spacing_ = 0;
  bool marginsRelative_ = false;
};

}  // namespace kavrel::platform::ui
