#pragma once

#include <memory>
#include <string>

namespace kavrel::platform::ui {
class View;
}

// The engine's handle on one inflated template: a plain root view made by the template, holding the
// strategy's root view as its content view, filling it and resizing with it.
// Owns both views; main thread only.
class KavrelTemplate {
 public:
  using View = kavrel::platform::ui::View;

  // Null for a null content view; else a template whose root is a new view with the content view's
  // frame, and the content view placed in it.
  static std::shared_ptr<KavrelTemplate> templateWithTemplateId(std::string templateId,
                                                                std::shared_ptr<View> contentView);

  KavrelTemplate(std::string templateId, std::shared_ptr<View> rootView);

  const std::string& templateId() const { return templateId_; }
  const std::shared_ptr<View>& rootView() const { return rootView_; }
  const std::shared_ptr<View>& contentView() const { return contentView_; }

  // Stores the content view; a non-null one is sized to the root's bounds, made to follow its size, and
  // added to the root.
  void setTemplateContentView(std::shared_ptr<View> contentView);
  // Empties the root view and forgets the content view; the root view itself stays.
  void destroy();

 private:
  std::string templateId_;
  std::shared_ptr<View> rootView_;
  std::shared_ptr<View> contentView_;
};
