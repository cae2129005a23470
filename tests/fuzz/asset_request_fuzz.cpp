// The two readers of an asset request on arbitrary input: the Range header against a file size,
// and the file an address names. The input is the size (8 bytes, little-endian), then the
// header, a line break and the address. A range must lie inside the file and its Content-Range
// text must say so; an address's file must be absolute, free of NUL bytes and come back
// unchanged through its own address.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/web/asset_url.hpp"
#include "core/web/byte_range.hpp"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

void check_range(std::string_view header, uint64_t size) {
  using Kind = tavex::ByteRange::Kind;
  const tavex::ByteRange range = tavex::byte_range(header, size);
  switch (range.kind) {
    case Kind::Whole:
      if (range.offset != 0 || range.length != size) broken("a whole answer that is not the whole file");
      break;
    case Kind::Unsatisfiable:
      if (tavex::content_range(range, size) != "bytes */" + std::to_string(size)) broken("416 Content-Range");
      break;
    case Kind::Partial: {
      if (range.length == 0 || range.offset >= size || range.length > size - range.offset) broken("a range outside the file");
      const std::string expected = "bytes " + std::to_string(range.offset) + "-" +
                                   std::to_string(range.offset + range.length - 1) + "/" + std::to_string(size);
      if (tavex::content_range(range, size) != expected) broken("206 Content-Range");
      break;
    }
  }
}

void check_address(std::string_view address) {
  const auto file = tavex::core::asset_file(address);
  if (!file) return;
  const std::string& path = file->native();
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) broken("a file path that is not usable");
  if (tavex::core::asset_file(tavex::core::asset_url(*file)) != *file) broken("an address that does not come back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t file_size = 0;
  const size_t head = size < sizeof file_size ? size : sizeof file_size;
  for (size_t i = 0; i < head; ++i) file_size |= static_cast<uint64_t>(data[i]) << (8 * i);
  const std::string_view rest(reinterpret_cast<const char*>(data) + head, size - head);
  const size_t line_break = rest.find('\n');
  check_range(rest.substr(0, line_break), file_size);
  if (line_break != std::string_view::npos) check_address(rest.substr(line_break + 1));
  return 0;
}
