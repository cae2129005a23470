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
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

Window find_titled(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    const bool same = std::strcmp(name, title) == 0;
    XFree(name);
    if (same) return window;
  }
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  Window found = None;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && found == None; ++i) found = find_titled(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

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
  const Window window = find_titled(display, DefaultRootWindow(display), argv[1]);
  XWindowAttributes attributes;
  if (window == None || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) {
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
