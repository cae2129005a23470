#pragma once
// The desktop web-view layer on GTK 3 and WebKitGTK 4.1: one GtkApplication (a single instance
// per identifier on the D-Bus session bus, so a second start hands its arguments to the first as
// the `open` signal), its one window with a web view, the app scheme serving the embedded web
// files on host "localhost", the "ipc" and "asset" schemes, the page's IPC global, refusal of
// script dialogs and new windows, and the Host services the shell asks for.
//
// Threads: build(), run() and the Host members run on the main thread, except emit(), the exit
// requests and the window's show, hide and focus, which any thread may call (they are
// carried out on the main loop), and the instance role, which is the session bus's name
// org.tavex.macos: released and claimed by direct calls to the bus from any thread.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/web/asset_scope.hpp"
#include "core/web/decoded_files.hpp"
#include "platform/linux/gtk/ipc_channel.hpp"
#include "platform/shell_settings.hpp"
#include "platform/host.hpp"

namespace tavex::platform::gtk {

// The shell's handlers, each called on the main thread.
struct ShellHooks {
  // Once, when the loop is ready and the window exists, hidden: the setup step.
  std::function<void()> ready;
  // Every command call of the page that is not one of the framework's own.
  CommandHandler command;
  // The user asked to close the window: true keeps it (the close guard), false lets it close.
  std::function<bool()> close_requested;
  // The system handed the application URLs to open (a second start with arguments, or the
  // first start's own); each as the text that GIO writes back.
  std::function<void(const std::vector<std::string>& urls)> urls_opened;
  // This start found the application already running on the session bus and is about to hand
  // its arguments to it and end; the hook may end the process instead.
  std::function<void()> already_running;
};

class GtkShell final : public Host {
 public:
  // Initialises GTK; refused for an application identifier that GLib does not take, io when
  // there is no display. The "asset" scheme serves what `asset_scope` allows.
  static Result<std::unique_ptr<GtkShell>> build(ShellSettings settings, std::shared_ptr<const AssetScope> asset_scope);
  ~GtkShell() override;

  // Runs the event loop until the application ends; answers the exit code: the requested one,
  // or 0 when the last window closed. Unless the exit was asked for at once, the web view is
  // ended first and WebKit's processes are waited for (bounded), so that the page's storage
  // outlives the run. `args` are the command line's, the program first.
  int run(const std::vector<std::string>& args, ShellHooks hooks);

  void emit(std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  void request_exit_at_once(int code) override;
  void show_window() override;
  void hide_window() override;
  void focus_window() override;
  void release_instance() override;
  void claim_instance() override;
  void message_dialog(std::string_view title, std::string_view text) override;
  void pick_folder(std::function<void(PickedFolder)> done) override;
  std::vector<std::string> url_launcher() const override;

 private:
  GtkShell(ShellSettings settings, std::shared_ptr<const AssetScope> asset_scope);
  void add_quit_action();
  void register_schemes();
  void start_once();
  void create_window();
  void end_loop(int code, bool at_once);
  void end_web_view();
  // A method of the session bus daemon on the application's connection; failures are ignored.
  void call_bus(const char* method, GVariant* parameters);

  ShellSettings settings_;
  std::string origin_;
  ShellHooks hooks_;
  GtkApplication* application_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool started_ = false;
  std::optional<int> exit_code_;
  bool exit_at_once_ = false;
  std::unique_ptr<IpcChannel> ipc_;
  const std::shared_ptr<const AssetScope> scope_;
  web::DecodedFiles decoded_files_;
};

}  // namespace tavex::platform::gtk
