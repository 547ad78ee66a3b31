/*
 * Makes views clickable and puts them back as they were. bindViews records each view's
 * user-interaction flag, turns interaction on, and attaches either a touch-up-inside target on a
 * control or a tap recognizer on any other view, with the actions targeted at token_. unbindAll
 * removes those actions in reverse order and restores each recorded flag. The destructor runs
 * unbindAll.
 */
#include "Sources/Ads/Native/KavrelNativeClickViewBindings.h"

#include "Platform/UI/Control.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

// Dropping the list restores the bound views' flags.
KavrelNativeClickViewBindings::~KavrelNativeClickViewBindings() { unbindAll(); }

void KavrelNativeClickViewBindings::bindViews(const Views& views, const std::function<void()>& onTap) {
  for (const auto& view : views) {
    if (!view) continue;
    Binding binding;
    binding.view = view;
    binding.previousUserInteractionEnabled = view->isUserInteractionEnabled();
    view->setUserInteractionEnabled(true);
    // A control gets a target action and no recognizer, and unbindAll chooses its removal path
    // from controlTarget.
    if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) {
      binding.controlTarget = true;
      binding.controlActionId = control->addTarget(
          token_, [onTap](ui::Control&) { onTap(); }, ui::ControlEventTouchUpInside);
    } else {
      auto recognizer = ui::TapGestureRecognizer::create();
      recognizer->addTarget(token_, [onTap](ui::GestureRecognizer& sender) {
        if (sender.state() == ui::GestureRecognizerState::Ended) onTap();
      });
      view->addGestureRecognizer(recognizer);
      binding.gestureRecognizer = recognizer;
    }
    bindings_.push_back(std::move(binding));
  }
}

void KavrelNativeClickViewBindings::unbindAll() {
  // The clear is needed because a moved-from vector is valid but not guaranteed to be empty.
  auto bindings = std::move(bindings_);
  bindings_.clear();
  // Backwards, so a view bound twice ends with the flag it had before the first binding.
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    const Binding& binding = *it;
    auto view = binding.view.lock();
    if (!view) continue;
    if (binding.controlTarget) {
      if (auto control = std::dynamic_pointer_cast<ui::Control>(view))
        control->removeTarget(binding.controlActionId);
    } else if (binding.gestureRecognizer) {
      view->removeGestureRecognizer(binding.gestureRecognizer);
    }
    view->setUserInteractionEnabled(binding.previousUserInteractionEnabled);
  }
}
