/*
 * Decompresses each embedded file once under one lock and keeps its bytes, keyed by the file's
 * address, for every later answer to share.
 */
#include "core/web/decoded_files.hpp"

namespace tavex::web {

Result<std::shared_ptr<const std::string>> DecodedFiles::body(const EmbeddedFile& file) {
  std::lock_guard lock(mutex_);
  auto& kept = bodies_[&file];
  if (kept) return kept;
  TAVEX_TRY(std::string bytes, decompress(file));
  kept = std::make_shared<const std::string>(std::move(bytes));
  return kept;
}

}  // namespace tavex::web
