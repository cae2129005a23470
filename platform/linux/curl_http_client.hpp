#pragma once
// The HTTP client on libcurl. Each get() runs its own transfer on its own multi handle, driven
// by the calling thread and, once the head is there, by the body's reader: no background thread,
// and at most about one block of body data is held (the transfer pauses when the reader lags).
//
// Beyond the settings: redirects are followed (at most 10 in a row, http and https only);
// proxies come from ALL_PROXY, HTTPS_PROXY, HTTP_PROXY and NO_PROXY or their lower-case forms;
// servers are checked against the system's trust store, or against SSL_CERT_FILE and
// SSL_CERT_DIR when those are set. No response body is decoded.
//
// Threads: as HttpClient; get() may be called from several threads at once.

#include "platform/http_client.hpp"

namespace tavex::platform {

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientSettings settings);

  Result<HttpResponse> get(const HttpRequest& request) override;

 private:
  HttpClientSettings settings_;
};

}  // namespace tavex::platform
