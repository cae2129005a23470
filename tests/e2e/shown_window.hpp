#pragma once
// Finding the application's window on the X display by its title, for the helpers that act on
// it as a user does.

#include <X11/Xlib.h>

#include <cstring>

namespace tavex::e2e {

// The first window below `window` (itself included, depth first) whose title is `title`.
inline Window find_titled(Display* display, Window window, const char* title) {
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

// The window titled `title` when it is shown (mapped and viewable), with its attributes;
// None otherwise.
inline Window find_shown(Display* display, const char* title, XWindowAttributes& attributes) {
  const Window window = find_titled(display, DefaultRootWindow(display), title);
  if (window == None || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return None;
  return window;
}

}  // namespace tavex::e2e
