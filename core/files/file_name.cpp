/*
 * Checks and extracts single name components by text alone, without looking at the disk.
 */
#include "core/files/file_name.hpp"

#include "core/text/quoted.hpp"
#include "core/text/utf8.hpp"

namespace tavex {

Result<std::string> check_file_name(std::string_view name) {
  const bool bad = name.empty() || name == "." || name == ".." ||
                   name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (bad) return fail(Error::refused("not a file name: " + quoted(name)));
  return std::string(name);
}

std::string last_component(const std::filesystem::path& path) {
  std::filesystem::path last;
  for (const std::filesystem::path& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  // The root comparisons catch a path that is only a root such as "/", whose last element is the
  // root directory.
  if (last.empty() || last == ".." || last == path.root_directory() || last == path.root_name()) return {};
  return utf8::lossy(last.native());
}

}  // namespace tavex
