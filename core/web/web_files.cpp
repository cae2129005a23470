/*
 * Finds embedded files by key with a binary search over the sorted table, and brotli-decodes a
 * file's stored bytes into a buffer of its recorded size.
 */
#include "core/web/web_files.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <algorithm>

namespace tavex::web {

const EmbeddedFile* EmbeddedTable::find(std::string_view key) const {
  // lower_bound depends on the files being ascending by key in byte order; the comparison is the
  // same operator< that string_view uses.
  auto at = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& file, std::string_view wanted) { return file.key < wanted; });
  if (at == files.end() || at->key != key) return nullptr;
  return &*at;
}

Result<std::string> decompress(const EmbeddedFile& file) {
  std::string bytes(file.size, '\0');
  size_t decoded = bytes.size();
  BrotliDecoderResult result =
      BrotliDecoderDecompress(file.data.size(), reinterpret_cast<const uint8_t*>(file.data.data()), &decoded,
                              reinterpret_cast<uint8_t*>(bytes.data()));
  // Any result other than success, or an output shorter than the recorded size, is reported as
  // damage to that file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
    return fail(Error::io_message(fmt::format("the embedded file {} is damaged", file.key)));
  return bytes;
}

}  // namespace tavex::web
