#include "core/update/apply/start_marker.hpp"

#include <fcntl.h>

#include <span>
#include <system_error>

#include "core/files/file_io.hpp"
#include "core/files/state_file.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tavex::apply {
namespace {

constexpr std::string_view kMarkerName = "start-marker";
// Far more than any version text; a larger file cannot name a version and counts as unreadable.
constexpr size_t kMarkerLimit = 4096;

// The content of a regular file of at most kMarkerLimit bytes, opened without waiting
// (open_regular), so that a pipe put in its place cannot stall the supervision.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  Result<OpenedFile> opened = open_regular(path, O_RDONLY);
  if (!opened || opened->size > kMarkerLimit) return std::nullopt;
  std::string content(kMarkerLimit + 1, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const Result<size_t> n = read_some(opened->fd.get(), std::span(content).subspan(filled));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    filled += *n;
  }
  if (filled > kMarkerLimit) return std::nullopt;
  content.resize(filled);
  return content;
}

}  // namespace

Result<void> write_start_marker(const std::filesystem::path& folder, std::string_view text) {
  return write_state_file(folder / kMarkerName, text);
}

void remove_start_marker(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove(folder / kMarkerName, ignored);
}

std::optional<std::string> read_start_marker(const std::filesystem::path& folder) {
  std::optional<std::string> content = read_small_file(folder / kMarkerName);
  if (!content || !utf8::is_valid(*content)) return std::nullopt;
  return std::string(trim_white_space(*content));
}

}  // namespace tavex::apply
