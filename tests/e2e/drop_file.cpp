// Drops a file on the top-level window with a given title as a file manager does: an XDND drag
// source of its own announces "text/uri-list", moves over the middle of the window until the
// window accepts, drops, hands over the URI list when the window asks for it and waits until the
// window has finished. Used by run_app.py.
//
//   tavex_drop_file <title> <uri>     exit 0 when the window took the drop, 1 when no such window
//                                     is shown or it refused or never finished, 2 on misuse

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/shown_window.hpp"

namespace {

using tavex::e2e::find_shown;

constexpr long kVersion = 5;
constexpr auto kLimit = std::chrono::seconds(20);

struct Drag {
  Display* display;
  Window source;
  Window target;
  Atom uri_list;
  std::string uris;

  Atom atom(const char* name) const { return XInternAtom(display, name, False); }

  void send(const char* message, long l1, long l2, long l3, long l4) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
  }

  // Hands the URI list to the window that asks for the drag's selection.
  void answer(const XSelectionRequestEvent& request) const {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    if (request.target == uri_list) {
      XChangeProperty(display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uris.data()), static_cast<int>(uris.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  // The next client message of that name to the source (answering selection requests meanwhile),
  // or false when none comes within `wait_ms`.
  bool wait_for(const char* message, XClientMessageEvent& out, int wait_ms) const {
    const Atom wanted = atom(message);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        if (event.type == ClientMessage && event.xclient.message_type == wanted) {
          out = event.xclient;
          return true;
        }
      }
      pollfd watch{ConnectionNumber(display), POLLIN, 0};
      poll(&watch, 1, 20);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tavex_drop_file <title> <uri>\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("tavex_drop_file: cannot open the display\n", stderr);
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  const Window target = find_shown(display, argv[1], attributes);
  if (target == None) {
    std::fprintf(stderr, "tavex_drop_file: no window titled %s is shown\n", argv[1]);
    return 1;
  }
  Drag drag{display, XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0), target,
            XInternAtom(display, "text/uri-list", False), std::string(argv[2]) + "\r\n"};
  XSetSelectionOwner(display, drag.atom("XdndSelection"), drag.source, CurrentTime);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  drag.send("XdndEnter", kVersion << 24, static_cast<long>(drag.uri_list), 0, 0);
  // The web view decides on its web process's answer, so the first status may still refuse.
  XClientMessageEvent status{};
  bool accepted = false;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!accepted && std::chrono::steady_clock::now() < deadline) {
    drag.send("XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
              static_cast<long>(drag.atom("XdndActionCopy")));
    accepted = drag.wait_for("XdndStatus", status, 1000) && (status.data.l[1] & 1) != 0;
    if (!accepted) poll(nullptr, 0, 100);
  }
  if (!accepted) {
    drag.send("XdndLeave", 0, 0, 0, 0);
    std::fputs("tavex_drop_file: the window did not accept the drag\n", stderr);
    return 1;
  }
  drag.send("XdndDrop", 0, CurrentTime, 0, 0);
  XClientMessageEvent finished{};
  if (!drag.wait_for("XdndFinished", finished, 20000)) {
    std::fputs("tavex_drop_file: the window did not finish the drop\n", stderr);
    return 1;
  }
  XCloseDisplay(display);
  return 0;
}
