/*
 * Maps a request address to an embedded file and builds the response for it. resolve strips the
 * origin, the query, the fragment and one trailing slash, percent-decodes the path, then falls
 * back through ".html", "/index.html" and finally the root index. serve_embedded takes the shared
 * decoded bytes from DecodedFiles. A page is copied so that its nonce placeholders can be filled
 * and a policy header built; any other file shares the cached body.
 */
#include "core/web/web_serving.hpp"

#include <fmt/format.h>

#include "core/web/content_policy.hpp"
#include "core/web/content_type.hpp"
#include "core/text/percent_coding.hpp"

namespace tavex::web {
namespace {

constexpr std::string_view kIndex = "/index.html";

// Error answers carry the same Access-Control-Allow-Origin header as file answers.
WebResponse plain(int status, std::string_view origin, std::string text) {
  return {status,
          "text/plain",
          {{"Access-Control-Allow-Origin", std::string(origin)}},
          std::make_shared<const std::string>(std::move(text))};
}

}  // namespace

const EmbeddedFile* resolve(const EmbeddedTable& table, std::string_view address, std::string_view origin) {
  address = address.substr(0, address.find_first_of("?#"));
  if (!address.starts_with(origin)) return nullptr;
  std::string_view rest = address.substr(origin.size());
  if (!rest.empty() && rest.front() != '/') return nullptr;
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string path = percent_decode(rest);
  // Keys keep the leading "/" that every non-empty rest begins with.
  if (path.empty()) return table.find(kIndex);
  // For example, "/settings" tries "/settings", then "/settings.html", then
  // "/settings/index.html", and then the index.
  for (const std::string& key : {path, fmt::format("{}.html", path), fmt::format("{}/index.html", path)}) {
    if (const EmbeddedFile* file = table.find(key)) return file;
  }
  return table.find(kIndex);
}

WebResponse serve_embedded(const EmbeddedTable& table, DecodedFiles& decoded, std::string_view address,
                           std::string_view origin, const std::function<uint64_t()>& next_nonce) {
  const EmbeddedFile* file = resolve(table, address, origin);
  if (file == nullptr) return plain(404, origin, "not found");
  Result<std::shared_ptr<const std::string>> bytes = decoded.body(*file);
  // A decode failure becomes a 500 whose text is the error's display.
  if (!bytes) return plain(500, origin, bytes.error().display());
  WebResponse response;
  // The decoded bytes are passed so that sniffing can decide for keys whose extension is not in
  // the table.
  response.content_type = std::string(content_type(file->key, **bytes));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  if (file->key.ends_with(".html")) {
    // Each page gets nonces of its own, so it is filled in a copy.
    std::string page = **bytes;
    PageNonces nonces = fill_nonces(page, next_nonce);
    response.headers.emplace_back("Content-Security-Policy",
                                  policy_header(kContentSecurityPolicy, table.script_hashes, file->inline_hashes, nonces));
    response.body = std::make_shared<const std::string>(std::move(page));
  } else {
    response.body = std::move(*bytes);
  }
  return response;
}

}  // namespace tavex::web
