#include "core/files/file_name.hpp"

#include "core/text/quoted.hpp"

namespace tavex {

Result<std::string> check_file_name(std::string_view name) {
  const bool bad = name.empty() || name == "." || name == ".." ||
                   name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
  if (bad) return fail(Error::refused("not a file name: " + quoted(name)));
  return std::string(name);
}

}  // namespace tavex
