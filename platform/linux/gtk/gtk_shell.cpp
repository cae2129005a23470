#include "platform/linux/gtk/gtk_shell.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/web/content_policy.hpp"
#include "core/web/web_serving.hpp"
#include "platform/linux/gtk/asset_scheme.hpp"
#include "platform/linux/gtk/main_thread.hpp"
#include "platform/linux/gtk/page_ipc_script.hpp"
#include "platform/linux/gtk/scheme_response.hpp"
#include "platform/linux/gtk/webkit_processes.hpp"
#include "platform/os.hpp"

namespace tavex::platform::gtk {
namespace {

// A call to the session bus itself is answered at once; the bound only keeps a stalled bus from
// holding the caller.
constexpr int kBusCallTimeoutMs = 5000;

// WebKit's processes end within a few hundred milliseconds of the web view's end here, also on a
// busy machine; a hung one must not keep the application from ending.
constexpr std::chrono::milliseconds kWebKitEndBound{2000};

// Alerts show nothing, confirms and prompts answer "no"; leaving a page is allowed.
gboolean refuse_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, FALSE); break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM: webkit_script_dialog_confirm_set_confirmed(dialog, TRUE); break;
    default: break;
  }
  return TRUE;
}

// A link or script that asks for a new window opens nothing.
GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

using PickerDone = std::function<void(PickedFolder)>;

std::string take_message(GError* error) {
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// The end-to-end build's folder picker: a program in place of the dialog (see ShellSettings),
// run without blocking the main loop; `done` gets its answer when it ends.
void run_picker_program(const std::string& program, PickerDone done) {
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error,
      program.c_str(), nullptr);
  if (process == nullptr) {
    done(fail(Error::io_message(take_message(error))));
    return;
  }
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<PickerDone> done(static_cast<PickerDone*>(data));
        auto* process = G_SUBPROCESS(source);
        gchar* out = nullptr;
        gchar* err = nullptr;
        GError* error = nullptr;
        const bool ran = g_subprocess_communicate_utf8_finish(process, result, &out, &err, &error);
        const std::string output = out ? out : "";
        std::string failure = err ? err : "";
        g_free(out);
        g_free(err);
        const bool succeeded = ran && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
        g_object_unref(process);
        if (!ran) return (*done)(fail(Error::io_message(take_message(error))));
        if (!succeeded) {
          while (!failure.empty() && failure.back() == '\n') failure.pop_back();
          return (*done)(fail(Error::io_message(std::move(failure))));
        }
        const std::string chosen = output.substr(0, output.find('\n'));
        if (chosen.empty()) return (*done)(std::optional<std::filesystem::path>());
        (*done)(std::optional<std::filesystem::path>(chosen));
      },
      new PickerDone(std::move(done)));
}

// The answer of the folder dialog, read when it closes.
PickedFolder chosen_folder(GtkFileChooser* chooser, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>();
  gchar* name = gtk_file_chooser_get_filename(chooser);
  if (name == nullptr) return fail(Error::io_message("the picked folder is not a local folder"));
  std::optional<std::filesystem::path> picked(name);
  g_free(name);
  return picked;
}

bool is_file_address(WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* scheme = uri != nullptr ? g_uri_peek_scheme(uri) : nullptr;
  return scheme != nullptr && std::strcmp(scheme, "file") == 0;
}

// New windows open nothing. Neither does a navigation to a file: address: the page never loads
// one, and a file dropped on the window that the page does not take would replace the page with
// the file until the next start. Everything else is WebKit's to decide.
gboolean refuse_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  const bool refused =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_file_address(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
  if (!refused) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// GIO hands an opened link over as it was typed; the shell's rules take it as a URL parser
// writes it back, with the scheme in lower case (and the rest as it is).
std::string with_lower_case_scheme(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);
  if (scheme == nullptr) return uri;
  return std::string(scheme) + (uri + std::strlen(scheme));
}

// The page's storage is keyed on the identifier (see platform/os.hpp); without a home folder
// WebKit keeps its defaults, and the setup step ends the start anyway.
WebKitWebContext* web_context_for(const std::string& identifier) {
  const auto data = web_view_data_folder(identifier);
  const auto cache = web_view_cache_folder(identifier);
  if (!data || !cache) return webkit_web_context_new();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data->c_str(), "base-cache-directory", cache->c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

std::string json_text(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::build(ShellSettings settings, std::shared_ptr<const AssetScope> asset_scope) {
  if (!g_application_id_is_valid(settings.application_id.c_str()))
    return fail(Error::refused(fmt::format("invalid application identifier {}", settings.application_id)));
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return fail(Error::io_message(fmt::format("cannot open the display {}", display ? display : "(DISPLAY is not set)")));
  }
  mark_main_thread();
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(settings), std::move(asset_scope)));
}

