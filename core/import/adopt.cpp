/*
 * Copies a file out of a granted folder into a storage location while hashing it, and puts the
 * copy in place only when its digest matches. The source goes through the path rule and the
 * destination through part_path; digest_file writes each block it reads into a TemporaryFile,
 * which finish then syncs and closes before the comparison. Every early return drops the
 * TemporaryFile, which removes the copy.
 */
#include "core/import/adopt.hpp"

#include <fmt/format.h>

#include "core/files/file_io.hpp"
#include "core/folders/folder_paths.hpp"
#include "core/storage/parts.hpp"
#include "core/text/ascii.hpp"
#include "core/files/temporary_file.hpp"

namespace tavex::adopt {

std::string adopting_name(std::string_view name) {
  // rfind takes the last dot: "a.b.c" keeps "a.b." and gives "a.b.tavex.adopting".
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}.tavex.adopting", name);
  return fmt::format("{}tavex.adopting", name.substr(0, dot + 1));
}

Result<void> run_adopt(const Import& import, const ProgressSink& on_progress) {
  const auto started = ProgressRule::Clock::now();
  TAVEX_TRY(const std::filesystem::path source_path, folders::resolve_path(import.granted_folder, import.path));
  TAVEX_TRY(const std::filesystem::path destination, parts::part_path(import.location_folder, import.name));
  // The temporary lies in the same folder as the destination, so put_in_place's rename stays
  // within one folder.
  const std::filesystem::path temporary = import.location_folder / adopting_name(import.name);

  TAVEX_TRY(std::optional<OpenedFile> source, open_for_reading(source_path));
  if (!source) return fail(Error::not_found(import.path));

  TAVEX_TRY(TemporaryFile copy, TemporaryFile::create(temporary));
  TAVEX_TRY(const Sha256Digest digest,
            digest_file(source->fd.get(), started, source->size, on_progress,
                        [&](std::string_view block) { return write_all(copy.fd(), block); }));
  TAVEX_CHECK(copy.finish());
  const std::string computed = hex_digest(digest);
  // The expected digest is lower-cased so a digest given in either case can equal hex_digest's
  // text.
  if (computed != ascii_lower(import.sha256)) {
    return fail(Error::integrity(fmt::format("{}: sha256 {}, expected {}", import.path, computed, import.sha256)));
  }
  return copy.put_in_place(destination);
}

}  // namespace tavex::adopt
