#pragma once
// The host: what the shell asks of the window system and the desktop web-view layer: events to
// the page, the exit request, the window and native dialogs.
// The real implementation is platform/gtk; tests use a small fake.
//
// Threads: emit(), both exit requests, url_launcher(), the window's show/hide/focus and the instance
// role may be called from any thread (the window's are carried out on the main loop). Everything
// else is called on the main thread only (the thread that runs the event loop).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::platform {

// The folder picker's answer: nullopt when the user cancels; an io error whose text is the
// picker's own when it fails.
using PickedFolder = Result<std::optional<std::filesystem::path>>;

class Host {
 public:
  virtual ~Host() = default;

  // Sends an event with a JSON payload (compact text) to every web view of the application.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Asks the event loop to end; the process then exits with this code, once the web view has
  // ended and its processes have written the page's storage (a wait of about 2 s at most).
  virtual void request_exit(int code) = 0;
  // The same without the wait for the web view: the end of the start test, which times the
  // start alone.
  virtual void request_exit_at_once(int code) = 0;

  // The window "main". Each does nothing when the window does not exist.
  virtual void show_window() = 0;
  virtual void hide_window() = 0;
  virtual void focus_window() = 0;

  // The single-instance rule: a start that finds the application's instance in the session hands
  // its links to it and ends. Releasing the role lets a version that this process launches be
  // the instance, so that it runs and receives the links; claiming takes the role back once
  // nobody else holds it. Both do nothing where there is no session.
  virtual void release_instance() = 0;
  virtual void claim_instance() = 0;

  // A blocking message dialog of the error kind with one default button; returns when dismissed.
  virtual void message_dialog(std::string_view title, std::string_view text) = 0;

  // Shows the folder picker and returns; the main loop goes on while it is open. `done` gets the
  // answer once, on the main thread, when the picker has closed.
  virtual void pick_folder(std::function<void(PickedFolder)> done) = 0;

  // The program and leading arguments that open an https URL in the default browser; the URL is
  // appended as the last argument ("/usr/bin/open" "--" on macOS, "xdg-open" on Linux).
  virtual std::vector<std::string> url_launcher() const = 0;
};

}  // namespace tavex::platform