GtkShell::GtkShell(ShellSettings settings, std::shared_ptr<const AssetScope> asset_scope)
    : settings_(std::move(settings)),
      origin_(fmt::format("{}://localhost", settings_.app_scheme)),
      application_(gtk_application_new(settings_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN)),
      scope_(std::move(asset_scope)) {}

GtkShell::~GtkShell() {
  if (context_ != nullptr) g_object_unref(context_);
  g_object_unref(application_);
}

int GtkShell::run(const std::vector<std::string>& args, ShellHooks hooks) {
  hooks_ = std::move(hooks);
  ipc_ = std::make_unique<IpcChannel>(origin_, settings_.page_commands, hooks_.command,
                                      [this](WebKitWebView* view) { return view != nullptr && view == view_; });
  g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     if (shell->started_) {
                       // A second start without a link is this platform's click on the
                       // application's icon: the window comes back, also when the close guard
                       // hid it, and takes the focus.
                       shell->show_window();
                       shell->focus_window();
                       return;
                     }
                     shell->start_once();
                   }),
                   this);
  g_signal_connect(application_, "open", G_CALLBACK(+[](GApplication*, GFile** files, gint count, gchar*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->start_once();
                     std::vector<std::string> urls;
                     for (gint i = 0; i < count; ++i) {
                       gchar* uri = g_file_get_uri(files[i]);
                       urls.push_back(with_lower_case_scheme(uri));
                       g_free(uri);
                     }
                     if (shell->hooks_.urls_opened) shell->hooks_.urls_opened(urls);
                   }),
                   this);
  add_quit_action();
  // GApplication would refuse options it does not know: it gets the program and the arguments
  // that are not options (the links to open).
  std::vector<char*> argv;
  for (size_t i = 0; i < args.size(); ++i)
    if (i == 0 || !args[i].starts_with("-")) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  // Registering is what g_application_run does first; done here, it tells whether this start is
  // the running instance or only hands its arguments over. A failure is left to the run.
  if (g_application_register(G_APPLICATION(application_), nullptr, nullptr) &&
      g_application_get_is_remote(G_APPLICATION(application_)) && hooks_.already_running) {
    hooks_.already_running();
  }
  int status = g_application_run(G_APPLICATION(application_), static_cast<int>(argv.size() - 1), argv.data());
  if (!exit_at_once_) end_web_view();
  return exit_code_.value_or(status);
}

// The network process commits the page's storage when it ends in order, which it does once the
// web view is gone and the last reference to the context (and with it the data manager) is
// dropped; ended together with this process instead, it loses the writes of the last moment.
void GtkShell::end_web_view() {
  const std::vector<UniqueFd> processes = running_webkit_processes();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (context_ != nullptr) {
    g_object_unref(context_);
    context_ = nullptr;
  }
  run_main_loop_until_ended(processes, kWebKitEndBound);
}

// The application's "quit" action, which a desktop's application-level quit activates over the
// session bus, with Ctrl+Q in the window: it ends the application with 0, also while the close
// guard keeps it running for downloads (they resume at the next start).
void GtkShell::add_quit_action() {
  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                     static_cast<GtkShell*>(self)->request_exit(0);
                   }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(quit));
  g_object_unref(quit);
  const char* const keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application_, "app.quit", keys);
}

void GtkShell::start_once() {
  if (started_) return;
  started_ = true;
  context_ = web_context_for(settings_.application_id);
  register_schemes();
  create_window();
  hooks_.ready();
}

void GtkShell::register_schemes() {
  WebKitWebContext* context = context_;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const std::string& scheme : {settings_.app_scheme, std::string("ipc")}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }
  webkit_web_context_register_uri_scheme(
      context, settings_.app_scheme.c_str(),
      +[](WebKitURISchemeRequest* request, gpointer self) {
        auto* shell = static_cast<GtkShell*>(self);
        finish_request(request, web::serve_embedded(web::embedded_files(), shell->decoded_files_,
                                                    webkit_uri_scheme_request_get_uri(request), shell->origin_,
                                                    web::random_nonce));
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context, "ipc",
      +[](WebKitURISchemeRequest* request, gpointer self) { static_cast<GtkShell*>(self)->ipc_->handle(request); },
      this, nullptr);
  register_asset_scheme(context, scope_, origin_);
  // Before the web process starts: it loads the extension from there, or without it the page
  // calls over the ipc scheme alone.
  if (!settings_.web_extension_folder.empty()) {
    webkit_web_context_set_web_extensions_directory(context, settings_.web_extension_folder.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(origin_.c_str()));
  }
}

