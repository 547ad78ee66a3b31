/*
 * Builds and maintains a button. Per-state titles, title colours, images and background images
 * live in maps keyed by control-state bits, and `lookup` resolves a state to a value by trying an
 * exact match, then single bits, then the normal entry. Each setter that changes what is shown
 * calls `refreshContent`, which pushes the resolved title, colour and image into the owned label
 * and image view and sets their hidden flags. `intrinsicContentSize` and `layoutSubviews` then
 * read those hidden flags and the three inset sets, so the content has to be refreshed before
 * sizes or frames are meaningful.
 */
#include "Platform/UI/Button.h"

#include <algorithm>

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"

namespace kavrel::platform::ui {

// Both subviews start hidden. Only System buttons get a default normal title colour, and only
// Close buttons get a default image. The final `refreshContent` runs after those defaults are
// stored, so the hidden flags and size reflect them.
std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  auto button = std::make_shared<Button>();
  button->type_ = type;
  button->titleLabel_ = Label::create();
  button->titleLabel_->setFont(Font::systemFont(type == ButtonType::System ? 15 : 18));
  button->titleLabel_->setHidden(true);
  button->imageView_ = ImageView::create();
  button->imageView_->setHidden(true);
  button->addSubview(button->imageView_);
  button->addSubview(button->titleLabel_);
  if (type == ButtonType::System) button->titleColors_[ControlStateNormal] = Color::systemBlueColor();
  if (type == ButtonType::Close)
    button->images_[ControlStateNormal] = Image::systemImageNamed("xmark", 17, 0.3);
  button->refreshContent();
  return button;
}

// A Custom button, so it has no default colour or image. The frame is set after the content has
// already been refreshed.
std::shared_ptr<Button> Button::create(Rect frame) {
  auto button = buttonWithType(ButtonType::Custom);
  button->setFrame(frame);
  return button;
}

template <class T>
T Button::lookup(const std::map<uint32_t, T>& values, uint32_t state, T fallback) {
  auto it = values.find(state);
  // An entry holding nullopt or nullptr counts as missing, so clearing a state's value lets it
  // fall back again. An empty-string title is a set value and does stop the search.
  if (it != values.end() && it->second) return it->second;
  // Highlighted and selected together fall back to highlighted, then selected, then normal.
  for (uint32_t s :
       {state & ControlStateHighlighted, state & ControlStateSelected, state & ControlStateDisabled}) {
    if (s == 0) continue;
    auto part = values.find(s);
    if (part != values.end() && part->second) return part->second;
  }
  auto normal = values.find(ControlStateNormal);
  if (normal != values.end() && normal->second) return normal->second;
  return fallback;
}

void Button::setTitle(std::optional<std::string> title, uint32_t state) {
  titles_[state] = std::move(title);
  refreshContent();
}

std::optional<std::string> Button::titleForState(uint32_t state) const {
  return lookup<std::optional<std::string>>(titles_, state, std::nullopt);
}

void Button::setTitleColor(std::optional<Color> color, uint32_t state) {
  titleColors_[state] = color;
  refreshContent();
}

std::optional<Color> Button::titleColorForState(uint32_t state) const {
  return lookup<std::optional<Color>>(titleColors_, state, std::nullopt);
}

void Button::setImage(std::shared_ptr<const Image> image, uint32_t state) {
  images_[state] = std::move(image);
  refreshContent();
}

std::shared_ptr<const Image> Button::imageForState(uint32_t state) const {
  return lookup<std::shared_ptr<const Image>>(images_, state, nullptr);
}

// The image is only stored. `refreshContent` never reads background images, so no refresh or
// relayout is requested here.
void Button::setBackgroundImage(std::shared_ptr<const Image> image, uint32_t state) {
  backgroundImages_[state] = std::move(image);
}

std::shared_ptr<const Image> Button::backgroundImageForState(uint32_t state) const {
  return lookup<std::shared_ptr<const Image>>(backgroundImages_, state, nullptr);
}

// Both `intrinsicContentSize` and `layoutSubviews` add these insets, so the size and the layout
// are invalidated. The same holds for the title and image insets below.
void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentInsets_ = insets;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleInsets_ = insets;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageInsets_ = insets;
  invalidateIntrinsicContentSize();
  setNeedsLayout();
}

// Any control-state change re-resolves the per-state title, colour and image.
void Button::stateDidChange() { refreshContent(); }

