#pragma once
// The byte range that a request's Range header asks of a file, and the Content-Range text of the
// answer. One range of bytes is served; a header that is not one well-formed byte range is
// ignored and the whole file is served, as HTTP allows. Pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavex {

struct ByteRange {
  enum class Kind {
    Whole,          // 200: no usable Range header
    Partial,        // 206: offset and length lie inside the file
    Unsatisfiable,  // 416: the range starts at or past the end
  };
  Kind kind = Kind::Whole;
  uint64_t offset = 0;
  uint64_t length = 0;

  bool operator==(const ByteRange&) const = default;
};

// "bytes=A-B" (B clipped to the last byte), "bytes=A-" and "bytes=-N" (the last N bytes) for a
// file of `size` bytes; the unit is case-insensitive, blanks around the range are allowed.
ByteRange byte_range(std::optional<std::string_view> header, uint64_t size);

// "bytes A-B/SIZE" for a partial range, "bytes */SIZE" for an unsatisfiable one.
std::string content_range(const ByteRange& range, uint64_t size);

}  // namespace tavex
