#pragma once
// The path rule of granted folders: every page-given path is relative to a granted folder and
// may only name that folder or something below it, after symbolic links are followed. Pure
// functions of their arguments and the file system; any thread may call them.

#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace tavex::folders {

// The path that `rel` names inside `root`, joined and not canonicalised. "." is the root itself,
// unchecked. Refused "path outside the root: {rel}" for the empty text, a leading "/", a
// backslash or NUL anywhere, an empty, "." or ".." piece, and for a root holding a ".." or
// beginning with "."; a `rel` of 64 KiB or more, far beyond what the system can open, is refused
// "{rel}: File name too long (os error 36)". Otherwise the answer of confine().
Result<std::filesystem::path> resolve_path(const std::filesystem::path& root, std::string_view rel);

// Accepts a target whose nearest existing path (read without following a final link), once
// canonicalised, is the canonical root or lies below it. Refused "root {}: {}" when the root
// cannot be canonicalised, "{}: {}" when that nearest path cannot, and "path outside the root:
// {target}" when it leads elsewhere or nothing of the target exists. The walk up from the target
// takes time linear in the target's length.
Result<void> confine(const std::filesystem::path& root, const std::filesystem::path& target);

}  // namespace tavex::folders
