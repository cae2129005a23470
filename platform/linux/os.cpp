/*
 * Answers the platform's queries on Linux: the user's data and cache folders under the XDG rules,
 * the running executable's path, a durable sync of a file, and the current thread's name. Each
 * folder lookup goes through xdg_base_folder, which app_folder feeds with an environment variable
 * and with the home that home_folder finds. Any missing piece gives nullopt rather than a guessed
 * path.
 */
#include "platform/os.hpp"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tavex::platform {
namespace {

// Linux keeps at most this many bytes of a thread's name (16 with the final NUL).
constexpr size_t kThreadNameBytes = 15;

// $HOME, or the password database's entry of the user when HOME is unset or empty.
std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no bound; 16384 bytes then serve as room for the
  // entry's strings.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero return is a lookup failure, and a null `found` means the user id has no entry; both
  // give nullopt.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> app_folder(const char* variable, std::string_view home_default,
                                                std::string_view identifier) {
  std::optional<std::string> home = home_folder();
  auto base = xdg_base_folder(std::getenv(variable), home ? home->c_str() : nullptr, home_default);
  if (!base) return std::nullopt;
  return *base / identifier;
}

}  // namespace

std::optional<std::filesystem::path> xdg_base_folder(const char* variable_value, const char* home,
                                                     std::string_view home_default) {
  // The XDG rule: a relative value is invalid and ignored.
  if (variable_value != nullptr && variable_value[0] == '/') return std::filesystem::path(variable_value);
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / home_default;
}

std::optional<std::filesystem::path> app_data_folder(std::string_view identifier) {
  return app_folder("XDG_DATA_HOME", ".local/share", identifier);
}

std::optional<std::filesystem::path> app_cache_folder(std::string_view identifier) {
  return app_folder("XDG_CACHE_HOME", ".cache", identifier);
}

std::optional<std::filesystem::path> web_view_data_folder(std::string_view identifier) {
  // The identifier comes after the webkit folder here, but before it for the cache. With
  // HOME=/home/u and no XDG variables, data is /home/u/.local/share/webkit/<identifier>, while the
  // cache is /home/u/.cache/<identifier>/webkit.
  auto webkit = app_folder("XDG_DATA_HOME", ".local/share", "webkit");
  if (!webkit) return std::nullopt;
  return *webkit / identifier;
}

std::optional<std::filesystem::path> web_view_cache_folder(std::string_view identifier) {
  auto cache = app_cache_folder(identifier);
  if (!cache) return std::nullopt;
  return *cache / "webkit";
}

std::optional<std::filesystem::path> executable_path() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // readlink writes no NUL and does not report truncation, so a length equal to the buffer's
    // size may be cut short. The buffer then doubles (4096, 8192, …) until the path fits with room
    // to spare.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> os_product_version() { return std::nullopt; }

Result<void> full_sync(int fd) {
  // An fsync interrupted by a signal is retried; any other failure is reported through
  // last_content_io().
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(last_content_io());
  }
  return {};
}

void name_this_thread(std::string_view name) {
  // A longer name would make pthread_setname_np fail, so it is cut to the first 15 bytes rather
  // than dropped.
  const std::string kept(name.substr(0, kThreadNameBytes));
  (void)pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace tavex::platform
