#pragma once
// The HTTP client that every network part of the shell goes through: the release feed, update
// files and media downloads. An abstract interface so that core code and its tests never depend
// on the transport; the real implementation is CurlHttpClient (platform/linux/curl_http_client.hpp).
//
// Threads: one client may be used by several threads at once (each get() is independent). A
// response and its body belong to the thread that holds them; they are not shared.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/text/ascii.hpp"

namespace tavex::platform {

struct HttpHeader {
  std::string name;
  std::string value;
  bool operator==(const HttpHeader&) const = default;
};
using HttpHeaders = std::vector<HttpHeader>;

// The first header whose name equals `name` ignoring ASCII case, or nullptr.
inline const HttpHeader* find_header(const HttpHeaders& headers, std::string_view name) {
  for (const HttpHeader& header : headers) {
    if (equals_ignoring_ascii_case(header.name, name)) return &header;
  }
  return nullptr;
}

struct HttpClientSettings {
  // Bounds establishing each connection (name lookup, TCP and TLS).
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  // Bounds the wait from a sent request to the end of its response head. Nothing else is timed:
  // a body that stalls after its head waits for ever.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(60)};
};

// A GET request. The client sends these headers in this order and no header of its own besides
// Host; an Accept header is sent only when the request names one.
struct HttpRequest {
  std::string url;
  // Appended to the URL's query in this order, each name and value URL-encoded by the client.
  std::vector<std::pair<std::string, std::string>> query;
  HttpHeaders headers;
};

// The body of a response as a stream. Dropping it abandons the rest of the transfer and closes
// its connection at once.
class HttpBody {
 public:
  // The most a reader is expected to ask for at once; the client keeps about this much buffered.
  static constexpr size_t kBlockSize = 256 * 1024;

  virtual ~HttpBody() = default;

  // Waits until body bytes are there and copies at most buffer.size() of them. Answers 0 at the
  // end of the body, and an http error with the transfer's text when the connection fails
  // mid-body. After the end or an error every further call answers the same.
  virtual Result<size_t> read(std::span<std::byte> buffer) = 0;
};

struct HttpResponse {
  // The final status after redirects; 4xx and 5xx are ordinary responses.
  uint16_t status = 0;
  // The final response's header lines in arrival order, names as the server wrote them, values
  // without surrounding blanks and otherwise raw (they may hold bytes outside ASCII).
  HttpHeaders headers;
  std::unique_ptr<HttpBody> body;

  const HttpHeader* header(std::string_view name) const { return find_header(headers, name); }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // Sends the request, follows at most 10 redirects in a row, and answers once the final
  // response head has arrived, before any of its body is read. When no response arrives (an
  // unusable URL or header, name lookup, connection, TLS, a time-out, too many redirects, a
  // malformed answer) it answers an http error whose text is the client's own description of
  // the failure.
  virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

}  // namespace tavex::platform
