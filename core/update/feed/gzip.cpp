/*
 * Decides whether a feed blob is gzip and inflates one gzip member into memory under a size cap.
 * Input goes to zlib in pieces that fit its 32-bit count, and output passes through a 64 KiB
 * buffer.
 */
#include "core/update/feed/gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tavex::update {

bool is_gzip(std::string_view media_type, std::string_view blob) {
  return media_type.ends_with("gzip") || (blob.size() >= 2 && blob[0] == '\x1f' && blob[1] == '\x8b');
}

Result<std::optional<std::string>> gunzip(std::string_view compressed, size_t limit) {
  z_stream stream{};
  // 16 + the largest window: a gzip wrapper, not zlib or raw deflate.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail(Error::io_message("cannot start the gzip inflater"));
  std::string out;
  char buffer[64 * 1024];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  size_t left = compressed.size();
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      // avail_in is a uInt, so input over UINT_MAX bytes goes in several pieces; inflate advances
      // next_in itself, so each piece starts where the last one ended.
      const auto chunk = static_cast<uInt>(std::min<size_t>(left, UINT_MAX));
      stream.avail_in = chunk;
      left -= chunk;
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - stream.avail_out;
    // Checked before appending, so out never passes limit and limit minus out.size() cannot
    // underflow.
    if (produced > limit - out.size()) {
      inflateEnd(&stream);
      return std::optional<std::string>();
    }
    out.append(buffer, produced);
    if (rc == Z_STREAM_END) break;
    // No progress with all input used means the stream was cut short; an empty input ends here
    // too.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0 && left == 0) {
      inflateEnd(&stream);
      return fail(Error::io_message("unexpected end of the gzip stream"));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      std::string text = stream.msg != nullptr ? stream.msg : "damaged gzip stream";
      inflateEnd(&stream);
      return fail(Error::io_message(std::move(text)));
    }
  }
  inflateEnd(&stream);
  return std::optional<std::string>(std::move(out));
}

}  // namespace tavex::update
