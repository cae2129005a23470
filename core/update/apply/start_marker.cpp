#include "core/update/apply/start_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/unique_fd.hpp"
#include "core/files/state_file.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tavex::apply {
namespace {

constexpr std::string_view kMarkerName = "start-marker";
// Far more than any version text; a larger file cannot name a version and counts as unreadable.
constexpr size_t kMarkerLimit = 4096;

// The content of a regular file of at most kMarkerLimit bytes. Opened without blocking, so that
// a pipe put in its place cannot stall the supervision.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string content(kMarkerLimit + 1, '\0');
  size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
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
