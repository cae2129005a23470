/*
 * Implements get() on libcurl: each call checks the request headers, builds a Transfer owning a
 * multi and an easy handle, and drives curl on the caller's thread until the final response head
 * is complete. The header callback rebuilds status and headers for every response, so only the
 * last head after interim answers or followed redirects survives. The body callback buffers bytes
 * only after that head and pauses curl once about a block waits. The Transfer then moves into
 * CurlBody, whose read() resumes and drives the same transfer whenever its buffer is empty.
 */
#include "platform/linux/curl_http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/text/ascii.hpp"
#include "core/text/white_space.hpp"

namespace tavex::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Larger reads from the socket than curl's 16 KiB default keep loopback transfers fast; the
// buffered total stays near one block either way.
constexpr long kReceiveBuffer = 64 * 1024;
constexpr long kMaxRedirects = 10;
// How long one wait for socket activity may last before the loop looks at its clocks again.
constexpr long kMaxPollMs = 1000;

// Accepts the characters allowed in a header name: digits, ASCII letters and the listed symbols.
// Setting bit 0x20 folds upper-case letters into lower case, so one range test covers both. The c
// != 0 test matters because strchr also finds the string's terminator when c is NUL.
bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// Returns why the header cannot be sent, or nothing when it can; get() turns a reason into an http
// error before any curl handle exists.
std::optional<std::string> check_header(const HttpHeader& header) {
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), [](char c) {
        return is_token_char(static_cast<unsigned char>(c));
      }))
    return std::string("invalid HTTP header name");
  // Bytes past ASCII may be sent; control bytes may not. The value is never shown: it may be a
  // credential.
  const auto sendable = [](char c) { return static_cast<unsigned char>(c) >= 0x80 || is_header_text_byte(c); };
  if (!std::ranges::all_of(header.value, sendable)) return fmt::format("invalid HTTP header value for {}", header.name);
  return std::nullopt;
}

// An unset variable and one set to nothing both yield null, so neither overrides curl's defaults.
const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// One transfer and everything the callbacks fill in. Owned by get() until the head arrives,
// then by the body.
struct Transfer {
  explicit Transfer(std::chrono::milliseconds head_timeout) : head_timeout(head_timeout) {}
  ~Transfer() {
    // The easy handle leaves the multi handle before either is cleaned up; either may be null when
    // creation failed in get().
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::chrono::milliseconds head_timeout;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  // The head of the response being received; a redirect that curl follows starts a new one.
  uint16_t status = 0;
  HttpHeaders headers;
  bool has_location = false;
  bool head_complete = false;  // the final response's head has ended
  // Set by on_prereq just before each request is sent, a redirect's included, and cleared once a
  // non-interim head ends.
  std::optional<Clock::time_point> head_deadline;

  std::string pending;  // received body bytes not yet read, from pending_at on
  size_t pending_at = 0;
  // Set when on_body returned CURL_WRITEFUNC_PAUSE; read() resumes the transfer before driving it
  // again.
  bool paused = false;

  bool finished = false;
  std::string error;  // set when the transfer failed

  size_t buffered() const { return pending.size() - pending_at; }

  // Only the first failure is kept; later ones, and a failure after a clean finish, are ignored.
  void fail(std::string text) {
    if (!finished) {
      finished = true;
      error = std::move(text);
    }
  }

  void fail_with(CURLcode code) {
    // Curl's detailed error buffer is preferred over the generic text for the code.
    fail(error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  }

  // Runs the transfer until `ready` holds or it finishes or fails.
  template <class Ready>
  void drive(Ready ready) {
    // Each round checks the head deadline, lets curl do all the work it can, collects completion
    // messages, then waits for socket activity no longer than curl's own timer, 1000 ms and the
    // time left before the head deadline. Example: curl asks for 200 ms and 50 ms of the head
    // time-out remain, so the poll waits 50 ms.
    while (!ready() && !finished) {
      if (head_deadline && Clock::now() >= *head_deadline) {
        fail(fmt::format("Operation timed out after {} milliseconds waiting for the response head", head_timeout.count()));
        break;
      }
      int running = 0;
      if (const CURLMcode code = curl_multi_perform(multi, &running); code != CURLM_OK) {
        fail(curl_multi_strerror(code));
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        if (message->data.result == CURLE_OK) {
          finished = true;
        } else {
          fail_with(message->data.result);
        }
      }
      // Checked again because the callbacks run inside curl_multi_perform and may already have
      // satisfied `ready`.
      if (ready() || finished) break;
      long wait_ms = kMaxPollMs;
      long curl_wait = -1;
      curl_multi_timeout(multi, &curl_wait);
      if (curl_wait >= 0) wait_ms = std::min(wait_ms, curl_wait);
      if (head_deadline) {
        // Rounded up so 0.3 ms left waits 1 ms instead of spinning at zero; a passed deadline
        // clamps to 0 and the next round reports the time-out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*head_deadline - Clock::now()).count();
        wait_ms = std::clamp<long>(left, 0, wait_ms);
      }
      if (const CURLMcode code = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_ms), nullptr); code != CURLM_OK) {
        fail(curl_multi_strerror(code));
        break;
      }
    }
  }
};

