#include "Platform/UI/Screen.h"

// The image target needs the screen's scale only; the real screen brings the window system along.
namespace kavrel::platform::ui {

std::shared_ptr<Screen> Screen::mainScreen() {
  static const auto screen = std::make_shared<Screen>();
  return screen;
}

double Screen::scale() const { return Configuration{}.scale; }

}  // namespace kavrel::platform::ui
