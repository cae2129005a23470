/*
 * Compares the file's length before hashing, so a file of the wrong size is refused without being
 * read. The hex digest is then compared with the lowered expected text.
 */
#include "core/update/verify_file.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "core/files/file_digest.hpp"
#include "core/files/file_io.hpp"
#include "core/text/ascii.hpp"

namespace tavex::apply {

Result<void> verify_file(const std::filesystem::path& path, uint64_t size, std::string_view sha256) {
  TAVEX_TRY(const std::optional<OpenedFile> file, open_for_reading(path));
  // open_for_reading reports a missing file as an empty value, and that case is turned into io
  // ENOENT here.
  if (!file) return fail(Error::io(ENOENT));
  if (file->size != size) return fail(Error::integrity(fmt::format("{}: not {} bytes", path.string(), size)));
  TAVEX_TRY(const Sha256Digest digest, digest_file(file->fd.get(), ProgressRule::Clock::now(), size, {}));
  const std::string computed = hex_digest(digest);
  if (computed != ascii_lower(sha256)) return fail(Error::integrity(fmt::format("{}: sha256 {}", path.string(), computed)));
  return {};
}

}  // namespace tavex::apply
