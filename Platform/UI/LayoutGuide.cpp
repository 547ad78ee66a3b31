/*
 * Makes custom layout guides and builds their debug text: the identifier only when set, then the
 * frame, then the owning view only while that view still exists.
 */
#include "Platform/UI/LayoutGuide.h"

#include "Platform/UI/View.h"

namespace kavrel::platform::ui {

std::shared_ptr<LayoutGuide> LayoutGuide::create() { return std::make_shared<LayoutGuide>(Kind::Custom); }

std::string LayoutGuide::layoutItemDescription() const {
  std::string out = "<LayoutGuide";
  if (!identifier_.empty()) out += " id=" + identifier_;
  out += " frame=" + layoutFrame_.description();
  if (auto owner = owningView()) out += " owner=" + owner->debugDescription();
  return out + ">";
}

}  // namespace kavrel::platform::ui
