#pragma once
// Serving local files to the page through "asset://localhost/" addresses: the address to a file
// that the asset scope serves, the range of it that the request's Range header asks, and the
// status and headers of the answer. The body is left to the caller, who reads `length` bytes of
// `file` from `offset` on, so a large media file is never held in memory.
// Any thread may call serve_asset; the scope guards itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/web/asset_scope.hpp"
#include "core/base/unique_fd.hpp"

namespace tavex {

struct AssetResponse {
  // 200 the whole file, 206 a range, 416 a range past the end; 403 outside the scope, 404 no
  // such file, 500 another failure of the system.
  int status = 200;
  std::string content_type;
  // Further headers, in order: Access-Control-Allow-Origin and, once the file was found,
  // Access-Control-Expose-Headers, Accept-Ranges, Content-Length and, for 206 and 416,
  // Content-Range.
  std::vector<std::pair<std::string, std::string>> headers;
  UniqueFd file;        // open for 200 and 206
  uint64_t offset = 0;  // the body: `length` bytes of `file` from `offset`
  uint64_t length = 0;
  std::string text;  // the body of an answer without a file: why it has none
};

// The file behind an address when the scope serves it: not_found "no such file" for an address
// that names no file, otherwise the scope's answer.
Result<AssetFile> open_asset(const AssetScope& scope, std::string_view address);

// The answer to a request for `address`, with the request's Range header when it has one; the
// page's `origin` ("scheme://localhost") is allowed to read it.
AssetResponse serve_asset(const AssetScope& scope, std::string_view address, std::optional<std::string_view> range,
                          std::string_view origin);

}  // namespace tavex
