#pragma once
// Serving the embedded web files to the page: the request's address to a file of the table
// (with the fallbacks that let the page's router own every other path), the body decoded once
// and shared by every answer, the content type, and for pages the content security policy header.
// Any thread may call them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web/decoded_files.hpp"
#include "core/web/web_files.hpp"

namespace tavex::web {

struct WebResponse {
  int status = 200;
  std::string content_type;
  // Further headers, in order.
  std::vector<std::pair<std::string, std::string>> headers;
  // Shared, not copied, by whoever sends it; null is no body.
  std::shared_ptr<const std::string> body;
};

// The file that answers the address, or nullptr. The address must begin with `origin`
// ("scheme://localhost"); query and fragment are dropped, then one trailing "/", then the rest is
// percent-decoded and looked up, then "{}.html", "{}/index.html" and "/index.html" are tried.
const EmbeddedFile* resolve(const EmbeddedTable& table, std::string_view address, std::string_view origin);

// The response to the page's request for the address: the file's bytes (from `decoded`) with its
// content type and
// "Access-Control-Allow-Origin: {origin}"; a page (a key ending in ".html") also gets its nonces
// filled from `next_nonce` and the "Content-Security-Policy" header. 404 when nothing answers.
WebResponse serve_embedded(const EmbeddedTable& table, DecodedFiles& decoded, std::string_view address,
                           std::string_view origin,
                           const std::function<uint64_t()>& next_nonce);

}  // namespace tavex::web
