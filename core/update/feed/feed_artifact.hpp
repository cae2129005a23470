#pragma once
// The members of the feed artifact: the regular files at the root of the layers' tar archives,
// by name, each held whole. Pure functions of their input.

#include <map>
#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::update {

// Member name to content (bytes).
using FeedMembers = std::map<std::string, std::string>;

// Reads one layer's tar stream in archive order (long names and extended headers applied) and
// adds its members. Names lose every leading "./" and then every trailing "/"; the root entry
// is skipped. Integrity for a member not at the root, a name met twice (in any layer), a
// directory, or a member of another kind; Io with the tar reader's text when it fails.
Result<void> add_archive_members(std::string_view tar_stream, FeedMembers& members);

}  // namespace tavex::update
