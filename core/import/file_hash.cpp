/*
 * Hashes one stored file for the file_hash job: part_path checks the name and joins it to the
 * folder, the file is opened for reading, and digest_file reads it through while reporting
 * progress.
 */
#include "core/import/file_hash.hpp"

#include <fcntl.h>

#include "core/files/file_io.hpp"
#include "core/storage/parts.hpp"

namespace tavex::parts {

Result<std::optional<std::string>> run_file_hash(const std::filesystem::path& folder, std::string_view name,
                                                 const ProgressSink& on_progress) {
  const auto started = ProgressRule::Clock::now();
  TAVEX_TRY(const std::filesystem::path path, part_path(folder, name));
  // O_NOFOLLOW keeps a link at the name from being followed; a missing file gives nullopt.
  TAVEX_TRY(std::optional<OpenedFile> file, open_for_reading(path, O_NOFOLLOW));
  if (!file) return std::optional<std::string>();
  TAVEX_TRY(const Sha256Digest digest, digest_file(file->fd.get(), started, file->size, on_progress));
  return std::optional<std::string>(hex_digest(digest));
}

}  // namespace tavex::parts
