/*
 * Turns an asset address into an answer. asset_file gives the path, the scope opens it, and
 * byte_range picks the part from the size at opening. Status and headers follow from that range.
 * The file descriptor is handed to the response for 200 and 206 only. Errors become plain-text
 * answers whose status comes from the error code.
 */
#include "core/web/asset_serving.hpp"

#include <unistd.h>

#include <array>

#include "core/web/asset_url.hpp"
#include "core/web/byte_range.hpp"
#include "core/web/content_type.hpp"

namespace tavex {
namespace {

// Every code other than refused and not-found maps to 500.
int status_of(const Error& error) {
  switch (error.code()) {
    case ErrorCode::Refused: return 403;
    case ErrorCode::NotFound: return 404;
    default: return 500;
  }
}

AssetResponse failed(int status, std::string text, std::string_view origin) {
  AssetResponse response;
  response.status = status;
  response.content_type = "text/plain; charset=utf-8";
  // Failures carry the origin header too, so the page can read why.
  response.headers = {{"Access-Control-Allow-Origin", std::string(origin)}};
  response.text = std::move(text);
  return response;
}

// The content type by the file's name, or by its first bytes where the name says nothing (the
// page names stored media "{}.tavex").
std::string type_of(const AssetFile& file) {
  std::array<char, 512> head{};
  // pread leaves the file offset untouched. A failed read or an empty file gives an empty head.
  const ssize_t n = ::pread(file.fd.get(), head.data(), head.size(), 0);
  return std::string(web::content_type(file.path.filename().native(),
                                       std::string_view(head.data(), n > 0 ? static_cast<size_t>(n) : 0)));
}

}  // namespace

Result<AssetFile> open_asset(const AssetScope& scope, std::string_view address) {
  const auto path = core::asset_file(address);
  if (!path) return fail(Error::not_found("no such file"));
  return scope.open(*path);
}

AssetResponse serve_asset(const AssetScope& scope, std::string_view address, std::optional<std::string_view> range,
                          std::string_view origin) {
  auto opened = open_asset(scope, address);
  if (!opened) return failed(status_of(opened.error()), opened.error().display(), origin);

  AssetFile& file = *opened;
  // The range is measured against the size recorded when the file was opened, not the current
  // size.
  const ByteRange wanted = byte_range(range, file.size);
  AssetResponse response;
  response.content_type = type_of(file);
  // The page's origin differs from the asset scheme's: it sees the range headers only when told.
  response.headers = {{"Access-Control-Allow-Origin", std::string(origin)},
                      {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range"},
                      {"Accept-Ranges", "bytes"}};
  switch (wanted.kind) {
    case ByteRange::Kind::Whole:
      response.status = 200;
      break;
    case ByteRange::Kind::Partial:
      response.status = 206;
      break;
    case ByteRange::Kind::Unsatisfiable:
      response.status = 416;
      break;
  }
  // A 416 answer has length 0, so it sends "Content-Length: 0".
  response.headers.emplace_back("Content-Length", std::to_string(wanted.length));
  if (wanted.kind != ByteRange::Kind::Whole) response.headers.emplace_back("Content-Range", content_range(wanted, file.size));
  // For 416 the descriptor stays in `opened` and closes when this function returns.
  if (wanted.kind != ByteRange::Kind::Unsatisfiable) response.file = std::move(file.fd);
  response.offset = wanted.offset;
  response.length = wanted.length;
  return response;
}

}  // namespace tavex