void Button::refreshContent() {
  // The size is captured first so that layout is invalidated only when the new content actually
  // changes it.
  const Size before = intrinsicContentSize();
  const uint32_t s = state();
  const auto title = titleForState(s);
  titleLabel_->setText(title.value_or(""));
  // The label is hidden both for no title and for an empty one, which also drops it from sizing
  // and layout.
  titleLabel_->setHidden(!title || title->empty());
  auto color =
      titleColorForState(s).value_or(type_ == ButtonType::System ? tintColor() : Color::whiteColor());
  // A disabled button with no colour stored for the disabled state has its resolved colour dimmed,
  // e.g. alpha 1.0 becomes 0.35.
  if (!isEnabled() && !titleColors_.count(ControlStateDisabled))
    color = color.withAlphaComponent(color.alpha * 0.35);
  titleLabel_->setTextColor(color);
  auto image = imageForState(s);
  imageView_->setImage(image);
  imageView_->setHidden(image == nullptr);
  if (intrinsicContentSize() != before) {
    invalidateIntrinsicContentSize();
    setNeedsLayout();
  }
}

Size Button::intrinsicContentSize() const {
  const bool hasTitle = !titleLabel_->isHidden();
  const bool hasImage = !imageView_->isHidden();
  if (!hasTitle && !hasImage) return {30, 34};
  Size content;
  if (hasImage) {
    const Size is = imageView_->intrinsicContentSize();
    // Widths add up side by side and heights take the maximum. For example, a 20×20 image and a
    // 40×18 title with no image or title insets, plus content insets of 5 all round, give 70 × 30.
    content.width += is.width + imageInsets_.left + imageInsets_.right;
    content.height = std::max(content.height, is.height + imageInsets_.top + imageInsets_.bottom);
  }
  if (hasTitle) {
    const Size ts = titleLabel_->intrinsicContentSize();
    content.width += ts.width + titleInsets_.left + titleInsets_.right;
    content.height = std::max(content.height, ts.height + titleInsets_.top + titleInsets_.bottom);
  }
  return {content.width + contentInsets_.left + contentInsets_.right,
          content.height + contentInsets_.top + contentInsets_.bottom};
}

Size Button::sizeThatFits(Size) const { return intrinsicContentSize(); }

void Button::layoutSubviews() {
  // Image then title, centred as a group in the content rectangle.
  const Rect content = contentInsets_.inset(bounds());
  const bool hasTitle = !titleLabel_->isHidden();
  const bool hasImage = !imageView_->isHidden();
  const Size is = hasImage ? imageView_->intrinsicContentSize() : Size{};
  Size ts = hasTitle ? titleLabel_->intrinsicContentSize() : Size{};
  const double imageWidth = hasImage ? is.width + imageInsets_.left + imageInsets_.right : 0;
  // The title width is narrowed to whatever the content width leaves after the image and the title
  // insets, and never goes below 0.
  ts.width = std::max(
      0.0, std::min(ts.width, content.width() - imageWidth - titleInsets_.left - titleInsets_.right));
  const double groupWidth = imageWidth + (hasTitle ? ts.width + titleInsets_.left + titleInsets_.right : 0);
  // For example, content starting at x 0 with width 100, a 20-wide image and a 40-wide title, and
  // no insets: the group is 60 wide, the image starts at 20 and the title at 40.
  double x = content.minX() + (content.width() - groupWidth) / 2;
  if (hasImage) {
    imageView_->setFrame(Rect(x + imageInsets_.left,
                              content.midY() - is.height / 2 + (imageInsets_.top - imageInsets_.bottom) / 2,
                              is.width, is.height));
    x += imageWidth;
  }
  if (hasTitle) {
    titleLabel_->setFrame(Rect(x + titleInsets_.left,
                               content.midY() - ts.height / 2 + (titleInsets_.top - titleInsets_.bottom) / 2,
                               ts.width, ts.height));
  }
}

std::string Button::debugDescription() const {
  // Drops the last character of the view's description so the title and disabled flag can be added
  // before the closing '>' is appended again.
  std::string base = View::debugDescription();
  base.pop_back();
  if (auto title = currentTitle()) base += " title=\"" + *title + "\"";
  if (!isEnabled()) base += " disabled";
  return base + ">";
}

}  // namespace kavrel::platform::ui
