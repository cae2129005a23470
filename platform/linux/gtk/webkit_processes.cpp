#include "platform/linux/gtk/webkit_processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/files/file_io.hpp"
#include "core/text/decimal.hpp"
#include "core/text/split.hpp"

namespace tavex::platform::gtk {
namespace {

// Far more than a list of this process's children needs: each is a number and a blank.
constexpr size_t kMaxChildrenText = 64 * 1024;

// What a file of the process file system holds, at most `limit` bytes; empty when it cannot be
// read.
std::string proc_text(const std::string& path, size_t limit) {
  auto opened = open_regular(path, O_RDONLY | O_NOFOLLOW);
  if (!opened) return {};
  std::string text;
  std::array<char, 4096> buffer;
  while (text.size() < limit) {
    auto got = read_some(opened->fd.get(), buffer);
    if (!got || *got == 0) break;
    text.append(buffer.data(), std::min(*got, limit - text.size()));
  }
  return text;
}

// The process numbers of this process's children: the kernel lists each under the thread that
// started it.
std::vector<pid_t> child_processes() {
  std::vector<pid_t> children;
  const std::string tasks = fmt::format("/proc/{}/task", ::getpid());
  DIR* folder = ::opendir(tasks.c_str());
  if (folder == nullptr) return children;
  while (const dirent* task = ::readdir(folder)) {
    if (task->d_name[0] == '.') continue;
    const std::string text = proc_text(fmt::format("{}/{}/children", tasks, task->d_name), kMaxChildrenText);
    for (const std::string_view number : split(text, ' ')) {
      const std::optional<uint64_t> pid = parse_decimal_u64(number);
      if (pid && *pid > 0 && *pid <= std::numeric_limits<pid_t>::max()) children.push_back(static_cast<pid_t>(*pid));
    }
  }
  ::closedir(folder);
  return children;
}

bool is_webkit_executable(pid_t pid) {
  std::array<char, PATH_MAX> target;
  const ssize_t length = ::readlink(fmt::format("/proc/{}/exe", pid).c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<size_t>(length) == target.size()) return false;
  const std::string_view path(target.data(), static_cast<size_t>(length));
  return path.substr(path.rfind('/') + 1).starts_with("WebKit");
}

// Debian 12's C library declares pidfd_open without C linkage for C++, so the call is made
// directly.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

struct Watch {
  guint source = 0;
  bool ended = false;
};

}  // namespace

std::vector<UniqueFd> running_webkit_processes() {
  std::vector<UniqueFd> processes;
  for (const pid_t pid : child_processes()) {
    // The descriptor first: it stays with this process even if the number is reused later.
    UniqueFd process(pidfd_open(pid));
    if (process && is_webkit_executable(pid)) processes.push_back(std::move(process));
  }
  return processes;
}

void run_main_loop_until_ended(const std::vector<UniqueFd>& processes, std::chrono::milliseconds bound) {
  std::vector<Watch> watches(processes.size());
  for (size_t i = 0; i < processes.size(); ++i) {
    watches[i].source = g_unix_fd_add(
        processes[i].get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        +[](gint, GIOCondition, gpointer watch) -> gboolean {
          static_cast<Watch*>(watch)->ended = true;
          return G_SOURCE_REMOVE;
        },
        &watches[i]);
  }
  bool timed_out = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(bound.count()),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!timed_out && !std::ranges::all_of(watches, &Watch::ended)) g_main_context_iteration(nullptr, TRUE);
  for (const Watch& watch : watches)
    if (!watch.ended) g_source_remove(watch.source);
  if (!timed_out) g_source_remove(timer);
}

}  // namespace tavex::platform::gtk
