/*
 * Wraps what a strategy built into one shared, const result and looks up its extra views by key.
 * The result only holds the pointers it is given, so later changes to those views or to the
 * components reach every holder.
 */
#include "Sources/Template/KavrelTemplateInflateResult.h"

#include "Platform/UI/View.h"

std::shared_ptr<const KavrelTemplateInflateResult> KavrelTemplateInflateResult::create(
    std::shared_ptr<View> rootView, std::shared_ptr<KavrelTemplateComponents> components,
    std::string templateNumber, ExtraViews extraViews) {
  return std::make_shared<const KavrelTemplateInflateResult>(
      std::move(rootView), std::move(components), std::move(templateNumber), std::move(extraViews));
}

KavrelTemplateInflateResult::KavrelTemplateInflateResult(std::shared_ptr<View> rootView,
                                                         std::shared_ptr<KavrelTemplateComponents> components,
                                                         std::string templateNumber, ExtraViews extraViews)
    : rootView_(std::move(rootView)),
      components_(std::move(components)),
      templateNumber_(std::move(templateNumber)),
      extraViews_(std::move(extraViews)) {}

std::shared_ptr<KavrelTemplateInflateResult::View> KavrelTemplateInflateResult::extraViewForKey(
    const std::string& key) const {
  auto it = extraViews_.find(key);
  // A missing key gives null and adds no entry, which a const lookup could not do with operator[].
  return it == extraViews_.end() ? nullptr : it->second;
}
