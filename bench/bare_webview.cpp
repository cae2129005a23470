// The benchmarks' baseline: a bare WebKitGTK window of our own, with no application layer, no
// single instance, no policy header, no setup step: what any WebKitGTK program pays.
//
//   tavex_bare_webview <web build folder>
//     Start-up: loads the page from a custom scheme, with a page global that answers the page's
//     two calls (app_info, then started) through a second scheme, and quits on `started`.
//   tavex_bare_webview --part-io <file>
//     Stored-file baseline: a page writes 1 GiB in 8 MiB pieces to the file and reads it back,
//     each piece through a custom scheme in the plain way (a fetch with the bytes as its body; a
//     default memory stream answered and read with arrayBuffer()); prints
//     "bare: write <ms> ms from <start> to <end>", the same for read (start and end in
//     milliseconds since the epoch), then "bare: misplaced <n>", and quits.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::filesystem::path folder;

constexpr char kPageGlobal[] = R"js(window.__SHELL_IPC__ = {
  invoke: (command) => fetch('bareipc://localhost/' + command, {method: 'POST', body: '{}'}).then((r) => r.json()),
};)js";

void answer(WebKitURISchemeRequest* request, std::string body, const char* type) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "bare://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_file(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  std::ifstream in(folder / path.substr(1), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const char* type = path.ends_with(".html") ? "text/html" : path.ends_with(".js") ? "text/javascript" : "text/css";
  answer(request, std::move(bytes), type);
}

void serve_call(WebKitURISchemeRequest* request, gpointer) {
  const std::string command = webkit_uri_scheme_request_get_path(request);
  if (command == "/started") {
    std::puts("bare: started");
    std::fflush(stdout);
    answer(request, "null", "application/json");
    gtk_main_quit();
    return;
  }
  answer(request, R"({"version":"1.3.0"})", "application/json");
}

constexpr char kPartIoPage[] = R"html(<!doctype html><meta charset="utf-8"><script>
const PIECE = 8 << 20;
const TOTAL = 1 << 30;
(async () => {
  const piece = new Uint8Array(PIECE).map((_, i) => (i * 31) & 255);
  const tag = new DataView(piece.buffer);
  const now = () => (performance.timeOrigin + performance.now()).toFixed(1);
  const write = now();
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    tag.setUint32(0, offset / PIECE);
    await (await fetch(`bareipc://localhost/part_write?${offset}`, {method: 'POST', body: piece.buffer})).arrayBuffer();
  }
  const read = now();
  let misplaced = 0;
  for (let offset = 0; offset < TOTAL; offset += PIECE) {
    const back = await (await fetch(`bareipc://localhost/part_read?${offset}`, {method: 'POST'})).arrayBuffer();
    if (back.byteLength !== PIECE || new DataView(back).getUint32(0) !== offset / PIECE) misplaced += 1;
  }
  await fetch(`bareipc://localhost/done?${write}&${read}&${now()}&${misplaced}`, {method: 'POST'});
})();
</script>)html";

constexpr size_t kPiece = 8 << 20;
int part_file = -1;

std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buffer[256 * 1024];
  gssize got;
  while ((got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) body.append(buffer, got);
  g_object_unref(stream);
  return body;
}

void serve_part_io_page(WebKitURISchemeRequest* request, gpointer) { answer(request, kPartIoPage, "text/html"); }

void serve_part_call(WebKitURISchemeRequest* request, gpointer) {
  const std::string command = webkit_uri_scheme_request_get_path(request);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string query = uri.substr(uri.find('?') + 1);
  if (command == "/part_write") {
    const std::string body = request_body(request);
    if (::pwrite(part_file, body.data(), body.size(), std::stoll(query)) != static_cast<ssize_t>(body.size())) {
      std::perror("bare: write");
    }
    answer(request, "null", "application/json");
  } else if (command == "/part_read") {
    std::string bytes(kPiece, '\0');
    bytes.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(part_file, bytes.data(), kPiece, std::stoll(query)))));
    answer(request, std::move(bytes), "application/octet-stream");
  } else {
    // "<write's start>&<read's start>&<read's end>&<misplaced pieces>", the times in milliseconds
    // since the epoch.
    double times[3] = {};
    unsigned long misplaced = 0;
    if (std::sscanf(query.c_str(), "%lf&%lf&%lf&%lu", &times[0], &times[1], &times[2], &misplaced) != 4) {
      std::fputs("bare: the page's report is malformed\n", stderr);
    }
    std::printf("bare: write %.1f ms from %.1f to %.1f\n", times[1] - times[0], times[0], times[1]);
    std::printf("bare: read %.1f ms from %.1f to %.1f\n", times[2] - times[1], times[1], times[2]);
    std::printf("bare: misplaced %lu\n", misplaced);
    std::fflush(stdout);
    answer(request, "null", "application/json");
    gtk_main_quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool part_io = argc == 3 && std::string(argv[1]) == "--part-io";
  if (argc != 2 && !part_io) {
    std::fputs("usage: tavex_bare_webview <web build folder> | --part-io <file>\n", stderr);
    return 2;
  }
  if (part_io) {
    part_file = ::open(argv[2], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (part_file < 0) {
      std::perror(argv[2]);
      return 1;
    }
  } else {
    folder = argv[1];
  }
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"bare", "bareipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "bare", part_io ? serve_part_io_page : serve_file, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "bareipc", part_io ? serve_part_call : serve_call, nullptr, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kPageGlobal, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
