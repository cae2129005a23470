#pragma once
// Unpacking the update archive into its staging folder: a tar archive, gzip-compressed or plain,
// whose root holds exactly one application bundle. Any thread; blocks on the disk.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace tavex::apply {

// One entry of the staging folder's root as the listing meets it.
struct RootEntry {
  std::string name;  // the name's bytes
  bool folder = false;  // a folder itself; a link to one is not
};

// The index of the one bundle among the root's entries: a folder whose name has the extension
// "app" (after a last "." that is not the name's first character). Names beginning with "._" are
// ignored. Integrity "archive root has {}" (the first other name, lossy UTF-8) or "archive holds
// {} bundles" when there is not exactly one.
Result<size_t> check_archive_root(const std::vector<RootEntry>& entries);

// Replaces the staging folder with the archive's members (gzip when it begins with 0x1f 0x8b):
// folders, files and links, each file with its recorded read, write and execute bits (never
// set-user-id, set-group-id or sticky) and modification time. No member is written outside the
// staging folder: absolute names, "..", "." or empty name components (but one leading "./") and
// writing through a link are refused, and so is any other kind of member (a FIFO, a device), each
// as io naming the member; a name already made is never replaced. The root's entries are judged
// as they are, links not followed, in the staging folder as it was created, not in a link or a
// folder put in its place (io). Answers the new bundle's path; io with the tar reader's text, or
// the root check's integrity errors.
Result<std::filesystem::path> unpack_archive(const std::filesystem::path& archive_path,
                                             const std::filesystem::path& staging);

}  // namespace tavex::apply
