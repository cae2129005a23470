#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex {

// Files the shell creates get this mode and folders kFolderMode, both reduced by the umask.
inline constexpr unsigned kFileMode = 0666;
inline constexpr unsigned kFolderMode = 0777;

// The temporary file of a state file: "x.json" → "x.json.tmp", any other name → "{name}.tmp".
std::filesystem::path state_temp_path(const std::filesystem::path& target);

// Replaces a state file whole: writes the bytes to its temporary file (made anew, not synced),
// then renames that over the target. Any failure is io (never no_space); a
// temporary file left by a failed rename is overwritten by the next write.
Result<void> write_state_file(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a state file as the setup step reads it: nullopt when it does not exist;
// any other failure (a folder or a pipe of that name, no permission) is io. A pipe cannot hold
// the start: the file is opened without waiting (open_regular).
Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path);

// A state file read whole (read_state_file) and handed to `parse`: a file that does not exist is
// the empty T, a fault of the reader or of the parse is its error.
template <class T>
Result<T> load_state_file(const std::filesystem::path& path, Result<T> (*parse)(std::string_view text)) {
  TAVEX_TRY(const std::optional<std::string> text, read_state_file(path));
  if (!text) return T();
  return parse(*text);
}

}  // namespace tavex