int on_prereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  // The head time-out counts from the moment each request is about to be sent, not from name
  // lookup or connection setup.
  t->head_deadline = Clock::now() + t->head_timeout;
  return CURL_PREREQFUNC_OK;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (t->head_complete) return length;  // trailers of a chunked body
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A status line starts a new head, so headers of an interim answer or a followed redirect are
  // dropped.
  if (line.starts_with("HTTP/")) {
    t->status = 0;
    t->headers.clear();
    t->has_location = false;
    return length;
  }
  if (line.empty()) {
    long code = 0;
    // The status comes from curl when the head ends, not from parsing the status line.
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    t->status = static_cast<uint16_t>(code);
    if (code >= 100 && code < 200) return length;  // an interim answer; the real head follows
    t->head_deadline.reset();
    // curl follows exactly the 3xx answers that name a location; their bodies are skipped.
    if (!(code >= 300 && code < 400 && t->has_location)) t->head_complete = true;
    return length;
  }
  // A line beginning with a blank continues the previous header and joins its value after one
  // space.
  if ((line.front() == ' ' || line.front() == '\t') && !t->headers.empty()) {
    t->headers.back().value += ' ';
    t->headers.back().value += trim_blanks(line);
    return length;
  }
  const size_t colon = line.find(':');
  // A line without a colon is ignored.
  if (colon == std::string_view::npos) return length;
  HttpHeader header{std::string(trim_blanks(line.substr(0, colon))), std::string(trim_blanks(line.substr(colon + 1)))};
  if (equals_ignoring_ascii_case(header.name, "location") && !header.value.empty())
    t->has_location = true;
  t->headers.push_back(std::move(header));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Bodies of interim answers and followed redirects arrive before head_complete and are
  // discarded.
  if (!t->head_complete) return length;
  // When paused, curl keeps this chunk and hands it over again once resumed, so no bytes are lost;
  // since the check comes before appending, the buffer can exceed a block by one chunk.
  if (t->buffered() >= HttpBody::kBlockSize) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // The already-read prefix is dropped only here, before appending, so reads never move bytes.
  if (t->pending_at > 0) {
    t->pending.erase(0, t->pending_at);
    t->pending_at = 0;
  }
  t->pending.append(data, length);
  return length;
}

class CurlBody final : public HttpBody {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> transfer) : t_(std::move(transfer)) {}

  // Drives the transfer only when nothing is buffered, until at least one byte arrives or it ends,
  // then copies up to buffer.size() bytes. A stored error is returned only after every buffered
  // byte was read, and 0 marks the clean end.
  Result<size_t> read(std::span<std::byte> buffer) override {
    if (buffer.empty()) return 0;
    if (t_->buffered() == 0 && !t_->finished) {
      if (t_->paused) {
        t_->paused = false;
        if (const CURLcode code = curl_easy_pause(t_->easy, CURLPAUSE_CONT); code != CURLE_OK) t_->fail_with(code);
      }
      t_->drive([this] { return t_->buffered() > 0; });
    }
    if (t_->buffered() > 0) {
      const size_t n = std::min(buffer.size(), t_->buffered());
      std::memcpy(buffer.data(), t_->pending.data() + t_->pending_at, n);
      t_->pending_at += n;
      return n;
    }
    if (!t_->error.empty()) return tavex::fail(Error::http(t_->error));
    return 0;
  }

 private:
  std::unique_ptr<Transfer> t_;
};

