#pragma once
// The table of embedded web files: every file of the web build, brotli-compressed at build time,
// sorted by key so that a lookup needs no index built at start, with the script hashes of the
// content policy computed at build time. The table is constant data: any thread may read it.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::web {

struct EmbeddedFile {
  // The file's path inside the web build, beginning with "/".
  std::string_view key;
  // The file's bytes, brotli-compressed.
  std::string_view data;
  // The length of the bytes before compression.
  size_t size = 0;
  // Policy sources ("'sha256-…'") of the page's inline scripts; empty for other files.
  std::span<const std::string_view> inline_hashes;
};

struct EmbeddedTable {
  // Ascending by key (byte order).
  std::span<const EmbeddedFile> files;
  // One policy source ("'sha256-…'") per JavaScript file, in ascending text order.
  std::span<const std::string_view> script_hashes;

  // The file with exactly this key, or nullptr.
  const EmbeddedFile* find(std::string_view key) const;
};

// The file's bytes; io when the stored data does not decompress to its recorded size.
Result<std::string> decompress(const EmbeddedFile& file);

// The table that the build embedded into this executable (defined by the generated table).
const EmbeddedTable& embedded_files();

}  // namespace tavex::web
