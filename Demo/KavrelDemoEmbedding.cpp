/*
 * Helpers the embedded-ad handlers use to mount a view: one empties a container, the other adds a
 * view and pins it to all four edges of the container with layout constraints.
 */
#include "Demo/KavrelDemoEmbedding.h"

#include <vector>

#include "Platform/UI/LayoutConstraint.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

void KavrelDemoClearContainer(const std::shared_ptr<ui::View>& container) {
  // A copy: removing a view changes the list.
  for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(container->subviews())) {
    subview->removeFromSuperview();
  }
}

void KavrelDemoPinToEdges(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& container) {
  // Off, so autoresizing adds no constraints that would clash with the four below.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  container->addSubview(view);
  ui::LayoutConstraint::activateConstraints({
      view->topAnchor().constraintEqualToAnchor(container->topAnchor()),
      view->leadingAnchor().constraintEqualToAnchor(container->leadingAnchor()),
      view->trailingAnchor().constraintEqualToAnchor(container->trailingAnchor()),
      view->bottomAnchor().constraintEqualToAnchor(container->bottomAnchor()),
  });
}