// A failed escape yields empty text rather than an error.
std::string escape(CURL* easy, const std::string& text) {
  char* escaped = curl_easy_escape(easy, text.data(), static_cast<int>(text.size()));
  std::string out = escaped != nullptr ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string with_query(CURL* easy, const HttpRequest& request) {
  if (request.query.empty()) return request.url;
  std::string url = request.url;
  std::string fragment;
  if (const size_t hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  char separator = url.find('?') == std::string::npos ? '?' : '&';
  if (url.back() == '?' || url.back() == '&') separator = '\0';
  for (const auto& [name, value] : request.query) {
    if (separator != '\0') url += separator;
    url += escape(easy, name);
    url += '=';
    url += escape(easy, value);
    separator = '&';
  }
  return url + fragment;
}

}  // namespace

CurlHttpClient::CurlHttpClient(HttpClientSettings settings) : settings_(settings) {
  static std::once_flag once;
  // curl_global_init runs once per process however many clients are made, and call_once keeps
  // concurrent constructors from racing it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpResponse> CurlHttpClient::get(const HttpRequest& request) {
  bool names_accept = false;
  for (const HttpHeader& header : request.headers) {
    if (auto fault = check_header(header)) return fail(Error::http(std::move(*fault)));
    if (equals_ignoring_ascii_case(header.name, "accept")) names_accept = true;
  }

  auto t = std::make_unique<Transfer>(settings_.head_timeout);
  t->multi = curl_multi_init();
  t->easy = curl_easy_init();
  if (t->multi == nullptr || t->easy == nullptr) return fail(Error::http("out of memory"));
  CURL* easy = t->easy;

  for (const HttpHeader& header : request.headers) {
    // "Name;" is curl's way of sending a header with an empty value.
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // Without this curl would add "Accept: */*" of its own.
  if (!names_accept) t->header_list = curl_slist_append(t->header_list, "Accept:");

  const std::string url = with_query(easy, request);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t->header_list);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed, both for the first request and for every redirect.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  // A proxy tunnel's own answer would otherwise look like the server's head.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
  // libcurl reads neither variable itself.
  if (const char* file = environment("SSL_CERT_FILE")) curl_easy_setopt(easy, CURLOPT_CAINFO, file);
  if (const char* dir = environment("SSL_CERT_DIR")) curl_easy_setopt(easy, CURLOPT_CAPATH, dir);
  // libcurl takes every proxy variable from the environment except upper-case HTTP_PROXY.
  if (starts_with_ignoring_ascii_case(url, "http://") && environment("http_proxy") == nullptr) {
    if (const char* proxy = environment("HTTP_PROXY")) curl_easy_setopt(easy, CURLOPT_PROXY, proxy);
  }

  if (const CURLMcode code = curl_multi_add_handle(t->multi, easy); code != CURLM_OK)
    return fail(Error::http(curl_multi_strerror(code)));
  // Drives only until the final head; the body stays with curl until read() asks for it.
  t->drive([&] { return t->head_complete; });
  if (!t->head_complete) {
    if (t->error.empty()) return fail(Error::http("the server sent no response head"));
    return fail(Error::http(t->error));
  }
  HttpResponse response;
  response.status = t->status;
  response.headers = t->headers;
  // Moving the unique_ptr keeps the Transfer at the same address, so the pointers handed to curl's
  // callbacks stay valid.
  response.body = std::make_unique<CurlBody>(std::move(t));
  return response;
}

}  // namespace tavex::platform
