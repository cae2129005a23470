// Presses keys in the top-level window with a given title as a user at the keyboard does: the
// window gets the input focus and the pointer, then the XTEST extension sends the key presses and
// releases through the server like a real keyboard. Used by run_app.py.
//
//   tavex_press_keys <title> <keys>    keys as "ctrl+q": modifiers and one key joined by "+";
//                                      exit 0 when pressed, 1 when no such window is shown, 2
//                                      on misuse

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/shown_window.hpp"

namespace {

using tavex::e2e::find_shown;

KeySym keysym_of(const std::string& name) {
  if (name == "ctrl") return XK_Control_L;
  if (name == "shift") return XK_Shift_L;
  if (name == "alt") return XK_Alt_L;
  return XStringToKeysym(name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tavex_press_keys <title> <keys>\n", stderr);
    return 2;
  }
  std::vector<KeySym> keys;
  std::stringstream names(argv[2]);
  for (std::string name; std::getline(names, name, '+');) {
    const KeySym key = keysym_of(name);
    if (key == NoSymbol) {
      std::fprintf(stderr, "tavex_press_keys: unknown key %s\n", name.c_str());
      return 2;
    }
    keys.push_back(key);
  }
  Display* display = XOpenDisplay(nullptr);
  int event_base, error_base, major, minor;
  if (display == nullptr || !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fputs("tavex_press_keys: no display with the XTEST extension\n", stderr);
    return 2;
  }
  XWindowAttributes attributes;
  const Window window = find_shown(display, argv[1], attributes);
  if (window == None) {
    std::fprintf(stderr, "tavex_press_keys: no window titled %s is shown\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2, &x,
                        &y, &child);
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  for (const KeySym key : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
