/*
 * Wraps a strategy's content view in a fresh root view of the same frame. The content view fills
 * the root and resizes with it. `destroy` later empties that root while keeping the root itself.
 */
#include "Sources/Template/KavrelTemplate.h"

#include "Platform/UI/View.h"

namespace ui = kavrel::platform::ui;

std::shared_ptr<KavrelTemplate> KavrelTemplate::templateWithTemplateId(std::string templateId,
                                                                       std::shared_ptr<View> contentView) {
  if (!contentView) return nullptr;
  // The root takes the content view's frame, so the wrapped template sits where the content view
  // was and has its size.
  auto result =
      std::make_shared<KavrelTemplate>(std::move(templateId), ui::View::create(contentView->frame()));
  result->setTemplateContentView(std::move(contentView));
  return result;
}

KavrelTemplate::KavrelTemplate(std::string templateId, std::shared_ptr<View> rootView)
    : templateId_(std::move(templateId)), rootView_(std::move(rootView)) {}

void KavrelTemplate::setTemplateContentView(std::shared_ptr<View> contentView) {
  contentView_ = std::move(contentView);
  // A null content view is still stored, which clears the reference, but no layout happens.
  if (!contentView_ || !rootView_) return;
  contentView_->setFrame(rootView_->bounds());
  contentView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  rootView_->addSubview(contentView_);
}

void KavrelTemplate::destroy() {
  if (rootView_) {
    // `auto` makes a copy of the subview list, so removing views below does not change the
    // sequence being iterated.
    auto subviews = rootView_->subviews();
    // Every subview is removed, not only the content view.
    for (auto& subview : subviews) subview->removeFromSuperview();
  }
  contentView_.reset();
}