void GtkShell::create_window() {
  const WindowSettings& spec = settings_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_application(GTK_WINDOW(window_), application_);
  gtk_widget_set_name(window_, spec.label.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  GdkGeometry minimum{};
  minimum.min_width = spec.min_width;
  minimum.min_height = spec.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable);
  if (spec.icon_size > 0 && spec.icon_rgba.size() == static_cast<size_t>(spec.icon_size) * spec.icon_size * 4) {
    // The settings' bytes live for the whole run, so the image borrows them.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_size,
                                               spec.icon_size, spec.icon_size * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }

  WebKitUserContentManager* content = new_page_ipc_content();

  WebKitSettings* web_settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(web_settings, spec.javascript);
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, "settings", web_settings, nullptr));
  g_object_unref(content);
  g_object_unref(web_settings);
  if (!spec.drag_and_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(view_, "script-dialog", G_CALLBACK(refuse_script_dialog), nullptr);
  g_signal_connect(view_, "create", G_CALLBACK(refuse_new_window), nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(refuse_policy), nullptr);
  g_signal_connect(view_, "user-message-received",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitUserMessage* message, gpointer self) -> gboolean {
                     return static_cast<GtkShell*>(self)->ipc_->handle_message(view, message) ? TRUE : FALSE;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(self);
                     return shell->hooks_.close_requested && shell->hooks_.close_requested() ? TRUE : FALSE;
                   }),
                   this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     shell->window_ = nullptr;
                     shell->view_ = nullptr;
                   }),
                   this);
  webkit_web_view_load_uri(view_, (origin_ + settings_.start_page).c_str());
  if (spec.visible_when_created) gtk_widget_show(window_);
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  std::string script =
      fmt::format("window.__SHELL_IPC__&&window.__SHELL_IPC__.deliver({},{});", json_text(event), payload_json);
  run_on_main([this, script = std::move(script)] {
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void GtkShell::request_exit(int code) { end_loop(code, false); }

void GtkShell::request_exit_at_once(int code) { end_loop(code, true); }

// The first request decides how the run ends.
void GtkShell::end_loop(int code, bool at_once) {
  run_on_main([this, code, at_once] {
    if (!exit_code_) {
      exit_code_ = code;
      exit_at_once_ = at_once;
    }
    g_application_quit(G_APPLICATION(application_));
  });
}

void GtkShell::show_window() {
  run_on_main([this] {
    if (window_ != nullptr) gtk_widget_show(window_);
  });
}

void GtkShell::hide_window() {
  run_on_main([this] {
    if (window_ != nullptr) gtk_widget_hide(window_);
  });
}

void GtkShell::focus_window() {
  run_on_main([this] {
    if (window_ != nullptr) gtk_window_present(GTK_WINDOW(window_));
  });
}

// GApplication owns the name without a replacement flag, so it neither notices the release nor
// ends when another process takes the name; it goes on serving whatever reaches its connection.
void GtkShell::release_instance() { call_bus("ReleaseName", g_variant_new("(s)", settings_.application_id.c_str())); }

// Queued rather than refused while a launched version that just ended still holds the name: the
// bus hands it over as soon as that version's connection is gone.
void GtkShell::claim_instance() {
  call_bus("RequestName", g_variant_new("(su)", settings_.application_id.c_str(), 0u));
}

void GtkShell::call_bus(const char* method, GVariant* parameters) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application_));
  if (bus == nullptr) {
    g_variant_unref(g_variant_ref_sink(parameters));
    return;
  }
  GVariant* answer = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", method, parameters, nullptr,
                                                 G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
  if (answer != nullptr) g_variant_unref(answer);
}

void GtkShell::message_dialog(std::string_view title, std::string_view text) {
  GtkWindow* parent = window_ != nullptr && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%.*s",
                                             static_cast<int>(text.size()), text.data());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(title).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// The dialog is shown modal and answered from its "response" signal, never through
// gtk_dialog_run: its nested main loop would run the page's later calls while it is open.
void GtkShell::pick_folder(std::function<void(PickedFolder)> done) {
  if (!settings_.folder_picker.empty()) {
    run_picker_program(settings_.folder_picker, std::move(done));
    return;
  }
  GtkWindow* parent = window_ != nullptr && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_) : nullptr;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        // Taken once: the closure's data is freed with the dialog.
        auto* done = static_cast<PickerDone*>(data);
        if (!*done) return;
        PickerDone answer = std::move(*done);
        *done = nullptr;
        PickedFolder picked = chosen_folder(GTK_FILE_CHOOSER(dialog), response);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        answer(std::move(picked));
      }),
      new PickerDone(std::move(done)), +[](gpointer data, GClosure*) { delete static_cast<PickerDone*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

std::vector<std::string> GtkShell::url_launcher() const { return settings_.url_launcher; }

}  // namespace tavex::platform::gtk
