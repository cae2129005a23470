// Asks the top-level windows with a given title to close, as a window manager does when the user
// clicks the close button: a WM_DELETE_WINDOW client message. Used by run_app.py.
//
//   tavex_close_window <title>     exit 0 when at least one such window was asked, 1 otherwise

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>

namespace {

// Windows of other clients may go away while the tree is walked; a request about one that is gone
// fails with BadWindow, which only means there is nothing left to ask there. Xlib's default
// handler would end the program instead.
int ignore_vanished_windows(Display*, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  std::fprintf(stderr, "tavex_close_window: X error %d\n", error->error_code);
  return 0;
}

int ask(Display* display, Window window, const char* title, Atom protocols, Atom delete_window) {
  int asked = 0;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name != nullptr) {
    if (std::strcmp(name, title) == 0) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(delete_window);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, window, False, NoEventMask, &event);
      ++asked;
    }
    XFree(name);
  }
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) asked += ask(display, children[i], title, protocols, delete_window);
    if (children != nullptr) XFree(children);
  }
  return asked;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tavex_close_window <title>\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("tavex_close_window: cannot open the display\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_vanished_windows);
  const int asked = ask(display, DefaultRootWindow(display), argv[1], XInternAtom(display, "WM_PROTOCOLS", False),
                        XInternAtom(display, "WM_DELETE_WINDOW", False));
  XFlush(display);
  XCloseDisplay(display);
  return asked > 0 ? 0 : 1;
}
