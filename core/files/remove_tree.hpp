#pragma once
// The removal of a tree that the shell owns (a bundle's sibling, a staging folder), whatever
// modes its folders carry: an unpacked archive keeps the modes it records, and a folder without
// owner write or search permission would otherwise stop the removal of everything in it. Keeps
// no state; any thread may call it, one removal of a tree at a time.

#include <cstddef>
#include <filesystem>

#include "core/base/error.hpp"

namespace tavex {

// The most folders, the path's own included, that one chain of the walk holds open (one
// descriptor each), so that a deep tree cannot use up the process's descriptors.
inline constexpr size_t kMaxRemovalDepth = 256;

// Removes whatever is at the path: a link or any other file itself, never what a link names; a
// folder with all it holds, giving each folder on the way owner write and search permission
// (only where one is missing) before removing its entries, and following no link inside it.
// Nothing at the path is no failure. A chain of more than kMaxRemovalDepth folders is io
// ENAMETOOLONG, every other failure io with the system's error number.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace tavex
